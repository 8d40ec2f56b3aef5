/*
 * Draws the window's picture in up to three layers: the painters test the context's backdrop, bar
 * and live flags, so the same functions serve a full pass and a pass for one layer. drawScreen
 * goes from header to footer, and the header must come first because its gradient fills the whole
 * window. Whatever follows the tick, the path or the status text sits in the live parts, as a kept
 * backdrop is not redrawn for those. The one thing written besides pixels is the zone list: the
 * live parts of the cards append to it, and the caller empties it beforehand.
 */
#include "window/Painter.h"

#include "base/Text.h"
#include "platform/win32/WinCalls.h"
#include "window/Palette.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr int horizontal = 0;
constexpr int vertical = 1;

using namespace palette;
constexpr std::uint32_t shadow = 0x5A000000; // a fill colour, 0xAARRGGBB

void drawHeader(const gfx& g, HDC dc, int W, int H, const PaintContext& ctx)
{
    const FontSet& f = ctx.fonts;
    int cx = W / 2;
    if (ctx.backdrop()) {
        g.fillRoundGrad(0, 0, W, H, 0, argb(backgroundTop), argb(backgroundBottom), vertical);
        // The glow: each ellipse adds a little gold over the ones before it.
        for (int i = 0; i < 14; ++i) {
            // From the first ellipse to the last the width shrinks from 640 to 120 and the height
            // from 160 to 43 about one centre, so the middle gathers all fourteen faint fills and
            // the rim only one.
            int w = 640 - 40 * i;
            int h = 160 - 9 * i;
            g.fillEllipse(cx - w / 2, 95 - h / 2, w, h, 0x03D9B44A);
        }
        txtTracked(dc, "MARROWTIDE", cx, 36, f.fontKicker, gold, 7);
        txt(dc, "Grimsail", 0, 50, W, 114, f.fontTitle, textLight, fmtTopCentre);
    }
    // The logo is the one header element that reads the tick, so it alone is drawn in the live
    // layer.
    if (ctx.live())
        drawEverdusk(dc, W, 120, ctx.state.tick, f.fontLogo);
    if (ctx.backdrop()) {
        const char* subtitle = ctx.state.uninstallMode ? "Удаление русификации  ·  восстановление оригинала"
                                                       : "Полная русская озвучка  ·  Русификатор 4.0";
        txt(dc, subtitle, 0, 152, W, 176, f.fontBody, textMuted, fmtTopCentre);
        // Two hairlines leave 32 pixels free around the centre for the diamond. Their outer ends
        // have the same gold at zero opacity, so they fade out without shifting in hue.
        g.fillRoundGrad(cx - 230, 189, 214, 1, 0, 0x00D9B44A, 0xBED9B44A, horizontal);
        g.fillRoundGrad(cx + 16, 189, 214, 1, 0, 0xBED9B44A, 0x00D9B44A, horizontal);
        txt(dc, "◆", cx - 12, 180, cx + 12, 200, f.fontSmall, gold, fmtTopCentre);
    }
}

int width(const rect& r)
{
    return r.right - r.left;
}

int height(const rect& r)
{
    return r.bottom - r.top;
}

void drawCard(const gfx& g, HDC dc, int W, const PaintContext& ctx)
{
    rect card = cardRect(W);
    if (ctx.backdrop()) {
        // The shadow goes first, 4 pixels right and 6 down, so that the card body covers all of it
        // but the lower right rim.
        g.fillRound(card.left + 4, card.top + 6, width(card), height(card), 16, shadow);
        g.fillRound(card.left, card.top, width(card), height(card), 16, 0xFF141821);
        g.strokeRound(card.left, card.top, width(card), height(card), 16, 1, argb(border));
        // W - 168 is the card's width, W - 128, less 20 pixels at either end: 592 of 632 when W is
        // 760.
        g.fillRoundGrad(card.left + 20, card.top + 1, W - 168, 1, 0, 0x00FFFFFF, 0x0EFFFFFF, horizontal);
    }
    // Called in every layer, the bar's included; the card painters sort out for themselves what
    // belongs to it.
    if (ctx.state.uninstallMode)
        paintUninstall(g, dc, card, ctx);
    else
        paintInstall(g, dc, card, ctx);
}

std::uint32_t statusColour(int kind)
{
    switch (kind) {
    case statusError:
        return 0xE05555;
    case statusSuccess:
        return 0x7DC97D;
    default:
        return textMuted;
    }
}

