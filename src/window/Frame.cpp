#include "window/Frame.h"

#include "platform/win32/WinCalls.h"

namespace {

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

struct FrameCache::Picture {
    Picture(HDC target, int W, int H)
        : canvas(target, W, H)
    {
    }
    OffscreenCanvas canvas;
};

FrameCache::FrameCache() = default;
FrameCache::~FrameCache() = default;

void FrameCache::clear()
{
    backdrops_.clear();
    withBar_.reset();
}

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
    Key key{W, H, backdropKey(state)};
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
