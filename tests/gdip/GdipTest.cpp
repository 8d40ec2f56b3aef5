/*
 * Draws shapes and text through `gfx`, `txt` and `txtTracked` onto in-memory canvases and compares
 * the pixels with figures the test helpers compute. A shape test fills a canvas with `paper`,
 * opens a context on its DC, draws, releases the context and then lets `matchesShape` hold the
 * picture against a model of the same rectangle and clamped radius. A placement test lays out the
 * same string with `layoutOf` and compares the box of the drawn ink with the box that layout
 * should occupy. The remaining tests cover the conversion to UTF-16, the state a call leaves on
 * the DC and the attributes of the fonts. Canvases are new for each test or case, while the font
 * set is built once and shared.
 */
#include "gdip/Gdip.h"

#include "gdip/DibCanvas.h"
#include "platform/Unicode.h"
#include "window/Fonts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace canvas;

namespace {

constexpr std::uint32_t paper = 0x202428; // what lies under every shape

// The model's own radius rule, kept apart from the drawing code so that the two can be compared.
// The result never exceeds half of either side: 46 x 26 with r 100 goes to 23 by the width, then
// to 13 by the height.
int clampedRadius(int w, int h, int r)
{
    // Zero and negative radii both mean square corners.
    if (r < 1)
        return 0;
    // Integer halves round down, so a width of 5 turns r 3 into 2 and leaves one straight pixel
    // between the corners.
    if (w < 2 * r)
        r = w / 2;
    // Tests the radius the width may already have reduced, so the smaller of the two limits wins.
    if (h < 2 * r)
        r = h / 2;
    return r;
}

// A fill colour where it lands on `paper`.
ColourAt onPaper(std::uint32_t fill)
{
    // The alpha in the top byte is resolved here, because the canvas holds the blended result:
    // 0x5A000000 is black at 90/255, which takes the paper's red from 32 to about 21.
    return solid(over(paper, fill));
}

const FontSet& fonts()
{
    // Built at the first call and kept until the program ends, so a handle stays valid while it is
    // selected into a DC, and two calls give the same handle to compare.
    static const FontSet set = makeFonts();
    return set;
}

} // namespace

TEST(GdipShapes, RoundedFiguresFollowTheirClampedRadius)
{
    struct Case {
        const char* name;
        int x, y, w, h, r;
        // The radius the figure should end up with, written by hand; `r` is what the caller passes
        // in.
        int modelRadius;
        std::uint32_t colour;
    } cases[] = {
        {"r 0: plain rectangle", 7, 5, 40, 20, 0, 0, 0xFFD9B44A},
        {"negative r: plain rectangle", 7, 5, 40, 20, -4, 0, 0xFFD9B44A},
        {"one-pixel line", 3, 4, 214, 1, 0, 0, 0xFFFFFFFF},
        {"toggle track 46 x 26 r 13: pill", 10, 8, 46, 26, 13, 13, 0xFF262C3A},
        {"button 380 x 54 r 27: pill", 6, 4, 380, 54, 27, 27, 0xFF232838},
        {"r far above half a side", 10, 8, 46, 26, 100, 13, 0xFFD9B44A},
        {"7 x 6 keeps r 3", 5, 5, 7, 6, 3, 3, 0xFFFFFFFF},
        {"5 x 6 clamps r 3 to 2", 5, 5, 5, 6, 3, 2, 0xFFFFFFFF},
        {"odd height 9 truncates r to 4", 5, 5, 60, 9, 10, 4, 0xFFFFFFFF},
        {"card r 16", 4, 4, 300, 120, 16, 16, 0xFF141821},
        {"progress track r 3", 3, 3, 360, 6, 3, 3, 0xFF232838},
        {"translucent shadow", 4, 6, 120, 54, 27, 27, 0x5A000000},
        {"translucent light", 4, 6, 70, 6, 3, 3, 0x46FFF4CC},
    };
    for (const Case& c : cases) {
        // Checks the helper against the handwritten radius first, since the later tests build
        // their models from the helper alone.
        ASSERT_EQ(clampedRadius(c.w, c.h, c.r), c.modelRadius) << c.name;
        // The 8 spare pixels right and below, with the offset left and above, give `matchesShape`
        // paper around the figure, so paint that spills over the edge is noticed.
        DibCanvas canvas(c.x + c.w + 8, c.y + c.h + 8, paper);
        ASSERT_TRUE(canvas.valid());
        gfx g = newGfx(canvas.dc());
        ASSERT_NE(g.handle(), nullptr);
        // Takes the raw `c.r`, while the model gets `modelRadius`: the drawing call has to do the
        // clamping itself.
        g.fillRound(c.x, c.y, c.w, c.h, c.r, c.colour);
        // The context is released before the pixels are read.
        g.done();
        EXPECT_TRUE(matchesShape(canvas, roundRect(c.x, c.y, c.w, c.h, c.modelRadius), 0, 0, canvas.width(),
                                 canvas.height(), onPaper(c.colour), solid(paper)))
            << c.name;
    }
}

