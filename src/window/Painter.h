// The window's picture: the whole screen and the two cards, drawn from one
// snapshot of the window state. Painting keeps no state of its own: the picture
// and the hit zones follow from the snapshot alone. Window thread only.
#pragma once

#include "gdip/Gdip.h"
#include "window/Fonts.h"
#include "window/WindowState.h"

#include <map>
#include <memory>
#include <string_view>
#include <tuple>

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

// Backdrops already drawn, one per window size, mode, primary look and option
// setting, and the last backdrop with its progress bar, so that a frame redraws
// only what can change. Each is a bitmap compatible with the target it was first
// drawn for. Window thread only; released with the cache.
class FrameCache {
public:
    FrameCache();
    ~FrameCache();
    FrameCache(const FrameCache&) = delete;
    FrameCache& operator=(const FrameCache&) = delete;

    // The device context holding backdrop and bar for this snapshot, drawn on first
    // use. Null when that drawing failed (no bitmap, no GDI+): nothing failed is
    // kept, so the next frame tries again.
    HDC background(HDC target, int W, int H, const WindowSnapshot& state, const FontSet& fonts);

private:
    struct Picture;
    using Key = std::tuple<int, int, bool, PrimaryLook, bool, bool>;
    HDC backdrop(HDC target, int W, int H, const WindowSnapshot& state, const FontSet& fonts, const Key& key);

    std::map<Key, std::unique_ptr<Picture>> backdrops_;
    std::unique_ptr<Picture> withBar_;
    Key withBarKey_{};
    int withBarProgress_ = 0;
};

// The client area is always this size.
inline constexpr int clientWidth = 760;
inline constexpr int clientHeight = 620;

// Double-buffered frame: a memory device context and a bitmap compatible with
// `target` of W x H, transparent text background, the zones emptied, one gfx,
// the whole picture, then one block transfer to `target` at (0, 0) and every
// object released. Leaves the zones of the picture in `zones`. With a cache the
// backdrop is copied from it and only the live layer is drawn: the same pixels
// in a fraction of the time. When the cache has no background to give, the
// frame is drawn whole.
void renderFrame(HDC target, int W, int H, const WindowSnapshot& state, const FontSet& fonts, zoneList& zones,
                 FrameCache* cache = nullptr);

// The whole picture drawn straight into dc (already in transparent background
// mode): header, card frame, the card, status and progress, footer.
void drawScreen(const gfx& g, HDC dc, int W, int H, const PaintContext& ctx);

// The animated logo "EVERDUSK", centred on W / 2 with its top at y.
void drawEverdusk(HDC dc, int W, int y, std::uint32_t tick, HFONT fontLogo);

// The cards inside (x, y, w, h).
void paintInstall(const gfx& g, HDC dc, int x, int y, int w, int h, const PaintContext& ctx);
void paintUninstall(const gfx& g, HDC dc, int x, int y, int w, int h, const PaintContext& ctx);

// The primary button in its look (see PrimaryLook). Registers no zone.
void drawPrimary(const gfx& g, HDC dc, int left, int top, int right, int bottom, std::string_view label,
                 const PaintContext& ctx);

// A toggle switch at (x, y) with its label and hint; registers its zone.
void drawToggle(const gfx& g, HDC dc, int x, int y, bool on, bool hover, std::string_view label, int id,
                std::string_view hint, const PaintContext& ctx);

void addZone(zoneList& zones, int id, int left, int top, int right, int bottom);