// The moving highlight of a running operation's bar: a band up to 70 pixels long
// that runs rightward along the fill by 5 pixels a tick. Signed 32-bit, as the
// tick wraps into a negative product.
void drawShimmer(const gfx& g, const rect& track, int v, std::uint32_t tick)
{
    auto product = static_cast<std::int32_t>(5u * tick);
    // With v = 180 and tick = 40, q is 200 % 270 = 200, so the band runs from 110 to 180. At tick
    // 10, q is 50 and the band is only entering, from 0 to 30. A q of 20 or less, negative ones
    // included, leaves b no greater than a and nothing is drawn. The extra 90 lets the band leave
    // at the right end before it starts again.
    std::int32_t q = product % (v + 90);
    std::int32_t a = std::max(q - 90, 0);
    std::int32_t b = std::min(v, q - 20);
    if (b > a)
        g.fillRound(track.left + a, track.top, b - a, height(track), 3, 0x46FFF4CC);
}

void drawStatus(const gfx& g, HDC dc, int W, const PaintContext& ctx)
{
    const WindowSnapshot& s = ctx.state;
    const StatusLayout place = statusLayout(W);
    const rect& line = place.line;
    const rect& track = place.track;
    if (ctx.live() && !s.statusText.empty())
        txt(dc, s.statusText, line.left, line.top, line.right, line.bottom, ctx.fonts.fontBody,
            statusColour(s.statusKind), fmtStatus | fmtNoPrefix);
    // Without progress the track, fill, highlight and percent are all left out, not drawn as an
    // empty bar.
    if (s.progress <= 0)
        return;
    // Multiplying before dividing keeps the precision: on the 360-pixel track 50 percent gives 180
    // pixels, 1 percent gives 3 and 2 percent gives 7.
    int v = s.progress * width(track) / 100;
    if (ctx.bar()) {
        g.fillRound(track.left, track.top, width(track), height(track), 3, 0xFF232838);
        // The fill's rounded ends take 3 pixels each, so a fill of 6 pixels or less is not drawn;
        // it first appears at 2 percent.
        if (v > 6)
            g.fillRoundGrad(track.left, track.top, v, height(track), 3, 0xFF9C7A28, 0xFFF2D27C, horizontal);
    }
    if (!ctx.live())
        return;
    // Drawn over the fill, and only while busy: once the work stops the highlight goes, but the
    // bar and its percent stay.
    if (v > 6 && s.busy)
        drawShimmer(g, track, v, s.tick);
    const rect& figure = place.figure;
    txt(dc, fill("%d%%", {decimal(s.progress)}), figure.left, figure.top, figure.right, figure.bottom,
        ctx.fonts.fontSmall, textMuted, fmtTopLeft);
}

void drawFooter(HDC dc, int W, int H, const PaintContext& ctx)
{
    if (!ctx.backdrop())
        return;
    txt(dc, "Озвучено 13 780 реплик  ·  голоса актёров 2013  ·  нейродубляж", 0, H - 54, W, H - 34,
        ctx.fonts.fontSmall, textFaint, fmtTopCentre);
    txt(dc, "Сделано в России  ·  by q7tarn  ·  версия 4.0", 0, H - 30, W, H - 10, ctx.fonts.fontSmall, 0x3E434E,
        fmtTopCentre);
}

} // namespace

// Appends without looking for duplicates. hitTest returns the first match, so the order of these
// calls decides between zones that overlap.
void addZone(zoneList& zones, const Control& control)
{
    zones.push_back(zone{control.id, control.r});
}

void drawEverdusk(HDC dc, int W, int y, std::uint32_t tick, HFONT fontLogo)
{
    int cx = W / 2;
    // The glitch lasts 8 ticks, while timerTicked asks for repaints during 10. Ticks 8 and 9 thus
    // redraw the calm logo; without them an idle window would keep showing the last glitched
    // frame.
    bool glitch = tick % 90 < 8;
    int d = glitch ? 3 : 1;
    // The two coloured copies are shifted in opposite directions and the light one is drawn last,
    // on top, leaving them visible only as fringes.
    txtTracked(dc, "EVERDUSK", cx - d, y + 1, fontLogo, glitch ? 0x36D6CE : 0x1F7A74, 12);
    txtTracked(dc, "EVERDUSK", cx + d, y - 1, fontLogo, glitch ? 0xC2404F : 0x7A2B38, 12);
    txtTracked(dc, "EVERDUSK", cx, y, fontLogo, 0xEDEFF4, 12);
    if (!glitch)
        return;
    // Three bands of rows copied onto themselves a few pixels sideways; they
    // depend only on the tick, so every paint of one tick draws the same glitch.
    std::uint32_t k = tick * 2654435761u;
    for (std::uint32_t i = 0; i < 3; ++i) {
        // Different bits of one wrapping value choose row, height and shift. At tick 0 the first
        // band has f = 12345: row y + 9, 2 pixels high, shifted 1 pixel right.
        std::uint32_t f = i * 40503u + k + 12345u;
        int row = y + static_cast<int>((f >> 3) % 26);
        int height = 2 + static_cast<int>((f >> 7) % 3);
        int s = static_cast<int>((f >> 11) % 11) - 5;
        // A shift of zero would copy the band onto itself and show nothing.
        if (s == 0)
            s = 5;
        // Source and target are the same canvas, so the letters must be drawn before this, and a
        // later band can pick up rows that an earlier one has moved.
        sys::BitBlt(dc, cx - 140 + s, row, 280, height, dc, cx - 140, row, SRCCOPY);
    }
}

