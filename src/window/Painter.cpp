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

// The window's device-independent layout: the card that both card painters fill.
constexpr int cardX = 64;
constexpr int cardY = 208;
constexpr int cardH = 292;

void drawHeader(const gfx& g, HDC dc, int W, int H, const PaintContext& ctx)
{
    const FontSet& f = ctx.fonts;
    int cx = W / 2;
    if (ctx.backdrop()) {
        g.fillRoundGrad(0, 0, W, H, 0, argb(backgroundTop), argb(backgroundBottom), vertical);
        // The glow: each ellipse adds a little gold over the ones before it.
        for (int i = 0; i < 14; ++i) {
            int w = 640 - 40 * i;
            int h = 160 - 9 * i;
            g.fillEllipse(cx - w / 2, 95 - h / 2, w, h, 0x03D9B44A);
        }
        txtTracked(dc, "MARROWTIDE", cx, 36, f.fontKicker, gold, 7);
        txt(dc, "Grimsail", 0, 50, W, 114, f.fontTitle, textLight, fmtTopCentre);
    }
    if (ctx.live())
        drawEverdusk(dc, W, 120, ctx.state.tick, f.fontLogo);
    if (ctx.backdrop()) {
        const char* subtitle = ctx.state.uninstallMode ? "Удаление русификации  ·  восстановление оригинала"
                                                       : "Полная русская озвучка  ·  Русификатор 4.0";
        txt(dc, subtitle, 0, 152, W, 176, f.fontBody, textMuted, fmtTopCentre);
        g.fillRoundGrad(cx - 230, 189, 214, 1, 0, 0x00D9B44A, 0xBED9B44A, horizontal);
        g.fillRoundGrad(cx + 16, 189, 214, 1, 0, 0xBED9B44A, 0x00D9B44A, horizontal);
        txt(dc, "◆", cx - 12, 180, cx + 12, 200, f.fontSmall, gold, fmtTopCentre);
    }
}