TEST(GdipShapes, PillEndsAreHalfCircles)
{
    // Spelled out for the toggle track: its corner pixels stay empty while the
    // middle of each end is filled right next to the end.
    DibCanvas canvas(60, 40, paper);
    gfx g = newGfx(canvas.dc());
    // Covers x 5 to 50 and y 5 to 30. Radius 13 is half the height, so the end circles are centred
    // on (18, 18) and (38, 18).
    g.fillRound(5, 5, 46, 26, 13, 0xFFFFFFFF);
    g.done();
    canvas.flush();
    // The last two points lie one pixel in from a corner along the diagonal. The middle of (6, 6)
    // is 11.5 away from the centre both ways, about 16.3 in all, so it is still outside radius 13.
    for (auto [x, y] : {std::pair{5, 5}, {50, 5}, {5, 30}, {50, 30}, {6, 6}, {49, 29}})
        EXPECT_TRUE(closeTo(canvas.at(x, y), paper, 1)) << x << "," << y;
    // The middle of (6, 17) is about 11.5 from the left centre, well inside. (18, 5) and (38, 30)
    // touch the top and bottom edges where the straight part meets the arcs.
    for (auto [x, y] : {std::pair{6, 17}, {6, 18}, {49, 17}, {49, 18}, {18, 5}, {38, 30}})
        EXPECT_TRUE(closeTo(canvas.at(x, y), 0xFFFFFF, 1)) << x << "," << y;
}

TEST(GdipShapes, GradientsSpanTheFiguresOwnRectangle)
{
    struct Case {
        const char* name;
        int x, y, w, h, r;
        std::uint32_t colour1, colour2;
        // 0 runs from `colour1` at the left to `colour2` at the right, 1 from top to bottom.
        int mode;
    } cases[] = {
        {"equal colours across", 6, 4, 120, 30, 15, 0xFF3D4657, 0xFF3D4657, 0},
        {"equal colours down", 6, 4, 120, 30, 15, 0xFF3D4657, 0xFF3D4657, 1},
        {"equal translucent colours: the gloss line", 9, 4, 353, 2, 1, 0x3CFFFFFF, 0x3CFFFFFF, 0},
        {"down, away from the origin", 30, 12, 24, 100, 0, 0xFF0000FF, 0xFFFF0000, 1},
        {"across, away from the origin", 40, 6, 200, 10, 0, 0xFF0000FF, 0xFFFF0000, 0},
        {"separator, fading in from transparent", 15, 3, 214, 1, 0, 0x00D9B44A, 0xBED9B44A, 0},
        {"separator, fading out to transparent", 15, 3, 214, 1, 0, 0xBED9B44A, 0x00D9B44A, 0},
        {"card highlight", 20, 3, 592, 1, 0, 0x00FFFFFF, 0x0EFFFFFF, 0},
        {"toggle track on", 4, 4, 46, 26, 13, 0xFFD9B44A, 0xFF9C7A28, 1},
        {"primary button body", 4, 4, 380, 54, 27, 0xFFF2D27C, 0xFFD9B44A, 1},
        {"progress fill of 7 px", 4, 4, 7, 6, 3, 0xFF9C7A28, 0xFFF2D27C, 0},
    };
    for (const Case& c : cases) {
        DibCanvas canvas(c.x + c.w + 8, c.y + c.h + 8, paper);
        gfx g = newGfx(canvas.dc());
        g.fillRoundGrad(c.x, c.y, c.w, c.h, c.r, c.colour1, c.colour2, c.mode);
        g.done();
        // The length the gradient runs over: the figure's width or height, not the canvas's.
        int span = c.mode == 0 ? c.w : c.h;
        // The expected colour at a pixel, taken at the pixel's middle and counted from the
        // figure's own edge. For the 7-pixel progress fill t goes from 0.5 / 7 = 0.07 to 6.5 / 7 =
        // 0.93, so neither end colour is reached exactly. Alpha is interpolated along with the
        // colour, before the blend with the paper.
        auto fillAt = [&](int px, int py) {
            double t = c.mode == 0 ? (px - c.x + 0.5) / span : (py - c.y + 0.5) / span;
            return over(paper, lerp(c.colour1, c.colour2, t));
        };
        // A gradient may sample a pixel anywhere within it: allow one pixel's step.
        int step = 0;
        // Finds the largest change of a channel per pixel, rounded up, alpha included. Blue to red
        // over 100 pixels gives (255 + 99) / 100 = 3 and so a tolerance of 5; the 7-pixel fill
        // changes by up to 88, which gives 13 and a tolerance of 15.
        for (int shift : {24, 16, 8, 0})
            step = std::max(step, (std::abs(chan(c.colour1, shift) - chan(c.colour2, shift)) + span - 1) / span);
        int r = clampedRadius(c.w, c.h, c.r);
        EXPECT_TRUE(matchesShape(canvas, roundRect(c.x, c.y, c.w, c.h, r), 0, 0, canvas.width(), canvas.height(),
                                 fillAt, solid(paper), 2 + step))
            << c.name;
    }

    // The separator's ends, as the header shows them: transparent at the left,
    // 0xBE of the gold at the right.
    DibCanvas canvas(240, 5, paper);
    gfx g = newGfx(canvas.dc());
    g.fillRoundGrad(10, 2, 214, 1, 0, 0x00D9B44A, 0xBED9B44A, 0);
    g.done();
    canvas.flush();
    // At the first pixel t is 0.5 / 214, which makes the alpha less than 1 of 255, so the paper
    // must show through unchanged.
    EXPECT_TRUE(closeTo(canvas.at(10, 2), paper, 1));
    EXPECT_TRUE(closeTo(canvas.at(223, 2), blend(paper, 0xD9B44A, 0xBE), 3));
    // Compares the red channel, which rises from the paper's 0x20 towards 0xD9. The + 1 lets
    // rounding drop a pixel by one level below its left neighbour.
    for (int x = 11; x < 224; ++x)
        EXPECT_GE(chan(canvas.at(x, 2), 16) + 1, chan(canvas.at(x - 1, 2), 16)) << "brightens steadily, x " << x;
}

