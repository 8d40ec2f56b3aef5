// Off-screen 32-bit canvas for pixel tests of the picture, with the few models
// the checks compare against: colours blended and interpolated per channel, a
// shape's coverage of a pixel, and where a text's ink lies relative to its origin.
//
// Shapes are compared with an analytic model: a pixel the shape covers fully
// must carry the fill, a pixel it misses must keep what was there, and a pixel
// on the edge may hold anything between the two (anti-aliasing differs between
// systems; Wine does not anti-alias at all). Text is compared by where its ink
// lies, measured with the same font in the same kind of device context, never
// by glyph pixels, since the faces differ between Wine and Windows.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace canvas {

// ---- colours (0xRRGGBB, or 0xAARRGGBB for fills) -----------------------------

inline int chan(std::uint32_t c, int shift)
{
    return static_cast<int>((c >> shift) & 0xFF);
}

inline std::uint32_t rgb(int r, int g, int b)
{
    auto clamp = [](int v) { return static_cast<std::uint32_t>(std::clamp(v, 0, 255)); };
    return clamp(r) << 16 | clamp(g) << 8 | clamp(b);
}

// src painted with coverage alpha (0..255) over dst; both 0xRRGGBB.
inline std::uint32_t blend(std::uint32_t dst, std::uint32_t src, double alpha)
{
    auto mix = [&](int shift) {
        return static_cast<int>(std::lround(chan(dst, shift) + (chan(src, shift) - chan(dst, shift)) * alpha / 255.0));
    };
    return rgb(mix(16), mix(8), mix(0));
}

// An ARGB fill painted over an opaque 0xRRGGBB pixel.
inline std::uint32_t over(std::uint32_t dst, std::uint32_t fill)
{
    return blend(dst, fill & 0xFFFFFF, chan(fill, 24));
}

// Channel-wise linear interpolation (alpha too), t in 0..1.
inline std::uint32_t lerp(std::uint32_t a, std::uint32_t b, double t)
{
    std::uint32_t out = 0;
    for (int shift : {24, 16, 8, 0}) {
        double v = chan(a, shift) + (chan(b, shift) - chan(a, shift)) * t;
        out |= static_cast<std::uint32_t>(std::clamp(static_cast<int>(std::lround(v)), 0, 255)) << shift;
    }
    return out;
}

inline int distance(std::uint32_t a, std::uint32_t b)
{
    return std::max({std::abs(chan(a, 16) - chan(b, 16)), std::abs(chan(a, 8) - chan(b, 8)),
                     std::abs(chan(a, 0) - chan(b, 0))});
}

inline std::string hex(std::uint32_t c)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%06X", c & 0xFFFFFF);
    return buf;
}

