#include "gdip/Gdip.h"

#include "platform/Unicode.h"
#include "platform/win32/WinCalls.h"

#include <utility>

namespace {

constexpr int fillModeAlternate = 0;
constexpr int smoothingModeAntiAlias = 4;
constexpr int pixelOffsetModeHalf = 4;
constexpr int wrapModeTileFlipXY = 3;

// 0 until GDI+ has started; never cleared, GDI+ ends with the process.
ULONG_PTR gdiplusToken = 0;

void gdipInit()
{
    if (gdiplusToken != 0)
        return;
    GdiplusStartupInput input{1, nullptr, FALSE, FALSE};
    sys::GdiplusStartup(&gdiplusToken, &input, nullptr);
}

struct BrushDeleter {
    void operator()(GpBrush* brush) const { sys::GdipDeleteBrush(brush); }
};
using brushPtr = std::unique_ptr<GpBrush, BrushDeleter>;

brushPtr solidBrush(std::uint32_t colour)
{
    GpSolidFill* brush = nullptr;
    sys::GdipCreateSolidFill(colour, &brush);
    return brushPtr(reinterpret_cast<GpBrush*>(brush));
}

pathPtr newPath()
{
    GpPath* path = nullptr;
    sys::GdipCreatePath(fillModeAlternate, &path);
    return pathPtr(path);
}

// r clamped to half of w, then of h; integer halves truncate.
int clampRadius(int w, int h, int r)
{
    if (w < 2 * r)
        r = w / 2;
    if (h < 2 * r)
        r = h / 2;
    return r;
}

// The four 90-degree corner arcs of diameter d, clockwise from the top left; the
// straight joins between them make the sides.
void appendCorners(GpPath* path, int x, int y, int w, int h, int d)
{
    arcI(path, x, y, d, d, 180, 90);
    arcI(path, x + w - d, y, d, d, 270, 90);
    arcI(path, x + w - d, y + h - d, d, d, 0, 90);
    arcI(path, x, y + h - d, d, d, 90, 90);
}

// The shape's brush must go before its path: declared after it, it is destroyed first.
void fillPath(GpGraphics* graphics, const pathPtr& path, const brushPtr& brush)
{
    sys::GdipFillPath(graphics, brush.get(), path.get());
}

} // namespace

void PathDeleter::operator()(GpPath* path) const
{
    sys::GdipDeletePath(path);
}

void arcI(GpPath* path, int x, int y, int w, int h, float start, float sweep)
{
    sys::GdipAddPathArcI(path, x, y, w, h, start, sweep);
}

pathPtr roundPath(int x, int y, int w, int h, int r)
{
    pathPtr path = newPath();
    int rc = r < 1 ? 0 : clampRadius(w, h, r);
    if (rc == 0) {
        // The plain rectangle as one closed figure. A figure 1 pixel thin clamps
        // its radius to 0 too: it is drawn as its 1-pixel rectangle rather than
        // as corner arcs of size 0, which GDI+ refuses, leaving nothing.
        sys::GdipAddPathRectangleI(path.get(), x, y, w, h);
        return path;
    }
    appendCorners(path.get(), x, y, w, h, 2 * rc);
    sys::GdipClosePathFigure(path.get());
    return path;
}

gfx& gfx::operator=(gfx&& other) noexcept
{
    if (this != &other) {
        done();
        graphics_ = std::exchange(other.graphics_, nullptr);
    }
    return *this;
}

void gfx::done()
{
    if (graphics_)
        sys::GdipDeleteGraphics(std::exchange(graphics_, nullptr));
}

gfx newGfx(HDC dc)
{
    gdipInit();
    GpGraphics* graphics = nullptr;
    sys::GdipCreateFromHDC(dc, &graphics);
    if (graphics) {
        sys::GdipSetSmoothingMode(graphics, smoothingModeAntiAlias);
        sys::GdipSetPixelOffsetMode(graphics, pixelOffsetModeHalf);
    }
    return gfx(graphics);
}

void gfx::fillRound(int x, int y, int w, int h, int r, std::uint32_t colour) const
{
    pathPtr path = roundPath(x, y, w, h, r);
    brushPtr brush = solidBrush(colour);
    fillPath(graphics_, path, brush);
}

void gfx::fillRoundGrad(int x, int y, int w, int h, int r, std::uint32_t colour1, std::uint32_t colour2,
                        int mode) const
{
    pathPtr path = roundPath(x, y, w, h, r);
    GpRect span{x, y, w, h};
    GpLineGradient* gradient = nullptr;
    sys::GdipCreateLineBrushFromRectI(&span, colour1, colour2, mode, wrapModeTileFlipXY, &gradient);
    brushPtr brush(reinterpret_cast<GpBrush*>(gradient));
    fillPath(graphics_, path, brush);
}

void gfx::strokeRound(int x, int y, int w, int h, int r, int t, std::uint32_t colour) const
{
    pathPtr path = newPath();
    int rc = clampRadius(w, h, r);
    appendCorners(path.get(), x, y, w, h, 2 * rc);
    sys::GdipClosePathFigure(path.get());
    sys::GdipStartPathFigure(path.get());
    // A ring as thick as its radius has square inner corners (ri = 0), never a
    // negative diameter.
    int ri = rc - t > 0 ? rc - t : 0;
    appendCorners(path.get(), x + t, y + t, w - 2 * t, h - 2 * t, 2 * ri);
    sys::GdipClosePathFigure(path.get());
    brushPtr brush = solidBrush(colour);
    fillPath(graphics_, path, brush);
}

void gfx::fillEllipse(int x, int y, int w, int h, std::uint32_t colour) const
{
    brushPtr brush = solidBrush(colour);
    sys::GdipFillEllipseI(graphics_, brush.get(), x, y, w, h);
}

void txt(HDC dc, std::string_view text, int left, int top, int right, int bottom, HFONT font,
         std::uint32_t colour, unsigned format)
{
    sys::SelectObject(dc, font);
    sys::SetTextColor(dc, bgr(colour));
    U16 wide = u16(text);
    RECT box{left, top, right, bottom};
    sys::DrawTextW(dc, wide.w(), -1, &box, format);
}

void txtTracked(HDC dc, std::string_view text, int cx, int y, HFONT font, std::uint32_t colour, int s)
{
    sys::SelectObject(dc, font);
    sys::SetTextColor(dc, bgr(colour));
    std::u16string units = utf16z(text);
    int n = static_cast<int>(units.size());
    auto wide = reinterpret_cast<const wchar_t*>(units.c_str());
    SIZE measured{};
    sys::GetTextExtentPoint32W(dc, wide, n, &measured);
    int spaced = (n - 1) * s + measured.cx;
    sys::SetTextCharacterExtra(dc, s);
    sys::TextOutW(dc, cx - spaced / 2, y, wide, n);
    sys::SetTextCharacterExtra(dc, 0);
}