TEST(GdipShapes, RingsAreBandsWhoseOuterEdgeIsTheFillsEdge)
{
    struct Case {
        const char* name;
        int x, y, w, h, r, t;
    } cases[] = {
        {"card border", 5, 5, 200, 90, 16, 1},
        {"path field border", 5, 5, 110, 44, 10, 1},
        {"toggle track border: pill", 5, 5, 46, 26, 13, 1},
        {"finished button border: pill", 5, 5, 380, 54, 27, 1},
        {"thicker band", 5, 5, 80, 40, 12, 3},
        {"radius clamped before the inset", 5, 5, 20, 30, 15, 1},
    };
    constexpr std::uint32_t ink = 0xFFD9B44A;
    for (const Case& c : cases) {
        // Clamped on the outer rectangle before the inset is taken off: 20 x 30 with r 15 gives
        // 10, and the inner figure is then 18 x 28 with radius 9.
        int rc = clampedRadius(c.w, c.h, c.r);
        Shape outer = roundRect(c.x, c.y, c.w, c.h, rc);
        // Moving each side in by `t` and shortening the radius by `t` keeps the corner centres of
        // both figures together, so the band is equally thick round the bend. For the thicker band
        // this is 74 x 34 at (8, 8) with radius 9.
        Shape inner = roundRect(c.x + c.t, c.y + c.t, c.w - 2 * c.t, c.h - 2 * c.t, rc - c.t);

        DibCanvas ring(c.x + c.w + 8, c.y + c.h + 8, paper);
        DibCanvas filled(ring.width(), ring.height(), paper);
        {
            // No `done()` here: both contexts end with this block, before either canvas is read.
            gfx g = newGfx(ring.dc());
            g.strokeRound(c.x, c.y, c.w, c.h, c.r, c.t, ink);
            gfx f = newGfx(filled.dc());
            f.fillRound(c.x, c.y, c.w, c.h, c.r, ink);
        }
        EXPECT_TRUE(matchesShape(ring, minus(outer, inner), 0, 0, ring.width(), ring.height(), onPaper(ink),
                                 solid(paper)))
            << c.name;

        ring.flush();
        filled.flush();
        // Wherever the inner figure does not reach, the ring and the filled
        // figure are the same picture: the same outer edge, pixel for pixel.
        int differ = 0;
        // Antialiased edge pixels must agree as well, to within a distance of 1. `differ` is
        // counted up only for pixels that disagree and stops the messages after three per case, so
        // one shifted edge does not flood the log.
        for (int y = 0; y < ring.height(); ++y)
            for (int x = 0; x < ring.width(); ++x)
                if (coverage(inner, x, y) == Cover::none && distance(ring.at(x, y), filled.at(x, y)) > 1 &&
                    differ++ < 3)
                    ADD_FAILURE() << c.name << ": (" << x << "," << y << ") ring " << hex(ring.at(x, y))
                                  << ", fill " << hex(filled.at(x, y));
    }
}

