// One frame of the window: the off-screen canvas it is drawn on, the cache of
// the parts that stay the same from frame to frame, and the block transfer to
// the screen. The painters (Painter.h) draw the layers; this puts them together.
// Window thread only.
#pragma once

#include "window/Fonts.h"
#include "window/Layout.h"
#include "window/Painter.h"
#include "window/WindowState.h"

#include <windows.h>

#include <map>
#include <memory>
#include <tuple>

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

    // Releases every picture kept.
    void clear();

private:
    struct Picture;
    using Key = std::tuple<int, int, BackdropState>; // width, height, backdropKey
    HDC backdrop(HDC target, int W, int H, const WindowSnapshot& state, const FontSet& fonts, const Key& key);

    std::map<Key, std::unique_ptr<Picture>> backdrops_;
    std::unique_ptr<Picture> withBar_;
    Key withBarKey_{};
    int withBarProgress_ = 0;
};

// Double-buffered frame: a memory device context and a bitmap compatible with
// `target` of W x H, transparent text background, the zones emptied, one gfx,
// the whole picture, then one block transfer to `target` at (0, 0) and every
// object released. Leaves the zones of the picture in `zones`. With a cache the
// backdrop is copied from it and only the live layer is drawn: the same pixels
// in a fraction of the time. When the cache has no background to give, the
// frame is drawn whole.
void renderFrame(HDC target, int W, int H, const WindowSnapshot& state, const FontSet& fonts, zoneList& zones,
                 FrameCache* cache = nullptr);