inline ::testing::AssertionResult closeTo(std::uint32_t actual, std::uint32_t expected, int tolerance)
{
    if (distance(actual, expected) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << hex(actual) << " where " << hex(expected) << " ± " << tolerance
                                         << " was expected";
}

// Every channel of c within [min(a, b) - tol, max(a, b) + tol].
inline bool between(std::uint32_t c, std::uint32_t a, std::uint32_t b, int tolerance)
{
    for (int shift : {16, 8, 0}) {
        int lo = std::min(chan(a, shift), chan(b, shift)) - tolerance;
        int hi = std::max(chan(a, shift), chan(b, shift)) + tolerance;
        if (chan(c, shift) < lo || chan(c, shift) > hi)
            return false;
    }
    return true;
}

// ---- the canvas ---------------------------------------------------------------

// A top-down 32-bit DIB section (BI_RGB) selected into its own memory device
// context. Pixels read back as 0xRRGGBB; the alpha byte is ignored, since GDI
// text leaves it undefined.
class DibCanvas {
public:
    DibCanvas(int width, int height, std::uint32_t background = 0x000000)
        : width_(width), height_(height)
    {
        dc_ = CreateCompatibleDC(nullptr);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        bits_ = static_cast<std::uint32_t*>(bits);
        previous_ = SelectObject(dc_, bitmap_);
        SetBkMode(dc_, TRANSPARENT);
        fill(background);
    }
    ~DibCanvas()
    {
        SelectObject(dc_, previous_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    DibCanvas(const DibCanvas&) = delete;
    DibCanvas& operator=(const DibCanvas&) = delete;

    bool valid() const { return dc_ && bitmap_ && bits_; }
    HDC dc() const { return dc_; }
    int width() const { return width_; }
    int height() const { return height_; }

    void fill(std::uint32_t colour)
    {
        GdiFlush();
        std::fill(bits_, bits_ + static_cast<std::size_t>(width_) * height_, 0xFF000000u | colour);
    }
    // GDI may batch calls: flush() before reading what was just drawn. Every
    // reader below flushes once before it starts.
    void flush() const { GdiFlush(); }
    std::uint32_t at(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width_ || y >= height_)
            return 0xFFFFFFFF; // never a real 0xRRGGBB pixel
        return bits_[static_cast<std::size_t>(y) * width_ + x] & 0xFFFFFF;
    }

private:
    int width_;
    int height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    std::uint32_t* bits_ = nullptr;
};

// ---- shape models -------------------------------------------------------------

// Whether the point (in pixel coordinates, pixel (i, j) spanning i..i+1) lies
// inside. `slack` moves every curved part of the outline outward by that many
// pixels (inward when negative) and leaves straight sides where they are:
// curves are flattened into polygons before they are filled, and Wine rounds
// the polygon's corners to whole pixels, so a curve is only known to within
// about half a pixel (0.6 covers what Wine draws), while a straight side at an
// integer position is exact.
using Shape = std::function<bool(double x, double y, double slack)>;

inline Shape roundRect(double x, double y, double w, double h, double r)
{
    return [=](double px, double py, double slack) {
        if (px < x || py < y || px > x + w || py > y + h)
            return false;
        if (r <= 0)
            return true;
        double cx = std::clamp(px, x + r, x + w - r);
        double cy = std::clamp(py, y + r, y + h - r);
        double dx = px - cx;
        double dy = py - cy;
        double reach = std::max(r + slack, 0.0);
        return dx * dx + dy * dy <= reach * reach;
    };
}

inline Shape ellipse(double x, double y, double w, double h)
{
    return [=](double px, double py, double slack) {
        double a = w / 2, b = h / 2;
        double dx = (px - (x + a)) / a;
        double dy = (py - (y + b)) / b;
        double f = dx * dx + dy * dy - 1.0;
        // f over its gradient's length: about the distance to the outline in pixels.
        double gx = 2 * dx / a, gy = 2 * dy / b;
        double length = std::sqrt(gx * gx + gy * gy);
        return length == 0 ? f <= 0 : f / length <= slack;
    };
}

inline Shape minus(Shape a, Shape b)
{
    return [=](double px, double py, double slack) { return a(px, py, slack) && !b(px, py, -slack); };
}

enum class Cover { none, part, full };

// How surely the shape covers pixel (i, j), sampled on a 16 × 16 grid: full
// when it does even with its curves pulled in by `slack`, none when it misses
// even with them pushed out.
inline Cover coverage(const Shape& shape, int i, int j, double slack = 0.6)
{
    constexpr int n = 16;
    bool allIn = true;
    bool anyIn = false;
    for (int sy = 0; sy < n; ++sy) {
        for (int sx = 0; sx < n; ++sx) {
            double px = i + (sx + 0.5) / n;
            double py = j + (sy + 0.5) / n;
            allIn = allIn && shape(px, py, -slack);
            anyIn = anyIn || shape(px, py, slack);
        }
    }
    if (!anyIn)
        return Cover::none;
    return allIn ? Cover::full : Cover::part;
}

using ColourAt = std::function<std::uint32_t(int x, int y)>;

inline ColourAt solid(std::uint32_t colour)
{
    return [=](int, int) { return colour; };
}

// Compares every pixel of [left, right) × [top, bottom): covered pixels against
// `inside`, missed ones against `outside`, edge pixels between the two.
inline ::testing::AssertionResult matchesShape(const DibCanvas& c, const Shape& shape, int left, int top, int right,
                                               int bottom, const ColourAt& inside, const ColourAt& outside,
                                               int tolerance = 2, double slack = 0.6)
{
    c.flush();
    int bad = 0;
    std::string first;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            std::uint32_t got = c.at(x, y);
            Cover cover = coverage(shape, x, y, slack);
            bool ok = cover == Cover::full   ? distance(got, inside(x, y)) <= tolerance
                      : cover == Cover::none ? distance(got, outside(x, y)) <= tolerance
                                             : between(got, inside(x, y), outside(x, y), tolerance);
            if (!ok && bad++ < 6) {
                const char* what = cover == Cover::full ? "inside" : cover == Cover::none ? "outside" : "edge";
                first += " (" + std::to_string(x) + "," + std::to_string(y) + ") " + what + ": " + hex(got) +
                         " vs in " + hex(inside(x, y)) + " / out " + hex(outside(x, y)) + ";";
            }
        }
    }
    if (bad == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad << " pixels differ from the shape:" << first;
}

// ---- text ---------------------------------------------------------------------

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0; // right and bottom exclusive
    bool empty = true;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

inline std::ostream& operator<<(std::ostream& os, const Box& b)
{
    if (b.empty)
        return os << "(no ink)";
    return os << "(" << b.left << "," << b.top << ")-(" << b.right << "," << b.bottom << ")";
}

// The box of the pixels in [left, right) × [top, bottom) that `isInk` accepts.
inline Box inkBox(const DibCanvas& c, int left, int top, int right, int bottom,
                  const std::function<bool(std::uint32_t colour, int x, int y)>& isInk)
{
    c.flush();
    Box box;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            if (!isInk(c.at(x, y), x, y))
                continue;
            if (box.empty) {
                box = {x, y, x + 1, y + 1, false};
            } else {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
        }
    }
    return box;
}