TEST(GdipShapes, EllipsesFillTheirRectangle)
{
    // Long flat arcs are flattened more coarsely than the knob's: more slack.
    struct Case {
        const char* name;
        int x, y, w, h;
        std::uint32_t colour;
        // Handed to `matchesShape` after the colour tolerance of 2; it grows with the figure, from
        // 0.75 for the 19-pixel knob to 2.0 for the 640-pixel glow.
        double slack;
    } cases[] = {
        {"knob", 5, 5, 19, 19, 0xFFFFF6DE, 0.75},
        {"knob shadow", 5, 6, 19, 19, 0x46000000, 0.75},
        {"smallest glow ellipse", 3, 3, 120, 43, 0x80D9B44A, 1.5},
        {"largest glow ellipse", 2, 2, 640, 160, 0xFFD9B44A, 2.0},
    };
    for (const Case& c : cases) {
        DibCanvas canvas(c.x + c.w + 6, c.y + c.h + 6, paper);
        gfx g = newGfx(canvas.dc());
        g.fillEllipse(c.x, c.y, c.w, c.h, c.colour);
        g.done();
        EXPECT_TRUE(matchesShape(canvas, ellipse(c.x, c.y, c.w, c.h), 0, 0, canvas.width(), canvas.height(),
                                 onPaper(c.colour), solid(paper), 2, c.slack))
            << c.name;
    }
}

TEST(GdipShapes, ReleasedOrEmptyContextsDrawNothing)
{
    DibCanvas canvas(80, 40, paper);
    gfx g = newGfx(canvas.dc());
    g.done();
    // Releasing twice must do no harm.
    g.done();
    // The four drawing calls on a released context, and the one on a context that never had a DC,
    // must return without touching the canvas.
    g.fillRound(2, 2, 40, 20, 5, 0xFFFFFFFF);
    g.fillRoundGrad(2, 2, 40, 20, 5, 0xFFFFFFFF, 0xFF000000, 1);
    g.strokeRound(2, 2, 40, 20, 5, 1, 0xFFFFFFFF);
    g.fillEllipse(2, 2, 40, 20, 0xFFFFFFFF);
    gfx empty;
    empty.fillRound(2, 2, 40, 20, 5, 0xFFFFFFFF);
    canvas.flush();
    // An exact comparison with no tolerance, ending at the first changed pixel.
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            ASSERT_EQ(canvas.at(x, y), paper) << x << "," << y;
}

TEST(GdipText, OneUnitPerCharacter)
{
    struct Case {
        const char* text;
        std::u16string units;
    } cases[] = {
        {"", u""},
        {"EVERDUSK", u"EVERDUSK"},
        {"\xE2\x9C\x93  \xD0\x93\xD0\x9E\xD0\xA2\xD0\x9E\xD0\x92\xD0\x9E",
         u"\u2713  \u0413\u041E\u0422\u041E\u0412\u041E"},
        {"\xE2\x97\x86", u"\u25C6"},
        {"\xF0\x9F\x98\x80!", std::u16string{char16_t(0xF600), u'!'}}, // beyond the BMP: its low 16 bits
    };
    for (const Case& c : cases) {
        std::u16string got = utf16z(c.text);
        // Compares lengths too, so a terminator counted in `size()` would fail, most plainly for
        // the empty text.
        EXPECT_EQ(got, c.units) << c.text;
        EXPECT_EQ(got.c_str()[got.size()], u'\0');
    }
}