void drawCard(const gfx& g, HDC dc, int W, const PaintContext& ctx)
{
    int cardW = W - 128;
    if (ctx.backdrop()) {
        g.fillRound(cardX + 4, cardY + 6, cardW, cardH, 16, shadow);
        g.fillRound(cardX, cardY, cardW, cardH, 16, 0xFF141821);
        g.strokeRound(cardX, cardY, cardW, cardH, 16, 1, argb(border));
        g.fillRoundGrad(cardX + 20, cardY + 1, W - 168, 1, 0, 0x00FFFFFF, 0x0EFFFFFF, horizontal);
    }
    if (ctx.state.uninstallMode)
        paintUninstall(g, dc, cardX, cardY, cardW, cardH, ctx);
    else
        paintInstall(g, dc, cardX, cardY, cardW, cardH, ctx);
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
void drawShimmer(const gfx& g, int cx, int v, std::uint32_t tick)
{
    auto product = static_cast<std::int32_t>(5u * tick);
    std::int32_t q = product % (v + 90);
    std::int32_t a = std::max(q - 90, 0);
    std::int32_t b = std::min(v, q - 20);
    if (b > a)
        g.fillRound(cx - 180 + a, 548, b - a, 6, 3, 0x46FFF4CC);
}

void drawStatus(const gfx& g, HDC dc, int W, const PaintContext& ctx)
{
    const WindowSnapshot& s = ctx.state;
    int cx = W / 2;
    if (ctx.live() && !s.statusText.empty())
        txt(dc, s.statusText, 72, 514, W - 72, 538, ctx.fonts.fontBody, statusColour(s.statusKind),
            fmtStatus | fmtNoPrefix);
    if (s.progress <= 0)
        return;
    int v = s.progress * 360 / 100;
    if (ctx.bar()) {
        g.fillRound(cx - 180, 548, 360, 6, 3, 0xFF232838);
        if (v > 6)
            g.fillRoundGrad(cx - 180, 548, v, 6, 3, argb(darkGold), argb(lightGold), horizontal);
    }
    if (!ctx.live())
        return;
    if (v > 6 && s.busy)
        drawShimmer(g, cx, v, s.tick);
    txt(dc, fill("%d%%", {decimal(s.progress)}), cx + 192, 541, cx + 240, 561, ctx.fonts.fontSmall, textMuted,
        fmtTopLeft);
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

constexpr int buttonWidth = 380;

// The off-screen picture: a memory device context holding a bitmap compatible
// with the target. Released in the one order GDI accepts: the bitmap out of the
// context, the bitmap, then the context.
class OffscreenCanvas {
public:
    OffscreenCanvas(HDC target, int w, int h)
        : dc_(sys::CreateCompatibleDC(target))
        , bitmap_(sys::CreateCompatibleBitmap(target, w, h))
        , kept_(sys::SelectObject(dc_, bitmap_))
    {
    }
    OffscreenCanvas(const OffscreenCanvas&) = delete;
    OffscreenCanvas& operator=(const OffscreenCanvas&) = delete;
    ~OffscreenCanvas()
    {
        sys::SelectObject(dc_, kept_);
        sys::DeleteObject(bitmap_);
        sys::DeleteDC(dc_);
    }
    HDC dc() const { return dc_; }
    // Whether the bitmap was made and selected: a shortage of GDI objects leaves
    // the context drawing into its default one-pixel bitmap.
    bool usable() const { return dc_ && bitmap_ && kept_; }

private:
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ kept_;
};

} // namespace

void addZone(zoneList& zones, int id, int left, int top, int right, int bottom)
{
    zones.push_back(zone{id, rect{left, top, right, bottom}});
}

void drawEverdusk(HDC dc, int W, int y, std::uint32_t tick, HFONT fontLogo)
{
    int cx = W / 2;
    bool glitch = tick % 90 < 8;
    int d = glitch ? 3 : 1;
    txtTracked(dc, "EVERDUSK", cx - d, y + 1, fontLogo, glitch ? 0x36D6CE : 0x1F7A74, 12);
    txtTracked(dc, "EVERDUSK", cx + d, y - 1, fontLogo, glitch ? 0xC2404F : 0x7A2B38, 12);
    txtTracked(dc, "EVERDUSK", cx, y, fontLogo, 0xEDEFF4, 12);
    if (!glitch)
        return;
    // Three bands of rows copied onto themselves a few pixels sideways; they
    // depend only on the tick, so every paint of one tick draws the same glitch.
    std::uint32_t k = tick * 2654435761u;
    for (std::uint32_t i = 0; i < 3; ++i) {
        std::uint32_t f = i * 40503u + k + 12345u;
        int row = y + static_cast<int>((f >> 3) % 26);
        int height = 2 + static_cast<int>((f >> 7) % 3);
        int s = static_cast<int>((f >> 11) % 11) - 5;
        if (s == 0)
            s = 5;
        sys::BitBlt(dc, cx - 140 + s, row, 280, height, dc, cx - 140, row, SRCCOPY);
    }
}

void paintInstall(const gfx& g, HDC dc, int x, int y, int w, int h, const PaintContext& ctx)
{
    const WindowSnapshot& s = ctx.state;
    const FontSet& f = ctx.fonts;
    if (ctx.backdrop()) {
        sys::SetTextCharacterExtra(dc, 2);
        txt(dc, "ПУТЬ К ИГРЕ", x + 32, y + 22, x + w - 32, y + 40, f.fontSmall, gold, fmtTopLeft);
        sys::SetTextCharacterExtra(dc, 0);
        g.fillRound(x + 32, y + 46, w - 188, 44, 10, 0xFF0D0F15);
        g.strokeRound(x + 32, y + 46, w - 188, 44, 10, 1, 0xFF232A38);
    }
    if (ctx.live()) {
        if (!s.exePath.empty())
            txt(dc, s.exePath, x + 48, y + 46, x + w - 170, y + 90, f.fontBody, textLight, fmtPath | fmtNoPrefix);
        else
            txt(dc, "Укажите MTGrimsail.exe в папке игры…", x + 48, y + 46, x + w - 170, y + 90, f.fontBody,
                textFaint, fmtMiddleLeft);
    }

    bool browseHot = s.hot == zoneBrowse;
    if (ctx.backdrop())
        g.fillRound(x + w - 142, y + 46, 110, 44, 10, 0xFF0D0F15);
    if (ctx.live()) {
        g.strokeRound(x + w - 142, y + 46, 110, 44, 10, 1, browseHot ? argb(gold) : 0xFF3D4657);
        txt(dc, "Обзор…", x + w - 142, y + 46, x + w - 32, y + 90, f.fontLabel, browseHot ? lightGold : gold,
            fmtMiddleCentre);
        addZone(ctx.zones, zoneBrowse, x + w - 142, y + 46, x + w - 32, y + 90);
    }
    drawToggle(g, dc, x + 32, y + 116, s.optUninstaller, s.hot == zoneUninstaller, "Создать анинсталлер",
               zoneUninstaller, "рядом с игрой появится «Удалить русификацию.exe»", ctx);
    drawToggle(g, dc, x + 32, y + 168, s.optActors, s.hot == zoneActors, "Только голоса актёров 2013", zoneActors,
               "без нейроозвучки — недостающие реплики останутся английскими", ctx);

    int left = x + (w - buttonWidth) / 2;
    int right = x + (w + buttonWidth) / 2;
    drawPrimary(g, dc, left, y + h - 76, right, y + h - 22, "УСТАНОВИТЬ РУСИФИКАЦИЮ", ctx);
    // A finished install offers no second click until the path or an option changes.
    if (ctx.live() && !s.finished)
        addZone(ctx.zones, zonePrimary, left, y + h - 76, right, y + h - 22);
}

void paintUninstall(const gfx& g, HDC dc, int x, int y, int w, int h, const PaintContext& ctx)
{
    const FontSet& f = ctx.fonts;
    if (ctx.backdrop()) {
        txt(dc, "Будет восстановлен английский оригинал игры.", x, y + 64, x + w, y + 92, f.fontBody, textLight,
            fmtTopCentre);
        txt(dc, "Резервная копия и сам анинсталлер будут удалены.", x, y + 96, x + w, y + 122, f.fontBody,
            textMuted, fmtTopCentre);
    }
    int left = x + (w - buttonWidth) / 2;
    int right = x + (w + buttonWidth) / 2;
    drawPrimary(g, dc, left, y + h - 106, right, y + h - 52, "ВОССТАНОВИТЬ ОРИГИНАЛ", ctx);
    // A finished restore has nothing left to restore: its button takes no click.
    if (ctx.live() && !ctx.state.finished)
        addZone(ctx.zones, zonePrimary, left, y + h - 106, right, y + h - 52);
}

PrimaryLook primaryLook(const WindowSnapshot& state)
{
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

void drawPrimary(const gfx& g, HDC dc, int left, int top, int right, int bottom, std::string_view label,
                 const PaintContext& ctx)
{
    int bw = right - left;
    int bh = bottom - top;
    int rad = bh / 2;
    HFONT font = ctx.fonts.fontButton;
    switch (primaryLook(ctx.state)) {
    case PrimaryLook::waiting:
        if (ctx.backdrop())
            g.fillRound(left, top, bw, bh, rad, 0xFF232838);
        if (ctx.live())
            txt(dc, "ПОДОЖДИТЕ…", left, top, right, bottom, font, textMuted, fmtMiddleCentre);
        return;
    case PrimaryLook::finished:
        if (ctx.backdrop()) {
            g.fillRound(left, top, bw, bh, rad, 0xFF15201A);
            g.strokeRound(left, top, bw, bh, rad, 1, 0xFF2B4436);
        }
        if (ctx.live())
            txtTracked(dc, "✓  ГОТОВО", (left + right) / 2, top + (bh - 24) / 2, font, 0x7DC97D, 1);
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
        g.fillRoundGrad(left + rad / 2, top + 2, bw - rad, 2, 1, 0x3CFFFFFF, 0x3CFFFFFF, horizontal);
    }
    if (ctx.live())
        txtTracked(dc, label, (left + right) / 2, top + (bh - 24) / 2, font, 0x241B06, 1);
}

void drawToggle(const gfx& g, HDC dc, int x, int y, bool on, bool hover, std::string_view label, int id,
                std::string_view hint, const PaintContext& ctx)
{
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
    std::uint32_t knob = on ? 0xFFF6DE : hover ? 0xA9B2C4 : 0x828A9C;
    g.fillEllipse(kx, y + 3, 19, 19, argb(knob));
    txt(dc, label, x + 64, y + 1, x + 560, y + 23, ctx.fonts.fontLabel, hover ? lightGold : textLight, fmtTopLeft);
    txt(dc, hint, x + 64, y + 24, x + 600, y + 44, ctx.fonts.fontSmall, textMuted, fmtTopLeft);
    addZone(ctx.zones, id, x, y - 2, x + 560, y + 44);
}

void drawScreen(const gfx& g, HDC dc, int W, int H, const PaintContext& ctx)
{
    drawHeader(g, dc, W, H, ctx);
    drawCard(g, dc, W, ctx);
    drawStatus(g, dc, W, ctx);
    drawFooter(dc, W, H, ctx);
}

struct FrameCache::Picture {
    Picture(HDC target, int W, int H)
        : canvas(target, W, H)
    {
    }
    OffscreenCanvas canvas;
};

FrameCache::FrameCache() = default;
FrameCache::~FrameCache() = default;

namespace {

// Draws one layer of the snapshot's picture into dc. False when GDI+ could not
// draw on it (not started, or no graphics object for dc): the shapes are missing.
bool drawLayer(HDC dc, int W, int H, const WindowSnapshot& state, const FontSet& fonts, Layer layer)
{
    zoneList unused;
    gfx g = newGfx(dc);
    bool drawn = g.handle() != nullptr;
    drawScreen(g, dc, W, H, PaintContext{state, fonts, unused, layer});
    g.done();
    return drawn;
}

} // namespace

HDC FrameCache::backdrop(HDC target, int W, int H, const WindowSnapshot& state, const FontSet& fonts,
                         const Key& key)
{
    auto found = backdrops_.find(key);
    if (found != backdrops_.end())
        return found->second->canvas.dc();
    auto picture = std::make_unique<Picture>(target, W, H);
    if (!picture->canvas.usable())
        return nullptr;
    HDC dc = picture->canvas.dc();
    sys::SetBkMode(dc, TRANSPARENT);
    if (!drawLayer(dc, W, H, state, fonts, Layer::backdrop))
        return nullptr;
    backdrops_.emplace(key, std::move(picture));
    return dc;
}

HDC FrameCache::background(HDC target, int W, int H, const WindowSnapshot& state, const FontSet& fonts)
{
    // The restore card has no toggles: one backdrop whatever the options.
    bool install = !state.uninstallMode;
    Key key{W, H, state.uninstallMode, primaryLook(state), install && state.optUninstaller,
            install && state.optActors};
    if (withBar_ && withBarKey_ == key && withBarProgress_ == state.progress)
        return withBar_->canvas.dc();
    HDC base = backdrop(target, W, H, state, fonts, key);
    if (!base)
        return nullptr;
    if (!withBar_ || std::get<0>(withBarKey_) != W || std::get<1>(withBarKey_) != H)
        withBar_ = std::make_unique<Picture>(target, W, H);
    HDC dc = withBar_->canvas.dc();
    if (!withBar_->canvas.usable() || !sys::BitBlt(dc, 0, 0, W, H, base, 0, 0, SRCCOPY) ||
        !drawLayer(dc, W, H, state, fonts, Layer::bar)) {
        withBar_.reset();
        return nullptr;
    }
    withBarKey_ = key;
    withBarProgress_ = state.progress;
    return dc;
}

void renderFrame(HDC target, int W, int H, const WindowSnapshot& state, const FontSet& fonts, zoneList& zones,
                 FrameCache* cache)
{
    OffscreenCanvas canvas(target, W, H);
    sys::SetBkMode(canvas.dc(), TRANSPARENT);
    zones.clear();
    // Without a cached background (none kept, or its drawing failed) the frame is
    // drawn whole.
    Layer layer = Layer::all;
    if (HDC background = cache ? cache->background(target, W, H, state, fonts) : nullptr) {
        sys::BitBlt(canvas.dc(), 0, 0, W, H, background, 0, 0, SRCCOPY);
        layer = Layer::live;
    }
    gfx g = newGfx(canvas.dc());
    drawScreen(g, canvas.dc(), W, H, PaintContext{state, fonts, zones, layer});
    g.done();
    sys::BitBlt(target, 0, 0, W, H, canvas.dc(), 0, 0, SRCCOPY);
}