void paintInstall(const gfx& g, HDC dc, const rect& card, const PaintContext& ctx)
{
    const WindowSnapshot& s = ctx.state;
    const FontSet& f = ctx.fonts;
    const InstallCardLayout place = installCard(card);
    const Control& caption = place.caption;
    const Control& field = place.path;
    const rect& text = place.pathText;
    if (ctx.backdrop()) {
        // The spacing is a setting of the device context and outlasts this text, so it is put back
        // to 0 below before other text is drawn.
        sys::SetTextCharacterExtra(dc, 2);
        txt(dc, caption.label, caption.r.left, caption.r.top, caption.r.right, caption.r.bottom, f.fontSmall, gold,
            fmtTopLeft);
        sys::SetTextCharacterExtra(dc, 0);
        g.fillRound(field.r.left, field.r.top, width(field.r), height(field.r), 10, 0xFF0D0F15);
        g.strokeRound(field.r.left, field.r.top, width(field.r), height(field.r), 10, 1, 0xFF232A38);
    }
    if (ctx.live()) {
        if (!s.exePath.empty())
            txt(dc, s.exePath, text.left, text.top, text.right, text.bottom, f.fontBody, textLight,
                fmtPath | fmtNoPrefix);
        else
            txt(dc, field.hint, text.left, text.top, text.right, text.bottom, f.fontBody, textFaint, fmtMiddleLeft);
    }

    const Control& browse = place.browse;
    const rect& b = browse.r;
    bool browseHot = s.hot == browse.id;
    if (ctx.backdrop())
        g.fillRound(b.left, b.top, width(b), height(b), 10, 0xFF0D0F15);
    if (ctx.live()) {
        // Outline and label change colour with the pointer, so they are live although the box they
        // lie on is backdrop.
        g.strokeRound(b.left, b.top, width(b), height(b), 10, 1, browseHot ? argb(gold) : 0xFF3D4657);
        txt(dc, browse.label, b.left, b.top, b.right, b.bottom, f.fontLabel, browseHot ? lightGold : gold,
            fmtMiddleCentre);
        // Zones are added in the live layer only. A full pass and a layered frame then both list
        // each zone once, even when the backdrop comes from the cache and its painters do not run.
        addZone(ctx.zones, browse);
    }
    drawToggle(g, dc, place.uninstaller, s.optUninstaller, ctx);
    drawToggle(g, dc, place.actors, s.optActors, ctx);

    drawPrimary(g, dc, place.primary, ctx);
    // A finished install offers no second click until the path or an option changes.
    if (ctx.live() && !s.finished)
        addZone(ctx.zones, place.primary);
}

void paintUninstall(const gfx& g, HDC dc, const rect& card, const PaintContext& ctx)
{
    const FontSet& f = ctx.fonts;
    const RestoreCardLayout place = restoreCard(card);
    // Both sentences are fixed text; over a kept backdrop only the button's label and its zone
    // remain to be done.
    if (ctx.backdrop()) {
        const rect& first = place.firstLine.r;
        const rect& second = place.secondLine.r;
        txt(dc, place.firstLine.label, first.left, first.top, first.right, first.bottom, f.fontBody, textLight,
            fmtTopCentre);
        txt(dc, place.secondLine.label, second.left, second.top, second.right, second.bottom, f.fontBody,
            textMuted, fmtTopCentre);
    }
    drawPrimary(g, dc, place.primary, ctx);
    // A finished restore has nothing left to restore: its button takes no click.
    if (ctx.live() && !ctx.state.finished)
        addZone(ctx.zones, place.primary);
}

PrimaryLook primaryLook(const WindowSnapshot& state)
{
    // Busy comes before the pointer's state, so a running operation shows the waiting look even
    // with the pointer on the button. Pressed is tested without asking for hot, so that look stays
    // while the pointer is elsewhere.
    if (state.busy)
        return PrimaryLook::waiting;
    if (state.finished)
        return PrimaryLook::finished;
    if (state.pressed == zonePrimary)
        return PrimaryLook::pressed;
    if (state.hot == zonePrimary)
        return PrimaryLook::hover;
    return PrimaryLook::normal;
}

