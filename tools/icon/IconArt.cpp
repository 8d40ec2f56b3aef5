#include "icon/IconArt.h"

#include "window/Palette.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The window's palette.
using namespace palette;

struct Colour {
    double r = 0, g = 0, b = 0, a = 0;  // premultiplied by a
};

Colour opaque(std::uint32_t rgb)
{
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 1.0};
}

Colour scaled(Colour c, double k)
{
    return {c.r * k, c.g * k, c.b * k, c.a * k};
}

Colour mix(Colour from, Colour to, double t)
{
    return {from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t,
            from.a + (to.a - from.a) * t};
}

Colour plus(Colour a, Colour b)
{
    return {a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a};
}

Colour over(Colour top, Colour below)
{
    double keep = 1.0 - top.a;
    return {top.r + below.r * keep, top.g + below.g * keep, top.b + below.b * keep, top.a + below.a * keep};
}

// Everything in pixels of the image being drawn, origin at the top left corner.
struct Layout {
    double inset;   // the rounded square spans inset .. size - inset
    double radius;  // its corner radius
    double border;  // width of its border line, 0 for none
    // The letter: a stem and a bowl whose right side is a half circle.
    double stemX, stemW;
    double top, bottom;
    double bowlBottom;  // lower edge of the bowl's lower bar
    double bowlRight;   // rightmost point of the bowl
    double barW;        // thickness of the bowl's two bars
    double curveW;      // thickness of the bowl's curve at its right end
    // Sound waves: arcs around the bowl's centre, right of the bowl.
    int waves;
    double waveW, waveGap, waveAngle;
    // How much of the gold gradient the letter spans: small sizes keep to the
    // bright half so that the strokes stand out against the dark square.
    double gradientEnd;
    double glow;    // strength of the soft gold light behind the letter
    double shadow;  // drop of the letter's shadow, 0 for none
    // 0: the bowl's right side is a half circle around an oval counter. Above 0:
    // it is a straight stroke with corners of this radius around a square
    // counter, which stays crisp where a curve would be a column of half-tones.
    double bowlCorner = 0;
};

constexpr double degrees = std::numbers::pi / 180.0;

// Small sizes are placed by hand: stems and bars on whole pixels, two-pixel
// strokes at 16, no waves where they would blur into the border.
Layout handPlaced(int size)
{
    if (size == 16)
        return {0, 3, 1, 4, 2, 3, 13, 9, 12, 2, 2, 0, 0, 0, 0, 0.55, 0, 0, 1.5};
    if (size == 32)
        return {0, 6, 1, 7, 4, 6, 26, 18, 19, 3, 4, 1, 3, 2, 45 * degrees, 0.75, 0, 0};
    return {0, 9, 1, 9, 5, 9, 39, 27, 27, 4, 5, 2, 3, 3, 42 * degrees, 0.85, 0, 0};
}

// The 256-pixel drawing, scaled with its straight edges rounded to whole pixels.
// The soft light behind the letter only reads as light from 128 pixels up; below
// that it muddies the dark square.
Layout scaledFromLargest(int size)
{
    double s = size / 256.0;
    auto px = [s](double v) { return std::round(v * s); };
    return {px(8),   px(48),  std::max(1.0, px(3)), px(46), px(30), px(56),           px(200), px(140),
            px(142), px(24),  30 * s,               2,      17 * s, 17 * s,           40 * degrees,
            1.0,     size >= 128 ? 0.12 : 0.0, std::max(1.0, 4 * s)};
}

Layout layoutFor(int size)
{
    return size == 16 || size == 32 || size == 48 ? handPlaced(size) : scaledFromLargest(size);
}

bool inRoundedSquare(double x, double y, double lo, double hi, double r)
{
    double dx = std::max({lo + r - x, x - (hi - r), 0.0});
    double dy = std::max({lo + r - y, y - (hi - r), 0.0});
    if (x < lo || x >= hi || y < lo || y >= hi)
        return false;
    return dx * dx + dy * dy <= r * r;
}