// Ink: a pixel farther than `threshold` from what lies under the text.
inline Box inkBox(const DibCanvas& c, int left, int top, int right, int bottom, const ColourAt& under,
                  int threshold = 48)
{
    return inkBox(c, left, top, right, bottom,
                  [&](std::uint32_t colour, int x, int y) { return distance(colour, under(x, y)) > threshold; });
}

// How a text lays out in a font, measured with plain GDI: the advance width and
// line height, and where the ink of the line lies relative to its origin when
// drawn with `extra` pixels of letter spacing.
struct TextLayout {
    int width = 0;  // GetTextExtentPoint32W, spacing 0
    int height = 0; // tmHeight
    Box ink;        // relative to the origin
};

inline TextLayout layoutOf(HFONT font, const std::wstring& text, int extra = 0)
{
    TextLayout out;
    DibCanvas scratch(2000, 200, 0x000000);
    HDC dc = scratch.dc();
    SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    out.width = size.cx;
    out.height = tm.tmHeight;
    SetTextColor(dc, RGB(255, 255, 255));
    SetTextCharacterExtra(dc, extra);
    constexpr int ox = 200, oy = 50;
    TextOutW(dc, ox, oy, text.c_str(), static_cast<int>(text.size()));
    SetTextCharacterExtra(dc, 0);
    Box ink = inkBox(scratch, 0, 0, scratch.width(), scratch.height(),
                     [](std::uint32_t colour, int, int) { return distance(colour, 0) > 48; });
    if (!ink.empty)
        ink = {ink.left - ox, ink.top - oy, ink.right - ox, ink.bottom - oy, false};
    out.ink = ink;
    return out;
}

// The ink box expected for a line drawn with its origin at (x, y).
inline Box placed(const TextLayout& layout, int x, int y)
{
    if (layout.ink.empty)
        return {};
    return {x + layout.ink.left, y + layout.ink.top, x + layout.ink.right, y + layout.ink.bottom, false};
}

inline ::testing::AssertionResult sameBox(const Box& actual, const Box& expected, int tolerance)
{
    if (actual.empty || expected.empty) {
        if (actual.empty == expected.empty)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "ink " << actual << " where " << expected << " was expected";
    }
    if (std::abs(actual.left - expected.left) <= tolerance && std::abs(actual.right - expected.right) <= tolerance &&
        std::abs(actual.top - expected.top) <= tolerance && std::abs(actual.bottom - expected.bottom) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "ink " << actual << " where " << expected << " ± " << tolerance
                                         << " was expected";
}

// The ink pixel farthest from what lies under it: for grey-scale anti-aliased
// text, the text colour itself wherever a stroke covers a whole pixel.
inline std::uint32_t strongestInk(const DibCanvas& c, const Box& box, const ColourAt& under)
{
    c.flush();
    std::uint32_t best = under(box.left, box.top);
    int bestDistance = -1;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x)
            if (int d = distance(c.at(x, y), under(x, y)); d > bestDistance) {
                bestDistance = d;
                best = c.at(x, y);
            }
    return best;
}

// Finds where the block [left, right) × [top, bottom) of `pattern` appears in
// `image` on the same rows, shifted by dx within [minDx, maxDx]; the first such
// dx, or nothing.
inline std::optional<int> findShifted(const DibCanvas& pattern, const Box& block, const DibCanvas& image, int minDx,
                                      int maxDx, int tolerance = 1)
{
    pattern.flush();
    image.flush();
    for (int dx = minDx; dx <= maxDx; ++dx) {
        bool all = true;
        for (int y = block.top; y < block.bottom && all; ++y)
            for (int x = block.left; x < block.right && all; ++x)
                all = distance(pattern.at(x, y), image.at(x + dx, y)) <= tolerance;
        if (all)
            return dx;
    }
    return std::nullopt;
}

} // namespace canvas