void drawPrimary(const gfx& g, HDC dc, const Control& button, const PaintContext& ctx)
{
    int left = button.r.left;
    int top = button.r.top;
    int right = button.r.right;
    int bottom = button.r.bottom;
    int bw = right - left;
    int bh = bottom - top;
    // Half the height as radius makes the ends full half circles: 27 for the 54-pixel button.
    int rad = bh / 2;
    HFONT font = ctx.fonts.fontButton;
    // Waiting and finished draw their own body and text and return; the other three looks share
    // the code after the switch and differ only in the colours of the body.
    switch (primaryLook(ctx.state)) {
    case PrimaryLook::waiting:
        if (ctx.backdrop())
            g.fillRound(left, top, bw, bh, rad, 0xFF232838);
        if (ctx.live())
            txt(dc, waitingLabel, left, top, right, bottom, font, textMuted, fmtMiddleCentre);
        return;
    case PrimaryLook::finished:
        if (ctx.backdrop()) {
            g.fillRound(left, top, bw, bh, rad, 0xFF15201A);
            g.strokeRound(left, top, bw, bh, rad, 1, 0xFF2B4436);
        }
        // The offset centres a text line taken as 24 pixels high: (54 - 24) / 2 puts its top 15
        // pixels below the button's.
        if (ctx.live())
            txtTracked(dc, finishedMarked, (left + right) / 2, top + (bh - 24) / 2, font, 0x7DC97D, 1);
        return;
    case PrimaryLook::pressed:
    case PrimaryLook::hover:
    case PrimaryLook::normal:
        break;
    }
    if (ctx.backdrop()) {
        std::uint32_t topColour = lightGold;
        std::uint32_t bottomColour = gold;
        if (primaryLook(ctx.state) == PrimaryLook::pressed) {
            topColour = darkGold;
            bottomColour = 0x806018;
        } else if (primaryLook(ctx.state) == PrimaryLook::hover) {
            topColour = pale;
            bottomColour = lightGold;
        }
        g.fillRound(left + 3, top + 5, bw, bh, rad, shadow);
        g.fillRoundGrad(left, top, bw, bh, rad, argb(topColour), argb(bottomColour), vertical);
        // A thin light line under the upper edge, drawn after the body and shortened by about half
        // the radius at each end to stay clear of the rounded corners.
        g.fillRoundGrad(left + rad / 2, top + 2, bw - rad, 2, 1, 0x3CFFFFFF, 0x3CFFFFFF, horizontal);
    }
    if (ctx.live())
        txtTracked(dc, button.label, (left + right) / 2, top + (bh - 24) / 2, font, 0x241B06, 1);
}

void drawToggle(const gfx& g, HDC dc, const Control& toggle, bool on, const PaintContext& ctx)
{
    // The switch lies 2 pixels below the top of its zone.
    int x = toggle.r.left;
    int y = toggle.r.top + 2;
    bool hover = ctx.state.hot == toggle.id;
    // The knob is 19 pixels wide on a 46-pixel track: off leaves 3 pixels at the left, on leaves 4
    // at the right. The backdrop's shadow and the live knob share kx, so they stay aligned.
    int kx = on ? x + 23 : x + 3;
    if (ctx.backdrop()) {
        if (on) {
            g.fillRoundGrad(x, y, 46, 26, 13, argb(gold), argb(darkGold), vertical);
        } else {
            g.fillRound(x, y, 46, 26, 13, 0xFF262C3A);
            g.strokeRound(x, y, 46, 26, 13, 1, 0xFF333A4A);
        }
        g.fillEllipse(kx, y + 4, 19, 19, 0x46000000);
    }
    if (!ctx.live())
        return;
    // On takes precedence over hover: a switched-on knob keeps its colour under the pointer, and
    // only the label lights up.
    std::uint32_t knob = on ? 0xFFF6DE : hover ? 0xA9B2C4 : 0x828A9C;
    g.fillEllipse(kx, y + 3, 19, 19, argb(knob));
    txt(dc, toggle.label, x + 64, y + 1, toggle.r.right, y + 23, ctx.fonts.fontLabel, hover ? lightGold : textLight,
        fmtTopLeft);
    txt(dc, toggle.hint, x + 64, y + 24, x + 600, y + 44, ctx.fonts.fontSmall, textMuted, fmtTopLeft);
    addZone(ctx.zones, toggle);
}

void drawScreen(const gfx& g, HDC dc, int W, int H, const PaintContext& ctx)
{
    // The later parts are drawn over this background, so in a full or backdrop pass nothing may be
    // painted before it.
    drawHeader(g, dc, W, H, ctx);
    drawCard(g, dc, W, ctx);
    drawStatus(g, dc, W, ctx);
    drawFooter(dc, W, H, ctx);
}