TEST(GdipText, TxtSetsFontAndColourAndLeavesThemSelected)
{
    DibCanvas canvas(300, 60, paper);
    HFONT font = fonts().fontLabel;
    txt(canvas.dc(), "Обзор…", 10, 10, 200, 50, font, 0xD9B44A, fmtMiddleCentre);
    // COLORREF keeps red in the lowest byte, so the 0xD9B44A passed in reads back with its outer
    // bytes swapped.
    EXPECT_EQ(GetTextColor(canvas.dc()), COLORREF{0x004AB4D9});
    EXPECT_EQ(GetCurrentObject(canvas.dc(), OBJ_FONT), font);
    // A second call with another font and colour shows that the state follows the latest call
    // rather than staying with the first.
    txt(canvas.dc(), "x", 10, 10, 200, 50, fonts().fontSmall, 0x8A90A0, fmtTopLeft);
    EXPECT_EQ(GetTextColor(canvas.dc()), COLORREF{0x00A0908A});
    EXPECT_EQ(GetCurrentObject(canvas.dc(), OBJ_FONT), fonts().fontSmall);
}

TEST(GdipText, TxtPlacesTheLineByItsFormat)
{
    // (left, top, right, bottom) = (20, 10, 320, 60): 300 wide, 50 high.
    struct Case {
        const char* name;
        const char* text;
        // The same text as `text`, in the form `layoutOf` takes. The two must be changed together,
        // or the model measures a different string.
        const wchar_t* wide;
        unsigned format;
        bool centreAcross, centreDown;
    } cases[] = {
        {"top left", "Grimsail", L"Grimsail", fmtTopLeft, false, false},
        {"top centre", "Grimsail", L"Grimsail", fmtTopCentre, true, false},
        {"middle left", "Укажите MTGrimsail.exe", L"Укажите MTGrimsail.exe", fmtMiddleLeft, false, true},
        {"middle centre", "ПОДОЖДИТЕ…", L"ПОДОЖДИТЕ…", fmtMiddleCentre, true, true},
        {"a path that fits", "C:\\Games\\MTGrimsail.exe", L"C:\\Games\\MTGrimsail.exe", fmtPath, false, true},
        {"a status that fits", "Готово", L"Готово", fmtStatus, true, false},
        {"ampersand kept with no-prefix", "Игры & моды", L"Игры & моды", fmtMiddleLeft | fmtNoPrefix, false,
         true},
    };
    HFONT font = fonts().fontBody;
    for (const Case& c : cases) {
        DibCanvas canvas(340, 80, paper);
        // The four numbers are edges, not a size as in the shape calls: 320 and 60 are the right
        // and the bottom.
        txt(canvas.dc(), c.text, 20, 10, 320, 60, font, 0xFFFFFF, c.format);
        TextLayout layout = layoutOf(font, c.wide);
        int x = c.centreAcross ? 20 + (300 - layout.width) / 2 : 20;
        int y = c.centreDown ? 10 + (50 - layout.height) / 2 : 10;
        // Searches the whole canvas, so ink outside the text rectangle widens the box and fails
        // the case.
        Box ink = inkBox(canvas, 0, 0, canvas.width(), canvas.height(), solid(paper));
        EXPECT_TRUE(sameBox(ink, placed(layout, x, y), 1)) << c.name;
    }
}

TEST(GdipText, TxtWithANulDrawsNothing)
{
    DibCanvas canvas(200, 40, paper);
    // The explicit length keeps the NUL and what follows it in the view; built from the bare
    // literal it would end after "ab". Not even the part before the NUL may appear.
    txt(canvas.dc(), std::string_view("ab\0cd", 5), 0, 0, 200, 40, fonts().fontBody, 0xFFFFFF, fmtTopLeft);
    EXPECT_TRUE(inkBox(canvas, 0, 0, 200, 40, solid(paper), 0).empty);
}

