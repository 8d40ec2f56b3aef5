// The window's picture: the whole screen and the two cards, drawn from one
// snapshot of the window state at the places of Layout.h. Painting keeps no
// state of its own: the picture and the hit zones follow from the snapshot
// alone. Frame.h puts the layers together into frames. Window thread only.
#pragma once

#include "gdip/Gdip.h"
#include "window/Fonts.h"
#include "window/Layout.h"
#include "window/WindowState.h"

#include <cstdint>

// Which elements a drawing pass paints. The backdrop is everything that stays
// the same from frame to frame for one look of the primary button and one
// setting of the two options: background, glow, fixed texts, card frame, the
// card's fixed parts, the toggle tracks with their knob shadows and the button's
// body. The bar is the progress track and fill, which change only with the
// percent. The live layer is the rest: logo, path, browse button, knobs, labels,
// status, shimmer and percent. No element of a later layer lies under an element
// of an earlier layer that the full pass draws after it, so the three layers in
// turn are the very same picture as all in one pass.
enum class Layer { all, backdrop, bar, live };

// What the painters read and the one list they write.
struct PaintContext {
    const WindowSnapshot& state;
    const FontSet& fonts;
    zoneList& zones;
    Layer layer = Layer::all;

    bool backdrop() const { return layer == Layer::all || layer == Layer::backdrop; }
    bool bar() const { return layer == Layer::all || layer == Layer::bar; }
    bool live() const { return layer == Layer::all || layer == Layer::live; }
};

// The primary button's look, first match wins: waiting while busy, finished,
// pressed, hover, normal.
enum class PrimaryLook { waiting, finished, pressed, hover, normal };
PrimaryLook primaryLook(const WindowSnapshot& state);

// The whole picture drawn straight into dc (already in transparent background
// mode): header, card frame, the card, status and progress, footer.
void drawScreen(const gfx& g, HDC dc, int W, int H, const PaintContext& ctx);

// The animated logo "EVERDUSK", centred on W / 2 with its top at y.
void drawEverdusk(HDC dc, int W, int y, std::uint32_t tick, HFONT fontLogo);

// The cards inside `card` (cardRect).
void paintInstall(const gfx& g, HDC dc, const rect& card, const PaintContext& ctx);
void paintUninstall(const gfx& g, HDC dc, const rect& card, const PaintContext& ctx);

// The primary button at its place with its label, in its look (see PrimaryLook).
// Registers no zone.
void drawPrimary(const gfx& g, HDC dc, const Control& button, const PaintContext& ctx);

// A toggle switch with its label and hint, lit while the pointer is over it;
// registers its zone.
void drawToggle(const gfx& g, HDC dc, const Control& toggle, bool on, const PaintContext& ctx);

// The control's rectangle as the zone of its id.
void addZone(zoneList& zones, const Control& control);