struct Glyph {
    const Layout& l;
    double radius, cx, cy;

    explicit Glyph(const Layout& layout)
        : l(layout), radius((layout.bowlBottom - layout.top) / 2), cx(layout.bowlRight - radius),
          cy(layout.top + radius)
    {
    }

    bool inLetter(double x, double y) const
    {
        if (x >= l.stemX && x < l.stemX + l.stemW && y >= l.top && y < l.bottom)
            return true;
        if (y < l.top || y >= l.bowlBottom || x < l.stemX)
            return false;
        if (l.bowlCorner > 0)
            return inSquareBowl(x, y);
        double dx = x - cx, dy = y - cy;
        bool outer = x <= cx || dx * dx + dy * dy <= radius * radius;
        if (!outer)
            return false;
        bool innerRows = y >= l.top + l.barW && y < l.bowlBottom - l.barW;
        if (!innerRows || x < l.stemX + l.stemW)
            return true;
        if (x <= cx)
            return false;
        double rx = radius - l.curveW, ry = radius - l.barW;
        return (dx * dx) / (rx * rx) + (dy * dy) / (ry * ry) > 1.0;
    }

    bool inSquareBowl(double x, double y) const
    {
        double c = l.bowlCorner;
        if (x >= l.bowlRight)
            return false;
        double dx = std::max(0.0, x - (l.bowlRight - c));
        double dy = std::max({l.top + c - y, y - (l.bowlBottom - c), 0.0});
        if (dx * dx + dy * dy > c * c)
            return false;
        bool counter = x >= l.stemX + l.stemW && x < l.bowlRight - l.curveW && y >= l.top + l.barW &&
                       y < l.bowlBottom - l.barW;
        return !counter;
    }

    bool inWave(double x, double y) const
    {
        double dx = x - cx, dy = y - cy;
        double d = std::hypot(dx, dy);
        double half = l.waveW / 2;
        for (int k = 0; k < l.waves; ++k) {
            double r = radius + l.waveGap + half + k * (l.waveW + l.waveGap);
            if (std::abs(d - r) <= half && dx > 0 && std::abs(std::atan2(dy, dx)) <= l.waveAngle)
                return true;
            // round ends
            double ex = cx + r * std::cos(l.waveAngle), ey = r * std::sin(l.waveAngle);
            double ux = x - ex, uy1 = y - (cy - ey), uy2 = y - (cy + ey);
            if (ux * ux + uy1 * uy1 <= half * half || ux * ux + uy2 * uy2 <= half * half)
                return true;
        }
        return false;
    }

    bool contains(double x, double y) const { return inLetter(x, y) || inWave(x, y); }
};

Colour goldAt(const Layout& l, double y)
{
    double t = std::clamp((y - l.top) / (l.bottom - l.top), 0.0, 1.0) * l.gradientEnd;
    struct Stop {
        double at;
        std::uint32_t rgb;
    };
    constexpr Stop stops[] = {{0.0, pale}, {0.3, lightGold}, {0.65, gold}, {1.0, darkGold}};
    for (std::size_t i = 1; i < std::size(stops); ++i) {
        if (t <= stops[i].at) {
            double u = (t - stops[i - 1].at) / (stops[i].at - stops[i - 1].at);
            return mix(opaque(stops[i - 1].rgb), opaque(stops[i].rgb), u);
        }
    }
    return opaque(darkGold);
}

// Samples per pixel along each axis: exact enough coverage for the small sizes,
// cheap enough for the large ones.
int samplesFor(int size)
{
    return size <= 64 ? 16 : size <= 128 ? 8 : 5;
}

struct Coverage {
    std::vector<double> square, border, glyph;
};