TEST(GdipText, TrackedTextIsCentredWithSpacingBetweenLettersOnly)
{
    struct Case {
        const char* text;
        const wchar_t* wide;
        HFONT font;
        int s;
    } cases[] = {
        {"MARROWTIDE", L"MARROWTIDE", fonts().fontKicker, 0},
        {"MARROWTIDE", L"MARROWTIDE", fonts().fontKicker, 7},
        {"EVERDUSK", L"EVERDUSK", fonts().fontLogo, 12},
        {"✓  ГОТОВО", L"✓  ГОТОВО", fonts().fontButton, 1},
        {"✓  ГОТОВО", L"✓  ГОТОВО", fonts().fontButton, 9},
        {"УСТАНОВИТЬ РУСИФИКАЦИЮ", L"УСТАНОВИТЬ РУСИФИКАЦИЮ", fonts().fontButton, 1},
    };
    // `cx` is the middle of the line, `y` its top.
    constexpr int cx = 300, y = 20;
    for (const Case& c : cases) {
        DibCanvas canvas(600, 70, paper);
        txtTracked(canvas.dc(), c.text, cx, y, c.font, 0xEDEFF4, c.s);
        // Character spacing is a setting of the DC, so it has to be back at 0 or the next text
        // drawn there would be spread out too.
        EXPECT_EQ(GetTextCharacterExtra(canvas.dc()), 0) << c.text;
        EXPECT_EQ(GetTextColor(canvas.dc()), bgr(0xEDEFF4));
        // Counted on the wide string, because the UTF-8 one has several bytes per Cyrillic letter.
        // The two spaces count as well: "✓  ГОТОВО" is 9 characters.
        int n = static_cast<int>(std::wstring(c.wide).size());
        TextLayout layout = layoutOf(c.font, c.wide, c.s);
        // n letters have n - 1 gaps. With spacing 9 the 9 characters of "✓  ГОТОВО" gain 72
        // pixels, not 81; counting a gap after the last letter would shift the line left by half a
        // gap.
        int spaced = (n - 1) * c.s + layout.width;
        Box ink = inkBox(canvas, 0, 0, canvas.width(), canvas.height(), solid(paper));
        EXPECT_TRUE(sameBox(ink, placed(layout, cx - spaced / 2, y), 1)) << c.text << " spacing " << c.s;
    }

    // Ten letters at spacing 7: 63 pixels wider than unspaced, the same centre.
    DibCanvas plain(600, 70, paper), spaced(600, 70, paper);
    txtTracked(plain.dc(), "MARROWTIDE", cx, y, fonts().fontKicker, 0xD9B44A, 0);
    txtTracked(spaced.dc(), "MARROWTIDE", cx, y, fonts().fontKicker, 0xD9B44A, 7);
    Box a = inkBox(plain, 0, 0, 600, 70, solid(paper));
    Box b = inkBox(spaced, 0, 0, 600, 70, solid(paper));
    EXPECT_EQ(b.width() - a.width(), 63);
    // The sum of the two edges is twice the centre, so a difference of 2 allows the centre to move
    // by one pixel.
    EXPECT_LE(std::abs((b.left + b.right) - (a.left + a.right)), 2) << a << " vs " << b;
}

TEST(GdipText, TheSevenFonts)
{
    struct Case {
        const char* name;
        HFONT font;
        int height, weight;
        const wchar_t* face;
    } cases[] = {
        {"title", fonts().fontTitle, 54, 300, L"Segoe UI Light"},
        {"kicker", fonts().fontKicker, 14, 600, L"Segoe UI Semibold"},
        {"body", fonts().fontBody, 17, 400, L"Segoe UI"},
        {"label", fonts().fontLabel, 17, 600, L"Segoe UI Semibold"},
        {"button", fonts().fontButton, 18, 600, L"Segoe UI Semibold"},
        {"small", fonts().fontSmall, 13, 400, L"Segoe UI"},
        {"logo", fonts().fontLogo, 20, 600, L"Segoe UI Semibold"},
    };
    for (const Case& c : cases) {
        LOGFONTW lf{};
        // For a font GetObjectW gives back the attributes it was created with, so the face name
        // can be checked even where that face is not installed. The return value is the number of
        // bytes stored.
        ASSERT_EQ(GetObjectW(c.font, sizeof lf, &lf), int{sizeof lf}) << c.name;
        // Positive heights ask for the height of the character cell; a negative one would ask for
        // the height of the letters and give a different size.
        EXPECT_EQ(lf.lfHeight, c.height) << c.name;
        EXPECT_EQ(lf.lfWidth, 0) << c.name;
        EXPECT_EQ(lf.lfEscapement, 0) << c.name;
        EXPECT_EQ(lf.lfWeight, c.weight) << c.name;
        EXPECT_EQ(lf.lfItalic | lf.lfUnderline | lf.lfStrikeOut, 0) << c.name;
        EXPECT_EQ(lf.lfCharSet, RUSSIAN_CHARSET) << c.name;
        EXPECT_EQ(lf.lfOutPrecision, OUT_DEFAULT_PRECIS) << c.name;
        EXPECT_EQ(lf.lfClipPrecision, CLIP_DEFAULT_PRECIS) << c.name;
        EXPECT_EQ(lf.lfQuality, CLEARTYPE_QUALITY) << c.name;
        EXPECT_EQ(lf.lfPitchAndFamily, DEFAULT_PITCH | FF_DONTCARE) << c.name;
        EXPECT_STREQ(lf.lfFaceName, c.face) << c.name;
    }
}