Coverage measure(int size, const Layout& l)
{
    Glyph glyph(l);
    int n = samplesFor(size);
    double lo = l.inset, hi = size - l.inset;
    double innerLo = lo + l.border, innerHi = hi - l.border, innerR = std::max(0.0, l.radius - l.border);
    std::size_t count = static_cast<std::size_t>(size) * size;
    Coverage c{std::vector<double>(count), std::vector<double>(count), std::vector<double>(count)};
    double weight = 1.0 / (n * n);
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            int inSquare = 0, inBorder = 0, inGlyph = 0;
            for (int sy = 0; sy < n; ++sy) {
                double y = py + (sy + 0.5) / n;
                for (int sx = 0; sx < n; ++sx) {
                    double x = px + (sx + 0.5) / n;
                    if (!inRoundedSquare(x, y, lo, hi, l.radius))
                        continue;
                    ++inSquare;
                    if (l.border > 0 && !inRoundedSquare(x, y, innerLo, innerHi, innerR))
                        ++inBorder;
                    else if (glyph.contains(x, y))
                        ++inGlyph;
                }
            }
            std::size_t i = static_cast<std::size_t>(py) * size + px;
            c.square[i] = inSquare * weight;
            c.border[i] = inBorder * weight;
            c.glyph[i] = inGlyph * weight;
        }
    }
    return c;
}

// Three box blurs approximate a Gaussian; edges clamp.
std::vector<double> blurred(const std::vector<double>& src, int size, int radius)
{
    std::vector<double> a = src, b(src.size());
    auto pass = [&](const std::vector<double>& in, std::vector<double>& out, bool horizontal) {
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                double sum = 0;
                for (int k = -radius; k <= radius; ++k) {
                    int xx = horizontal ? std::clamp(x + k, 0, size - 1) : x;
                    int yy = horizontal ? y : std::clamp(y + k, 0, size - 1);
                    sum += in[static_cast<std::size_t>(yy) * size + xx];
                }
                out[static_cast<std::size_t>(y) * size + x] = sum / (2 * radius + 1);
            }
        }
    };
    for (int i = 0; i < 3; ++i) {
        pass(a, b, true);
        pass(b, a, false);
    }
    return a;
}

std::uint8_t byteOf(double v)
{
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

}  // namespace

Image renderIcon(int size)
{
    Layout l = layoutFor(size);
    Glyph glyph(l);
    Coverage c = measure(size, l);
    std::vector<double> shadow;
    if (l.shadow > 0)
        shadow = blurred(c.glyph, size, std::max(1, size / 64));

    // The soft light sits behind the bowl, where the eye lands first.
    double glowX = glyph.cx - glyph.radius * 0.4, glowY = glyph.cy + glyph.radius * 0.6;
    double glowR = size * 0.42;

    Image image{size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4)};
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            std::size_t i = static_cast<std::size_t>(py) * size + px;
            double x = px + 0.5, y = py + 0.5;
            double t = std::clamp((y - l.inset) / (size - 2 * l.inset), 0.0, 1.0);
            Colour pixel = mix(opaque(backgroundTop), opaque(backgroundBottom), t);
            if (l.glow > 0) {
                double d2 = ((x - glowX) * (x - glowX) + (y - glowY) * (y - glowY)) / (glowR * glowR);
                pixel = over(scaled(opaque(gold), l.glow * std::exp(-2.5 * d2)), pixel);
            }
            if (!shadow.empty()) {
                int sy = std::clamp(py - static_cast<int>(l.shadow), 0, size - 1);
                double s = shadow[static_cast<std::size_t>(sy) * size + px];
                pixel = over(Colour{0, 0, 0, 0.55 * s}, pixel);
            }
            // The three coverages come from disjoint samples, so they add up.
            pixel = scaled(pixel, std::max(0.0, c.square[i] - c.border[i] - c.glyph[i]));
            pixel = plus(pixel, scaled(opaque(palette::border), c.border[i]));
            pixel = plus(pixel, scaled(goldAt(l, y), c.glyph[i]));

            std::uint8_t* out = &image.rgba[i * 4];
            if (pixel.a > 0) {
                out[0] = byteOf(pixel.r / pixel.a);
                out[1] = byteOf(pixel.g / pixel.a);
                out[2] = byteOf(pixel.b / pixel.a);
            }
            out[3] = byteOf(pixel.a);
        }
    }
    return image;
}
