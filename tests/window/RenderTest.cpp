/*
 * Renders the installer window into memory bitmaps from hand-made WindowSnapshots and compares the
 * pixels with expected colours, shapes and text positions. A test fills in a snapshot, render()
 * passes it to renderFrame and hands back the canvas and, on request, the hit zones. Expected
 * colours are composed from the same layers the picture has: gradient, glow, card, overlays. A
 * text is checked by finding the box of its ink and comparing it with a separate layout
 * measurement placed by the painter's rectangle. One font set serves all tests, and the last two
 * tests watch GDI objects and heap bytes over many frames.
 */
#include "window/Frame.h"

#include "gdip/DibCanvas.h"

#include <gtest/gtest.h>

#include <winternl.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace canvas;

namespace {

constexpr int W = clientWidth;
constexpr int H = clientHeight;
constexpr std::uint32_t unpainted = 0xFF00FF; // no part of the picture is magenta
// Expected colours are written 0xRRGGBB without alpha, the form the canvas pixels are compared in.
// Values given to lerp carry an alpha byte instead, so their results are masked with 0xFFFFFF.
constexpr std::uint32_t cardBody = 0x141821;
constexpr std::uint32_t fieldFill = 0x0D0F15;

// Built on first use and shared by every test. The resource tests therefore draw some frames
// before taking their baseline, or the fonts created here would be counted as growth.
const FontSet& fonts()
{
    static const FontSet set = makeFonts();
    return set;
}

std::wstring wide(std::string_view text)
{
    // The length is passed explicitly, so no terminator is counted or stored. That matters for
    // spaced text, whose width depends on the character count: "ПУТЬ К ИГРЕ" is 20 bytes of UTF-8
    // and must come out as exactly 11 characters.
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// One frame of the window, rendered the way a paint renders it, into a canvas
// of the client's size. `zones` starts with a stale entry, which must not survive.
std::unique_ptr<DibCanvas> render(const WindowSnapshot& state, zoneList* zonesOut = nullptr)
{
    // The canvas starts in a colour the picture does not use, so a pixel that the frame skips can
    // be recognised afterwards.
    auto canvas = std::make_unique<DibCanvas>(W, H, unpainted);
    zoneList zones = {{zonePrimary, {1, 2, 3, 4}}};
    renderFrame(canvas->dc(), W, H, state, fonts(), zones);
    // Must come before any pixel is read, because GDI may still hold drawing back in its batch
    // while the bitmap's memory is looked at.
    canvas->flush();
    if (zonesOut)
        *zonesOut = zones;
    return canvas;
}

// The window's vertical background gradient at row y.
std::uint32_t backdrop(int y)
{
    // Samples the gradient at the middle of the row, hence the half, so the first and last rows
    // come close to the two end colours without reaching them.
    return lerp(0xFF0A0C12, 0xFF141922, (y + 0.5) / H) & 0xFFFFFF;
}

// Presents the gradient as a colour-by-position function, the form in which the ink helpers take
// whatever lies under a text. The x is ignored because the gradient runs only downwards.
ColourAt backdropAt()
{
    return [](int, int y) { return backdrop(y); };
}

// Ink of a text drawn in `colour`: a pixel that has moved from what lies under
// it by the same share of the way that the layout measurement counts as ink.
Box inkOf(const DibCanvas& c, int left, int top, int right, int bottom, const ColourAt& under, std::uint32_t colour)
{
    return inkBox(c, left, top, right, bottom, [&](std::uint32_t got, int x, int y) {
        // The ratio 48/255 is cross-multiplied to stay in whole numbers. If text and ground are
        // 200 apart, a pixel counts from a distance of 38, since 38 × 255 = 9690 exceeds 48 × 200
        // = 9600, while 37 gives only 9435.
        return distance(got, under(x, y)) * 255 > 48 * distance(colour, under(x, y));
    });
}

// Where a line of `txt` starts for the formats the painters use.
struct Placement {
    int x, y;
};
// Mirrors the painter's alignment for one line of text: each axis is either centred or starts at
// the rectangle's edge. In the browse button, 554 to 664, a text 50 wide starts at 554 + 60 / 2 =
// 584. Halves are cut to whole pixels, part of why boxes are compared with a tolerance of 1.
Placement placeIn(const TextLayout& layout, int left, int top, int right, int bottom, bool centreAcross,
                  bool centreDown)
{
    return {centreAcross ? left + (right - left - layout.width) / 2 : left,
            centreDown ? top + (bottom - top - layout.height) / 2 : top};
}

// Where a line of `txtTracked` starts.
Placement placeTracked(const TextLayout& layout, const std::wstring& text, int cx, int y, int s)
{
    // There is one gap fewer than there are characters. The ten letters of "MARROWTIDE" at spacing
    // 7 add 63 pixels, and half of the sum is taken off the centre to find the start.
    int spaced = (static_cast<int>(text.size()) - 1) * s + layout.width;
    return {cx - spaced / 2, y};
}

// The backdrop under as many layers of the glow as cover the pixel; for probes
// on the glow's axes, where its outlines run straight across or down.
std::uint32_t glowAt(int x, int y)
{
    std::uint32_t c = backdrop(y);
    // The fourteen ellipses share the centre (380,95) and shrink by 40 across and 9 down, so the
    // glow thickens towards the middle. At (380,26) the first three, with tops at 15, 20 and 24,
    // cover the pixel and the fourth, starting at 29, does not: three layers.
    for (int i = 0; i < 14; ++i) {
        int w = 640 - 40 * i, h = 160 - 9 * i;
        Cover cover = coverage(ellipse(380 - w / 2, 95 - h / 2, w, h), x, y, 0.75);
        // A probe on an outline would be partly covered and have no exact expected colour, so
        // moving a probe to such a place fails here by name.
        EXPECT_NE(cover, Cover::part) << "probe (" << x << "," << y << ") lies on the edge of glow ellipse " << i;
        if (cover == Cover::full)
            c = over(c, 0x03D9B44A);
    }
    return c;
}

// Counts exact mismatches, with no tolerance. The right column and the bottom row are not
// included, and both canvases must cover the area asked for.
int countDifferences(const DibCanvas& a, const DibCanvas& b, int left, int top, int right, int bottom)
{
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            n += a.at(x, y) != b.at(x, y) ? 1 : 0;
    return n;
}

// The box of every pixel where two frames differ.
Box differences(const DibCanvas& a, const DibCanvas& b)
{
    // Uses the ink search with "differs from b" as its test, so equal frames give an empty box and
    // otherwise the box bounds all that changed.
    return inkBox(a, 0, 0, W, H, [&](std::uint32_t colour, int x, int y) { return colour != b.at(x, y); });
}

// Edges may touch. Where a change is required, the tests check for an empty box separately,
// because this tells only that nothing lies outside.
bool inside(const Box& box, int left, int top, int right, int bottom)
{
    return box.left >= left && box.top >= top && box.right <= right && box.bottom <= bottom;
}

} // namespace

// ---- the frame as a whole ---------------------------------------------------------

TEST(RenderScreen, EveryPixelIsPaintedOverTheFadingBackdrop)
{
    // Both cards are drawn with a status line and a half-filled bar, so the unpainted check covers
    // frames with as many parts showing as each card can have here.
    for (bool restore : {false, true}) {
        WindowSnapshot state;
        state.uninstallMode = restore;
        state.statusText = "Готово";
        state.progress = 45;
        auto frame = render(state);
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x)
                ASSERT_NE(frame->at(x, y), unpainted) << x << "," << y;
            // The side columns hold nothing but the backdrop.
            EXPECT_TRUE(closeTo(frame->at(10, y), backdrop(y), 2)) << "row " << y;
            EXPECT_TRUE(closeTo(frame->at(W - 10, y), backdrop(y), 2)) << "row " << y;
        }
    }
}

// Draws the same state twice, once directly onto a canvas and once through renderFrame, and
// demands identical pixels. Whatever renderFrame does on the way to the target must not alter the
// picture.
TEST(RenderScreen, AFrameIsTheScreenCopiedWhole)
{
    WindowSnapshot state;
    state.exePath = "C:\\Games\\MTGrimsail.exe";
    state.busy = true;
    state.progress = 45;
    state.tick = 20;
    state.statusText = "Распаковка…";
    DibCanvas direct(W, H, unpainted);
    zoneList zones;
    {
        // The graphics object lives only inside this block, since GDI+ may keep drawing back until
        // it is released. It has to be gone before the flush and the comparison.
        gfx g = newGfx(direct.dc());
        PaintContext ctx{state, fonts(), zones};
        drawScreen(g, direct.dc(), W, H, ctx);
    }
    direct.flush();
    // Every text after the caption and after each tracked line sees spacing 0.
    EXPECT_EQ(GetTextCharacterExtra(direct.dc()), 0);
    EXPECT_EQ(countDifferences(direct, *render(state), 0, 0, W, H), 0);
    // The install card while busy still reports all four clickable controls; being busy does not
    // remove the primary button's zone.
    EXPECT_EQ(zones.size(), 4u);
}

TEST(RenderScreen, FrameGlowAndSeparatorColours)
{
    auto frame = render(WindowSnapshot{});
    // Each expected colour is what lies underneath with the layer's ARGB value laid over it, so an
    // alpha of 0x5A for the shadow can be read off the table. Tolerances are mostly wider where
    // several translucent layers add their rounding.
    struct Probe {
        const char* name;
        int x, y;
        std::uint32_t expected;
        int tolerance;
    } probes[] = {
        {"no glow beside the header", 30, 95, backdrop(95), 2},
        {"one glow layer at the top", 380, 17, glowAt(380, 17), 2},
        {"three glow layers", 380, 26, glowAt(380, 26), 3},
        {"four glow layers above the kicker", 380, 31, glowAt(380, 31), 4},
        {"two glow layers left of the title", 90, 95, glowAt(90, 95), 3},
        {"left separator, transparent end", 150, 189, backdrop(189), 2},
        {"left separator, bright end", 363, 189, over(backdrop(189), 0xBDD9B44A), 3},
        {"right separator, bright end", 396, 189, over(backdrop(189), 0xBDD9B44A), 3},
        {"right separator, transparent end", 609, 189, backdrop(189), 2},
        {"outside the separator", 146, 189, backdrop(189), 2},
        {"gap left of the diamond's box", 366, 189, backdrop(189), 2},
        {"card border, top", 380, 208, 0x272E3C, 2},
        {"card border, left", 64, 350, 0x272E3C, 2},
        {"card border, bottom", 380, 499, 0x272E3C, 2},
        {"card body", 80, 480, cardBody, 1},
        {"card highlight, left end", 85, 209, cardBody, 2},
        {"card highlight, right end", 675, 209, over(cardBody, 0x0EFFFFFF), 2},
        {"card shadow, right", 698, 350, over(backdrop(350), 0x5A000000), 2},
        {"card shadow, below", 380, 503, over(backdrop(503), 0x5A000000), 2},
        {"beyond the shadow", 702, 350, backdrop(350), 2},
    };
    // Probes on the two separators mirror each other about the middle: 150 pairs with 609 and 363
    // with 396, each pair adding up to 759. The shadow probes sit just past the card's edge, and
    // the one at 702 shows where it has ended.
    for (const Probe& p : probes)
        EXPECT_TRUE(closeTo(frame->at(p.x, p.y), p.expected, p.tolerance)) << p.name;
}

TEST(RenderScreen, HeaderCardAndFooterTexts)
{
    auto body = [](int, int) { return cardBody; };
    // The rectangle is where the painter aligns the text, while `search` is the area scanned for
    // its ink. That area has to leave out every other text and edge, or foreign pixels would
    // stretch the box that is found.
    struct Case {
        const char* name;
        bool restore;
        const char* text;
        HFONT font;
        std::uint32_t colour;
        int left, top, right, bottom; // txt's rectangle; for tracked text left is the centre
        int spacing;
        bool tracked, centreAcross;
        ColourAt under;
        Box search;
    } cases[] = {
        {"kicker", false, "MARROWTIDE", fonts().fontKicker, 0xD9B44A, 380, 36, 0, 0, 7, true, false, backdropAt(),
         {0, 30, W, 50, false}},
        {"title", false, "Grimsail", fonts().fontTitle, 0xECEEF2, 0, 50, W, 114, 0, false, true, backdropAt(),
         {0, 50, W, 118, false}},
        {"install subtitle", false, "Полная русская озвучка  ·  Русификатор 4.0", fonts().fontBody, 0x8A90A0, 0,
         152, W, 176, 0, false, true, backdropAt(), {0, 148, W, 181, false}},
        {"restore subtitle", true, "Удаление русификации  ·  восстановление оригинала", fonts().fontBody,
         0x8A90A0, 0, 152, W, 176, 0, false, true, backdropAt(), {0, 148, W, 181, false}},
        {"footer, first line", false, "Озвучено 13 780 реплик  ·  голоса актёров 2013  ·  нейродубляж",
         fonts().fontSmall, 0x565C68, 0, 566, W, 586, 0, false, true, backdropAt(), {0, 562, W, 588, false}},
        {"footer, second line", true, "Сделано в России  ·  by q7tarn  ·  версия 4.0", fonts().fontSmall, 0x3E434E,
         0, 590, W, 610, 0, false, true, backdropAt(), {0, 588, W, H, false}},
        {"restore card, first line", true, "Будет восстановлен английский оригинал игры.", fonts().fontBody,
         0xECEEF2, 64, 272, 696, 300, 0, false, true, body, {70, 268, 690, 302, false}},
        {"restore card, second line", true, "Резервная копия и сам анинсталлер будут удалены.", fonts().fontBody,
         0x8A90A0, 64, 304, 696, 330, 0, false, true, body, {70, 302, 690, 334, false}},
        {"install card caption, spaced by 2", false, "ПУТЬ К ИГРЕ", fonts().fontSmall, 0xD9B44A, 96, 230, 664, 248,
         2, false, false, body, {70, 222, 690, 252, false}},
    };
    for (const Case& c : cases) {
        WindowSnapshot state;
        state.uninstallMode = c.restore;
        auto frame = render(state);
        std::wstring text = wide(c.text);
        TextLayout layout = layoutOf(c.font, text, c.spacing);
        // Spaced lines are positioned by their centre and plain ones by their rectangle. None of
        // these texts is centred downwards, so each starts at its rectangle's top.
        Placement at = c.tracked ? placeTracked(layout, text, c.left, c.top, c.spacing)
                                 : placeIn(layout, c.left, c.top, c.right, c.bottom, c.centreAcross, false);
        Box ink = inkOf(*frame, c.search.left, c.search.top, c.search.right, c.search.bottom, c.under, c.colour);
        EXPECT_TRUE(sameBox(ink, placed(layout, at.x, at.y), 1)) << c.name;
        // Without ink there is no pixel to take a colour from, and the box comparison above has
        // already reported the failure.
        if (!ink.empty) {
            // Smoothed edges are blends of text and ground, so only the pixel that moved furthest
            // from the ground can be expected to come near the text's colour.
            EXPECT_TRUE(closeTo(strongestInk(*frame, ink, c.under), c.colour, 10)) << c.name;
        }
    }
}

// ---- the logo ------------------------------------------------------------------------

namespace {

// The logo is drawn alone on one flat colour, so that any other colour on the canvas belongs to
// it.
constexpr std::uint32_t logoPaper = 0x101318;

std::unique_ptr<DibCanvas> logoAt(std::uint32_t tick)
{
    auto c = std::make_unique<DibCanvas>(W, 170, logoPaper);
    drawEverdusk(c->dc(), W, 120, tick, fonts().fontLogo);
    c->flush();
    return c;
}

// Returns a whole row as one value that can be compared and used as a map key, which the vote over
// the glitch ticks relies on.
std::vector<std::uint32_t> row(const DibCanvas& c, int y)
{
    std::vector<std::uint32_t> out(static_cast<std::size_t>(c.width()));
    for (int x = 0; x < c.width(); ++x)
        out[static_cast<std::size_t>(x)] = c.at(x, y);
    return out;
}

// Looks only at columns 200 to 559 from row 100 down, where the logo lies. The canvas must
// therefore be at least 560 wide.
int countNear(const DibCanvas& c, std::uint32_t colour, int tolerance)
{
    int n = 0;
    for (int y = 100; y < c.height(); ++y)
        for (int x = 200; x < 560; ++x)
            n += distance(c.at(x, y), colour) <= tolerance ? 1 : 0;
    return n;
}

} // namespace

TEST(RenderLogo, CleanOutsideTheGlitchWindow)
{
    auto clean = logoAt(8);
    // The ticks chosen fit a cycle of 90 in which the first 8 are disturbed: 98 and 188 both leave
    // 8 and must be clean. The largest value leaves 75 when divided unsigned, so it is clean too;
    // read as -1 it would fall below 8.
    for (std::uint32_t tick : {9u, 50u, 89u, 98u, 188u, 0xFFFFFFFFu})
        EXPECT_EQ(countDifferences(*clean, *logoAt(tick), 0, 0, W, 170), 0) << "tick " << tick;
    // Both ends of the disturbed stretch are covered: 0 and 7 in the first cycle, 90 and 97 in the
    // second, and 180 to open the third.
    for (std::uint32_t tick : {0u, 7u, 90u, 97u, 180u})
        EXPECT_GT(countDifferences(*clean, *logoAt(tick), 0, 0, W, 170), 0) << "tick " << tick;

    // The clean shadows are the dark teal and wine; the glitch's are bright.
    EXPECT_EQ(countNear(*clean, 0x36D6CE, 24), 0);
    EXPECT_EQ(countNear(*clean, 0xC2404F, 24), 0);
    auto glitch = logoAt(3);
    EXPECT_GT(countNear(*glitch, 0x36D6CE, 6), 0);
    EXPECT_GT(countNear(*glitch, 0xC2404F, 6), 0);
    EXPECT_GT(countNear(*glitch, 0xEDEFF4, 6), 0);
    EXPECT_GT(countNear(*clean, 0xEDEFF4, 6), 0);

    Box ink = inkBox(*clean, 0, 0, W, 170, solid(logoPaper), 24);
    EXPECT_GE(ink.top, 118);
    EXPECT_LE(ink.bottom, 150);
    // Compares the sum of the edges with twice the centre to avoid halving; a difference of 4
    // means that the middle is at most 2 pixels off.
    EXPECT_LE(std::abs((ink.left + ink.right) - 2 * 380), 4) << ink;
}

TEST(RenderLogo, TickZeroShiftsItsThreeBands)
{
    // The unshifted glitch picture, row by row: the row that most glitch ticks
    // agree on, since each tick shifts only a few rows.
    std::vector<std::unique_ptr<DibCanvas>> others;
    // The fifteen disturbed ticks of two cycles other than 0 itself. Tick 0 is left out so that
    // the picture under test has no vote on what it is compared with.
    for (std::uint32_t tick : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 90u, 91u, 92u, 93u, 94u, 95u, 96u, 97u})
        others.push_back(logoAt(tick));
    auto tick0 = logoAt(0);

    struct Band {
        int first, rows, shift;
    };
    // Rows 129 and 130 move right by 1, rows 122 to 124 left by 2, rows 140 and 141 left by 4. The
    // bands do not overlap, so their order in the list has no influence.
    const Band bands[] = {{129, 2, +1}, {122, 3, -2}, {140, 2, -4}};
    for (int y = 100; y < 170; ++y) {
        // Identical rows fall on the same key, so each count says how many ticks drew this row in
        // exactly the same way.
        std::map<std::vector<std::uint32_t>, int> votes;
        for (const auto& other : others)
            ++votes[row(*other, y)];
        auto best = std::max_element(votes.begin(), votes.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
        // More than half of fifteen means at least eight equal rows. With less agreement the
        // winner could itself be a shifted row, so the test stops instead of comparing against it.
        ASSERT_GT(best->second, static_cast<int>(others.size()) / 2) << "no clear unshifted row " << y;
        const std::vector<std::uint32_t>& base = best->first;

        int shift = 0;
        for (const Band& band : bands)
            if (y >= band.first && y < band.first + band.rows)
                shift = band.shift;
        std::vector<std::uint32_t> expected = base;
        // Only the strip from 240 to 519 moves, and its pixels are read from the untouched row so
        // that moved pixels are not moved again. With a shift of -2, column 238 gets what stood at
        // 240, while columns 518 and 519 keep their own pixels.
        for (int x = 240 + shift; x < 520 + shift; ++x)
            expected[static_cast<std::size_t>(x)] = base[static_cast<std::size_t>(x - shift)];
        std::vector<std::uint32_t> got = row(*tick0, y);
        int differ = 0;
        for (int x = 0; x < W; ++x)
            differ += got[static_cast<std::size_t>(x)] != expected[static_cast<std::size_t>(x)] ? 1 : 0;
        EXPECT_EQ(differ, 0) << "row " << y << " should be shifted by " << shift;
    }
}

TEST(RenderLogo, OnlyTheLogoFollowsTheTickWhenIdle)
{
    WindowSnapshot state;
    // A bar is shown so that it could change, but busy stays off. Between a disturbed tick and a
    // clean one the difference must then lie within the logo's area alone.
    state.progress = 45;
    state.tick = 0;
    auto glitch = render(state);
    state.tick = 8;
    auto clean = render(state);
    Box changed = differences(*glitch, *clean);
    ASSERT_FALSE(changed.empty);
    EXPECT_TRUE(inside(changed, 235, 112, 525, 150)) << changed;
}

// ---- status and progress ------------------------------------------------------------

TEST(RenderStatus, ColourByKindCentredUnderTheCard)
{
    // The table below keeps pointers into this string, so it has to outlive the loop.
    const std::string text = "Проверка файлов игры…";
    struct Case {
        const char* text;
        int kind;
        // Kinds 3 and -1 match none of the named ones and must be drawn in the neutral colour.
        std::uint32_t colour; // 0: no status line
    } cases[] = {
        {text.c_str(), statusNeutral, 0x8A90A0}, {text.c_str(), statusError, 0xE05555},
        {text.c_str(), statusSuccess, 0x7DC97D}, {text.c_str(), 3, 0x8A90A0},
        {text.c_str(), -1, 0x8A90A0},           {"", statusError, 0},
        {"", statusSuccess, 0},
    };
    for (const Case& c : cases) {
        WindowSnapshot state;
        state.statusText = c.text;
        state.statusKind = c.kind;
        auto frame = render(state);
        // Where no line is expected, white serves as the text colour, so that the ink threshold
        // still has a distance to measure against and text clearly lighter than the backdrop would
        // be noticed.
        Box ink = inkOf(*frame, 0, 504, W, 546, backdropAt(), c.colour ? c.colour : 0xFFFFFF);
        if (c.colour == 0) {
            EXPECT_TRUE(ink.empty) << "kind " << c.kind << ": " << ink;
            continue;
        }
        TextLayout layout = layoutOf(fonts().fontBody, wide(c.text));
        // The line is centred within 72 to 688 but not downwards: its top is fixed at 514.
        Placement at = placeIn(layout, 72, 514, 688, 538, true, false);
        EXPECT_TRUE(sameBox(ink, placed(layout, at.x, at.y), 1)) << "kind " << c.kind;
        EXPECT_TRUE(closeTo(strongestInk(*frame, ink, backdropAt()), c.colour, 10)) << "kind " << c.kind;
    }
}

TEST(RenderStatus, ALongLineKeepsItsStartAndEndsInAnEllipsis)
{
    WindowSnapshot state;
    state.statusKind = statusError;
    state.statusText = "Ошибка: не удалось открыть DataPC_sound_000.vpak, DataPC_sound_001.vpak, "
                       "DataPC_sound_002.vpak, DataPC_sound_003.vpak и DataPC_sound_004.vpak";
    // 616 is the width of the status rectangle, 688 - 72. Unless the text is wider than that,
    // nothing gets shortened and the checks below would prove nothing.
    ASSERT_GT(layoutOf(fonts().fontBody, wide(state.statusText)).width, 616);
    auto frame = render(state);
    Box ink = inkOf(*frame, 0, 504, W, 546, backdropAt(), 0xE05555);
    ASSERT_FALSE(ink.empty);
    EXPECT_GE(ink.left, 72) << ink;
    EXPECT_LE(ink.right, 688) << ink;

    // The line begins with the text's first word, whole...
    state.statusText = "Ошибка:";
    auto start = render(state);
    Box word = inkOf(*start, 0, 504, W, 546, backdropAt(), 0xE05555);
    // The word drawn alone sits in the middle, while in the long line it stands near the left
    // margin, roughly 300 pixels away. The search range of 400 to either side covers that, and the
    // offset found is then used to compare the left edges.
    auto dx = findShifted(*start, word, *frame, -400, 400);
    ASSERT_TRUE(dx.has_value()) << "the first word is not in the line";
    EXPECT_EQ(word.left + *dx, ink.left);
    // ...and ends with the ellipsis, which the system writes as three dots.
    state.statusText = "...";
    auto dots = render(state);
    Box ellipsis = inkOf(*dots, 0, 504, W, 546, backdropAt(), 0xE05555);
    dx = findShifted(*dots, ellipsis, *frame, -400, 400);
    ASSERT_TRUE(dx.has_value()) << "no ellipsis in the line";
    // Moved by its offset, the ellipsis must end exactly where the line's ink ends, so nothing can
    // follow it.
    EXPECT_EQ(ellipsis.right + *dx, ink.right);
    // Centred: the shortened line leaves equal margins within 72..688.
    EXPECT_LE(std::abs((ink.left - 72) - (688 - ink.right)), 6) << ink;
}

TEST(RenderStatus, AnAmpersandIsShownAsItself)
{
    WindowSnapshot state;
    state.statusKind = statusError;
    state.statusText = "Ошибка: нет доступа к D:\\Игры & моды\\Marrowtide";
    auto frame = render(state);
    // DrawText normally takes a single & as a mark to underline the next character and leaves it
    // out. The measured layout contains the character, so losing it would make the ink narrower
    // than the expected box.
    TextLayout layout = layoutOf(fonts().fontBody, wide(state.statusText));
    Placement at = placeIn(layout, 72, 514, 688, 538, true, false);
    EXPECT_TRUE(sameBox(inkOf(*frame, 0, 504, W, 546, backdropAt(), 0xE05555), placed(layout, at.x, at.y), 1));
}

TEST(RenderProgress, TrackFillAndFigure)
{
    constexpr std::uint32_t track = 0x232838;
    struct Case {
        int progress;
        bool track;
        // The fill is the percent of 360 pixels, cut to a whole number: 2% gives 7, 28% gives 100,
        // 45% gives 162. One percent would come to 3, and the table expects the bare track there.
        int v; // fill width; 0 for none
    } cases[] = {
        {0, false, 0}, {-5, false, 0}, {1, true, 0}, {2, true, 7}, {28, true, 100}, {45, true, 162}, {100, true, 360},
    };
    for (const Case& c : cases) {
        WindowSnapshot state;
        state.progress = c.progress;
        auto frame = render(state);
        std::string name = "progress " + std::to_string(c.progress);
        // The two middle rows of the six-pixel bar, where the rounded ends take away the least.
        // The outermost column on each side is left out as well.
        for (int y : {550, 551}) {
            for (int x = 201; x < 559; ++x) {
                std::uint32_t expected = backdrop(y);
                int tolerance = 2;
                if (c.track)
                    expected = track;
                if (c.v > 0 && x < 202)
                    continue; // the fill's rounded start
                if (x >= 202 && x < 200 + c.v - 2) {
                    // The gradient is stretched over the fill and not over the track, so its
                    // bright end sits at the fill's end whatever the percentage.
                    expected = lerp(0xFF9C7A28, 0xFFF2D27C, (x - 200 + 0.5) / c.v) & 0xFFFFFF;
                    // Red climbs by 0x56 (86) across the fill, so one pixel's step is 86 / v. For
                    // a fill 7 wide that adds 12 to the tolerance of 3; for one 360 wide it adds
                    // nothing.
                    tolerance = 3 + 0x56 / c.v;
                } else if (x >= 200 + c.v - 2 && x <= 200 + c.v + 1 && c.v > 0) {
                    continue; // the fill's rounded end
                }
                ASSERT_TRUE(closeTo(frame->at(x, y), expected, tolerance)) << name << " at " << x << "," << y;
            }
        }
        // The percent figure, left-aligned to the right of the bar.
        Box ink = inkOf(*frame, 562, 536, 660, 565, backdropAt(), 0x8A90A0);
        // Zero and negative progress hide the whole bar, track and figure alike, so the backdrop
        // must show through where the track would lie.
        if (c.progress <= 0) {
            EXPECT_TRUE(ink.empty) << name << ": " << ink;
            EXPECT_TRUE(closeTo(frame->at(380, 550), backdrop(550), 2)) << name;
            continue;
        }
        TextLayout layout = layoutOf(fonts().fontSmall, std::to_wstring(c.progress) + L"%");
        EXPECT_TRUE(sameBox(ink, placed(layout, 572, 541), 1)) << name;
    }
}

TEST(RenderProgress, ShimmerBandWhileBusy)
{
    struct Case {
        int progress;
        std::uint32_t tick;
        // The expected bands follow from q = 5 × tick modulo v + 90, with the band running from q
        // - 90 to q - 20 and clipped to the fill. For v 100 and tick 20, q is 100 and the band 10
        // to 80; at tick 30 it would be 60 to 130 and is cut at 100. At tick 38, 190 modulo 190 is
        // 0, so it lies wholly before the fill.
        int a, b; // the band, relative to the bar's left end; a == b for none
    } cases[] = {
        {28, 0, 0, 0},           // v 100: q 0
        {28, 5, 0, 5},           // q 25
        {28, 20, 10, 80},        // q 100
        {28, 30, 60, 100},       // q 150: the band leaves at the fill's end
        {28, 38, 0, 0},          // q wraps to 0
        {28, 40, 0, 0},          // q 10
        {28, 0x80000000u, 0, 0}, // 5 × tick wraps negative: q -98
        {2, 10, 0, 7},           // v 7: q 50, the whole fill
        {100, 80, 310, 360},     // v 360: q 400
    };
    for (const Case& c : cases) {
        WindowSnapshot state;
        state.progress = c.progress;
        state.tick = c.tick;
        auto idle = render(state);
        // The two frames share tick and progress, so within the compared area only the shimmer can
        // differ. The button changes as well when busy, which is why the comparison is limited to
        // the surroundings of the bar.
        state.busy = true;
        auto busy = render(state);
        std::string name = "progress " + std::to_string(c.progress) + ", tick " + std::to_string(c.tick);
        if (c.a == c.b) {
            EXPECT_EQ(countDifferences(*idle, *busy, 190, 540, 570, 560), 0) << name;
            continue;
        }
        int w = c.b - c.a;
        // A narrow band cannot carry the full corner radius of 3, so it is limited to half the
        // width: a band 5 wide gets 2.
        int r = std::min(3, w / 2);
        auto base = [&](int x, int y) { return idle->at(x, y); };
        // The shimmer is a translucent layer, so its expected colour is worked out from the idle
        // frame's own pixel and needs no knowledge of the gradient below.
        auto lit = [&](int x, int y) { return over(idle->at(x, y), 0x46FFF4CC); };
        EXPECT_TRUE(matchesShape(*busy, roundRect(200 + c.a, 548, w, 6, r), 190, 540, 570, 560, lit, base)) << name;
    }
    // Not busy: no shimmer, whatever the tick.
    WindowSnapshot state;
    // At 28% the fill is 100 wide, so these columns are its inner part without the rounded ends,
    // and they must show the plain gradient.
    state.progress = 28;
    state.tick = 20;
    auto frame = render(state);
    for (int x = 202; x < 297; ++x)
        EXPECT_TRUE(closeTo(frame->at(x, 550), lerp(0xFF9C7A28, 0xFFF2D27C, (x - 200 + 0.5) / 100) & 0xFFFFFF, 4))
            << x;
}

// ---- the install card ----------------------------------------------------------------

TEST(RenderInstallCard, PathFieldText)
{
    auto field = [](int, int) { return fieldFill; };
    struct Case {
        const char* name;
        const char* exePath;
        // Null means that the path itself is what the field shows; only the placeholder differs
        // from the stored text.
        const char* shown;
        std::uint32_t colour;
    } cases[] = {
        {"placeholder", "", "Укажите MTGrimsail.exe в папке игры…", 0x565C68},
        // Drawn right after the spaced caption: spacing 0 again.
        {"a chosen path", "C:\\Games\\Marrowtide\\MTGrimsail.exe", nullptr, 0xECEEF2},
        {"an ampersand in a folder", "D:\\Игры & моды\\Marrowtide\\MTGrimsail.exe", nullptr, 0xECEEF2},
        {"a mnemonic-looking pair", "D:\\A&&B\\&x\\MTGrimsail.exe", nullptr, 0xECEEF2},
    };
    for (const Case& c : cases) {
        WindowSnapshot state;
        state.exePath = c.exePath;
        auto frame = render(state);
        TextLayout layout = layoutOf(fonts().fontBody, wide(c.shown ? c.shown : c.exePath));
        // The field's text runs from 112 to 526, which is 414 pixels. A longer text would be
        // shortened, and its layout could not be compared with what was drawn.
        ASSERT_LT(layout.width, 414) << c.name;
        Placement at = placeIn(layout, 112, 254, 526, 298, false, true);
        Box ink = inkOf(*frame, 106, 258, 531, 294, field, c.colour);
        EXPECT_TRUE(sameBox(ink, placed(layout, at.x, at.y), 1)) << c.name;
        if (!ink.empty) {
            EXPECT_TRUE(closeTo(strongestInk(*frame, ink, field), c.colour, 10)) << c.name;
        }
    }
    // Nothing else in the frame moves with the path text.
    WindowSnapshot a, b;
    b.exePath = "C:\\Games\\MTGrimsail.exe";
    Box changed = differences(*render(a), *render(b));
    // The permitted area stops one pixel inside the field, so its top, left and bottom border must
    // stay the same for an empty and a filled path.
    EXPECT_TRUE(inside(changed, 97, 255, 539, 297)) << changed;
}

TEST(RenderInstallCard, ALongPathKeepsItsStartAndFileName)
{
    WindowSnapshot state;
    state.exePath = "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Marrowtide Grimsail Everdusk\\bin\\x64\\"
                    "MTGrimsail.exe";
    ASSERT_GT(layoutOf(fonts().fontBody, wide(state.exePath)).width, 414);
    auto frame = render(state);
    auto field = [](int, int) { return fieldFill; };
    Box ink = inkOf(*frame, 106, 258, 531, 294, field, 0xECEEF2);
    ASSERT_FALSE(ink.empty);
    EXPECT_LE(ink.right, 526) << ink;

    state.exePath = "C:\\Program Files";
    auto head = render(state);
    Box start = inkOf(*head, 106, 258, 531, 294, field, 0xECEEF2);
    // A range of 0 to 0 allows no movement at all: the path is left-aligned, so its beginning must
    // stand on the very pixels where the short text stands.
    auto dx = findShifted(*head, start, *frame, 0, 0);
    EXPECT_TRUE(dx.has_value()) << "the path's start is not where it begins";

    state.exePath = "MTGrimsail.exe";
    auto tail = render(state);
    Box name = inkOf(*tail, 106, 258, 531, 294, field, 0xECEEF2);
    // The file name alone is drawn at the field's left edge and has to turn up further right, so
    // only positive shifts are searched. With its end equal to the line's end and its start beyond
    // the head, what was cut lies in the middle.
    dx = findShifted(*tail, name, *frame, 1, 414);
    ASSERT_TRUE(dx.has_value()) << "the file name is not in the field";
    EXPECT_EQ(name.right + *dx, ink.right) << "the line ends with the file name";
    EXPECT_GT(name.left + *dx, start.right) << "the file name follows the start";
}

TEST(RenderInstallCard, HoverChangesOnlyTheControlUnderThePointer)
{
    struct Case {
        int hot;
        // The limits are the control's own area; for the primary button they reach a few pixels
        // further right and down, where its shadow lies.
        int left, top, right, bottom; // where the picture may change
    } cases[] = {
        {zoneBrowse, 554, 254, 664, 298},
        {zoneUninstaller, 96, 322, 656, 368},
        {zoneActors, 96, 374, 656, 420},
        {zonePrimary, 190, 424, 574, 484},
    };
    auto calm = render(WindowSnapshot{});
    for (const Case& c : cases) {
        WindowSnapshot state;
        state.hot = c.hot;
        Box changed = differences(*calm, *render(state));
        EXPECT_FALSE(changed.empty) << "hot " << c.hot;
        EXPECT_TRUE(inside(changed, c.left, c.top, c.right, c.bottom)) << "hot " << c.hot << ": " << changed;
    }
    // The same while busy: the browse button and the toggles still light up.
    WindowSnapshot busy;
    busy.busy = true;
    busy.progress = 10;
    auto busyCalm = render(busy);
    busy.hot = zoneActors;
    Box changed = differences(*busyCalm, *render(busy));
    EXPECT_FALSE(changed.empty);
    EXPECT_TRUE(inside(changed, 96, 374, 656, 420)) << changed;
    // While busy the primary button ignores the pointer.
    busy.hot = zonePrimary;
    // Hovered and pressed together is the strongest case: if that leaves a busy frame unchanged in
    // every pixel, neither state has an influence on it.
    busy.pressed = zonePrimary;
    EXPECT_TRUE(differences(*busyCalm, *render(busy)).empty);
}

TEST(RenderInstallCard, BrowseButtonLightsUpUnderThePointer)
{
    auto field = [](int, int) { return fieldFill; };
    for (bool hover : {false, true}) {
        WindowSnapshot state;
        state.hot = hover ? zoneBrowse : zoneNone;
        auto frame = render(state);
        std::uint32_t border = hover ? 0xD9B44A : 0x3D4657;
        // The middle of each side. The rectangle ends at 664 and 298 exclusively, so its last
        // drawn column and row are 663 and 297.
        for (auto [x, y] : {std::pair{609, 254}, {609, 297}, {554, 276}, {663, 276}})
            EXPECT_TRUE(closeTo(frame->at(x, y), border, 2)) << "hover " << hover << " at " << x << "," << y;
        // Hovering recolours the border and the label but not the fill, so this probe expects the
        // same colour in both rounds.
        EXPECT_TRUE(closeTo(frame->at(570, 260), fieldFill, 1));
        std::uint32_t label = hover ? 0xF2D27C : 0xD9B44A;
        TextLayout layout = layoutOf(fonts().fontLabel, L"Обзор…");
        Placement at = placeIn(layout, 554, 254, 664, 298, true, true);
        Box ink = inkOf(*frame, 564, 258, 654, 294, field, label);
        EXPECT_TRUE(sameBox(ink, placed(layout, at.x, at.y), 1)) << "hover " << hover;
        if (!ink.empty) {
            EXPECT_TRUE(closeTo(strongestInk(*frame, ink, field), label, 10)) << "hover " << hover;
        }
    }
}

TEST(RenderInstallCard, TogglesInEveryState)
{
    struct Toggle {
        int id, y;
        const char* label;
        const char* hint;
    } toggles[] = {
        {zoneUninstaller, 324, "Создать анинсталлер", "рядом с игрой появится «Удалить русификацию.exe»"},
        {zoneActors, 376, "Только голоса актёров 2013",
         "без нейроозвучки — недостающие реплики останутся английскими"},
    };
    auto body = [](int, int) { return cardBody; };
    // The switched-on track has its own gradient over 26 rows, so the expected colour depends on
    // which row is probed.
    auto trackOn = [](int row) { return lerp(0xFFD9B44A, 0xFF9C7A28, (row + 0.5) / 26) & 0xFFFFFF; };
    for (const Toggle& t : toggles) {
        for (bool on : {false, true}) {
            for (bool hover : {false, true}) {
                WindowSnapshot state;
                // Only the toggle under test is switched on and the other stays off, so a mix-up
                // between the two options would show.
                state.optUninstaller = t.id == zoneUninstaller ? on : false;
                state.optActors = t.id == zoneActors ? on : false;
                state.hot = hover ? t.id : zoneNone;
                auto frame = render(state);
                std::string name = std::string(t.label) + (on ? " on" : " off") + (hover ? ", hovered" : "");
                const int x = 96, y = t.y;

                // On takes precedence over hover: a switched-on knob keeps its colour under the
                // pointer, and only an off knob brightens.
                std::uint32_t knob = on ? 0xFFF6DE : hover ? 0xA9B2C4 : 0x828A9C;
                // The knob rests 3 pixels from the left when off and 23 when on. The other of the
                // two places is then bare track, and it is probed for the track's colour.
                int knobX = on ? x + 23 : x + 3;
                int freeX = on ? x + 3 : x + 23;
                EXPECT_TRUE(closeTo(frame->at(knobX + 9, y + 12), knob, 1)) << name << ": knob";
                EXPECT_TRUE(closeTo(frame->at(knobX + 9, y + 5), knob, 1)) << name << ": knob top";
                std::uint32_t track = on ? trackOn(12) : 0x262C3A;
                EXPECT_TRUE(closeTo(frame->at(freeX + 9, y + 12), track, 3)) << name << ": track under the free end";
                // The border of an off track; an on track has none.
                EXPECT_TRUE(closeTo(frame->at(x + 23, y), on ? trackOn(0) : 0x333A4A, 3)) << name << ": top edge";
                EXPECT_TRUE(closeTo(frame->at(x + 23, y + 25), on ? trackOn(25) : 0x333A4A, 3))
                    << name << ": bottom edge";
                // One row below the top edge the fill must already have begun, which shows that
                // the border of an off track is a single pixel thick.
                EXPECT_TRUE(closeTo(frame->at(x + 23, y + 1), on ? trackOn(1) : 0x262C3A, 3)) << name;
                // The shadow shows below the knob.
                std::uint32_t under = on ? trackOn(22) : 0x262C3A;
                // The shadow may cover this pixel only in part, so every colour from the bare
                // track to the full shadow is accepted.
                EXPECT_TRUE(between(frame->at(knobX + 9, y + 22), under, over(under, 0x46000000), 2)) << name;

                std::uint32_t labelColour = hover ? 0xF2D27C : 0xECEEF2;
                TextLayout label = layoutOf(fonts().fontLabel, wide(t.label));
                // Label and hint stand close together, so the search areas meet at y + 23 and each
                // text is measured without the other.
                Box ink = inkOf(*frame, 150, y - 1, 690, y + 23, body, labelColour);
                EXPECT_TRUE(sameBox(ink, placed(label, x + 64, y + 1), 1)) << name << ": label";
                if (!ink.empty) {
                    EXPECT_TRUE(closeTo(strongestInk(*frame, ink, body), labelColour, 10)) << name << ": label";
                }
                TextLayout hint = layoutOf(fonts().fontSmall, wide(t.hint));
                // The hint keeps its grey in every state; only the label above it reacts to the
                // pointer.
                ink = inkOf(*frame, 150, y + 23, 690, y + 44, body, 0x8A90A0);
                EXPECT_TRUE(sameBox(ink, placed(hint, x + 64, y + 24), 1)) << name << ": hint";
                if (!ink.empty) {
                    EXPECT_TRUE(closeTo(strongestInk(*frame, ink, body), 0x8A90A0, 10)) << name << ": hint";
                }
            }
        }
    }
}

// ---- the primary button ------------------------------------------------------------

TEST(RenderPrimaryButton, LookFollowsTheState)
{
    enum Look { normal, hover, pressed, waiting, finished };
    // The table fixes which state wins: busy over finished, finished over pressed, pressed over
    // hovered. The pressed look stays when the pointer has left the button, while a press that
    // began on another control leaves this one merely hovered.
    struct Case {
        const char* name;
        bool restore, busy, done;
        int hot, pressed;
        Look look;
    } cases[] = {
        {"normal", false, false, false, zoneNone, zoneNone, normal},
        {"hovered", false, false, false, zonePrimary, zoneNone, hover},
        {"pressed", false, false, false, zonePrimary, zonePrimary, pressed},
        {"pressed, pointer gone", false, false, false, zoneNone, zonePrimary, pressed},
        {"pressed, pointer on a toggle", false, false, false, zoneActors, zonePrimary, pressed},
        {"pressed elsewhere, hovered", false, false, false, zonePrimary, zoneBrowse, hover},
        {"busy", false, true, false, zoneNone, zoneNone, waiting},
        {"busy, hovered and pressed", false, true, false, zonePrimary, zonePrimary, waiting},
        {"busy and finished", false, true, true, zoneNone, zoneNone, waiting},
        {"finished", false, false, true, zoneNone, zoneNone, finished},
        {"finished, hovered and pressed", false, false, true, zonePrimary, zonePrimary, finished},
        {"restore card", true, false, false, zoneNone, zoneNone, normal},
        {"restore card, hovered", true, false, false, zonePrimary, zoneNone, hover},
        {"restore card, busy", true, true, false, zonePrimary, zoneNone, waiting},
        {"restore card, finished", true, false, true, zoneNone, zoneNone, finished},
    };
    for (const Case& c : cases) {
        WindowSnapshot state;
        state.uninstallMode = c.restore;
        state.busy = c.busy;
        state.finished = c.done;
        state.hot = c.hot;
        state.pressed = c.pressed;
        auto frame = render(state);
        // The button is 54 high on both cards but starts 30 pixels higher on the restore card, so
        // all rows below are counted from `top`.
        const int top = c.restore ? 394 : 424, bottom = top + 54;
        // Samples the button's middle column. The rows asked for lie near its upper and lower
        // edges, clear of the label.
        auto at = [&](int y) { return frame->at(380, y); };

        std::wstring label;
        std::uint32_t labelColour;
        Placement origin{};
        TextLayout layout;
        ColourAt under;
        if (c.look == waiting) {
            // A waiting button is one flat colour from the first row to the last, with no border,
            // gradient or gloss, and there is bare card below it where the shadow would be.
            for (int y : {top, top + 2, top + 8, top + 46, bottom - 1})
                EXPECT_TRUE(closeTo(at(y), 0x232838, 1)) << c.name << ", row " << y;
            EXPECT_TRUE(closeTo(at(bottom + 3), cardBody, 1)) << c.name << ": no shadow";
            label = L"ПОДОЖДИТЕ…";
            labelColour = 0x8A90A0;
            // The waiting label is drawn without extra spacing and centred both ways. The other
            // looks space their letters by 1 and start at a fixed 15 pixels below the top.
            layout = layoutOf(fonts().fontButton, label);
            origin = placeIn(layout, 190, top, 570, bottom, true, true);
            under = solid(0x232838);
        } else if (c.look == finished) {
            EXPECT_TRUE(closeTo(at(top), 0x2B4436, 2)) << c.name << ": border";
            EXPECT_TRUE(closeTo(at(bottom - 1), 0x2B4436, 2)) << c.name << ": border";
            for (int y : {top + 1, top + 2, top + 8, top + 46, bottom - 2})
                EXPECT_TRUE(closeTo(at(y), 0x15201A, 1)) << c.name << ", row " << y;
            EXPECT_TRUE(closeTo(at(bottom + 3), cardBody, 1)) << c.name << ": no shadow";
            label = L"✓  ГОТОВО";
            labelColour = 0x7DC97D;
            layout = layoutOf(fonts().fontButton, label, 1);
            origin = placeTracked(layout, label, 380, top + 15, 1);
            under = solid(0x15201A);
        } else {
            std::uint32_t topColour = c.look == pressed ? 0xFF9C7A28 : c.look == hover ? 0xFFFFE092 : 0xFFF2D27C;
            std::uint32_t bottomColour = c.look == pressed ? 0xFF806018 : c.look == hover ? 0xFFF2D27C : 0xFFD9B44A;
            // Captured by value on purpose: `under` takes a copy of this function and is called
            // after this block has ended, when the two colours it uses no longer exist.
            auto bodyAt = [=](int y) { return lerp(topColour, bottomColour, (y - top + 0.5) / 54) & 0xFFFFFF; };
            for (int y : {top + 1, top + 8, top + 46, bottom - 2})
                EXPECT_TRUE(closeTo(at(y), bodyAt(y), 3)) << c.name << ", row " << y;
            // The gloss is a translucent white over just these two rows, while the rows before and
            // after must show the plain gradient.
            for (int y : {top + 2, top + 3})
                EXPECT_TRUE(closeTo(at(y), over(bodyAt(y), 0x3CFFFFFF), 3)) << c.name << ": gloss, row " << y;
            EXPECT_TRUE(closeTo(at(bottom + 3), over(cardBody, 0x5A000000), 2)) << c.name << ": shadow";
            EXPECT_TRUE(closeTo(frame->at(571, top + 32), over(cardBody, 0x5A000000), 2)) << c.name << ": shadow";
            label = c.restore ? L"ВОССТАНОВИТЬ ОРИГИНАЛ" : L"УСТАНОВИТЬ РУСИФИКАЦИЮ";
            labelColour = 0x241B06;
            layout = layoutOf(fonts().fontButton, label, 1);
            origin = placeTracked(layout, label, 380, top + 15, 1);
            under = [=](int, int y) { return bodyAt(y); };
        }
        // The ground under the label is the button's own colour in its present look. With the
        // wrong one, the gradient itself would count as ink.
        Box ink = inkOf(*frame, 210, top + 4, 550, bottom - 4, under, labelColour);
        EXPECT_TRUE(sameBox(ink, placed(layout, origin.x, origin.y), 1)) << c.name << ": label";
        if (!ink.empty) {
            EXPECT_TRUE(closeTo(strongestInk(*frame, ink, under), labelColour, 12)) << c.name << ": label colour";
        }
    }
}

// ---- hit zones -----------------------------------------------------------------------

TEST(RenderZones, OnePerClickableControlInListOrder)
{
    const zone browse{zoneBrowse, {554, 254, 664, 298}};
    const zone first{zoneUninstaller, {96, 322, 656, 368}};
    const zone second{zoneActors, {96, 374, 656, 420}};
    const zone installButton{zonePrimary, {190, 424, 570, 478}};
    const zone restoreButton{zonePrimary, {190, 394, 570, 448}};
    struct Case {
        const char* name;
        bool restore, busy, done;
        int hot, pressed;
        // Compared position by position, so both the zones and their order count. A finished card
        // gives no primary zone, even when busy as well, although the button's picture lets busy
        // win in that case.
        zoneList expected;
    } cases[] = {
        {"install", false, false, false, 0, 0, {browse, first, second, installButton}},
        {"install, busy", false, true, false, zonePrimary, zonePrimary, {browse, first, second, installButton}},
        {"install, finished", false, false, true, 0, 0, {browse, first, second}},
        {"install, busy and finished", false, true, true, 0, 0, {browse, first, second}},
        {"restore", true, false, false, 0, 0, {restoreButton}},
        {"restore, busy", true, true, false, 0, 0, {restoreButton}},
        {"restore, finished", true, false, true, 0, 0, {}},
    };
    for (const Case& c : cases) {
        WindowSnapshot state;
        state.uninstallMode = c.restore;
        state.busy = c.busy;
        state.finished = c.done;
        state.hot = c.hot;
        state.pressed = c.pressed;
        state.exePath = "C:\\Games\\MTGrimsail.exe";
        zoneList zones;
        // The list handed to the renderer starts with a stale entry, so the finished restore card,
        // where no zone is expected, also proves that the list is emptied.
        render(state, &zones);
        // Stops the test when the counts differ, since the loop below indexes both lists by the
        // same number.
        ASSERT_EQ(zones.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < zones.size(); ++i) {
            const zone& got = zones[i];
            const zone& want = c.expected[i];
            EXPECT_EQ(got.id, want.id) << c.name << " #" << i;
            EXPECT_EQ((std::array<int, 4>{got.r.left, got.r.top, got.r.right, got.r.bottom}),
                      (std::array<int, 4>{want.r.left, want.r.top, want.r.right, want.r.bottom}))
                << c.name << " #" << i;
        }
    }
}

// ---- resources -------------------------------------------------------------------

namespace {

// Live GDI objects of this process. GetGuiResources where the system counts them;
// under Wine it reports 0, and the process's own GDI handle table (the one the
// PEB points to, 24-byte entries whose type byte is 0 when free) is counted instead.
long gdiObjects()
{
    // A count of 0 is taken as "not counted here" and leads on to the handle table.
    if (DWORD n = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS))
        return static_cast<long>(n);
    struct Entry {
        std::uint64_t object;
        std::uint16_t process, count, unique;
        std::uint8_t type, flags;
        std::uint64_t user;
    };
    // The table is walked by pointer arithmetic on this struct, so any padding would put every
    // entry after the first out of step.
    static_assert(sizeof(Entry) == 24);
    const char* peb = reinterpret_cast<const char*>(NtCurrentTeb()->ProcessEnvironmentBlock);
    auto* table = *reinterpret_cast<const Entry* const*>(peb + 0xF8);
    // Here and below, -1 means that the table could not be read; the caller skips its test for
    // that just as for a count of 0.
    if (!table)
        return -1;
    MEMORY_BASIC_INFORMATION info{};
    if (!VirtualQuery(table, &info, sizeof info) || info.State != MEM_COMMIT)
        return -1;
    // The number of entries is not known, so the walk ends with the committed memory region that
    // holds the table. The loop condition asks for a whole entry before that end, so a partial one
    // is not read.
    auto end = reinterpret_cast<const char*>(info.BaseAddress) + info.RegionSize;
    long live = 0;
    for (const Entry* e = table; reinterpret_cast<const char*>(e + 1) <= end; ++e)
        live += e->type != 0 ? 1 : 0;
    return live;
}

// Bytes held in the blocks of every heap of the process: GDI+ keeps its objects there.
long long heapBytes()
{
    std::vector<HANDLE> heaps(256);
    DWORD n = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
    long long total = 0;
    // GetProcessHeaps returns how many heaps there are, which may be more than the buffer holds;
    // the second condition keeps the index inside it.
    for (DWORD i = 0; i < n && i < heaps.size(); ++i) {
        // A zeroed entry tells HeapWalk to begin at the heap's first block, so each heap needs a
        // fresh one. The heap stays locked during the walk so that other threads cannot change it
        // between two steps.
        PROCESS_HEAP_ENTRY entry{};
        HeapLock(heaps[i]);
        while (HeapWalk(heaps[i], &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                total += entry.cbData;
        HeapUnlock(heaps[i]);
    }
    return total;
}

// Six states that between them show both cards, the waiting, finished, hovered and pressed button,
// the status kinds, a partial and a full bar and a path long enough to be shortened. A leak in
// just one of these branches would otherwise go unseen.
std::vector<WindowSnapshot> varietyOfStates()
{
    std::vector<WindowSnapshot> states(6);
    states[1].busy = true;
    states[1].progress = 45;
    states[1].statusText = "Распаковка DataPC_sound_000.vpak…";
    states[2].finished = true;
    states[2].statusKind = statusSuccess;
    states[2].statusText = "Русификация установлена";
    states[2].progress = 100;
    states[3].uninstallMode = true;
    states[3].hot = zonePrimary;
    states[4].exePath = "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Marrowtide Grimsail "
                        "Everdusk\\bin\\MTGrimsail.exe";
    states[4].hot = zoneBrowse;
    states[4].optActors = true;
    states[5].pressed = zonePrimary;
    states[5].statusKind = statusError;
    states[5].statusText = "Ошибка: файл не найден";
    return states;
}

} // namespace

// Frames of a reduced size: every element is still drawn, with every object that
// it needs, while Wine's software GDI+ spends far less time per frame.
constexpr int smallW = 152, smallH = 124;

void renderMany(const DibCanvas& target, int n)
{
    // Kept for the whole run, so its strings are allocated once, in the warm-up, and do not count
    // as growth afterwards.
    static const std::vector<WindowSnapshot> states = varietyOfStates();
    for (int i = 0; i < n; ++i) {
        WindowSnapshot state = states[static_cast<std::size_t>(i) % states.size()];
        // The tick follows the frame number and starts at 0 in each call, so a run of frames
        // passes through the logo's disturbed ticks as well as its clean ones.
        state.tick = static_cast<std::uint32_t>(i);
        zoneList zones;
        renderFrame(target.dc(), smallW, smallH, state, fonts(), zones);
    }
}

TEST(RenderResources, FramesReleaseEveryGdiObject)
{
    DibCanvas target(smallW, smallH);
    // Twelve frames show each of the six states twice and include both disturbed and clean logo
    // ticks. Fonts and whatever else is created just once then exist before the baseline is taken.
    renderMany(target, 12);
    long before = gdiObjects();
    if (before <= 0)
        GTEST_SKIP() << "this system reports no count of GDI objects";
    renderMany(target, 300);
    // Demands an exact match: after 300 more frames, 50 of each state, even one object left behind
    // would show.
    EXPECT_EQ(gdiObjects(), before);
}

TEST(RenderResources, AThousandFramesKeepNoMemory)
{
    DibCanvas target(smallW, smallH);
    // The warm-up is longer here, ten rounds of all states, because buffers that grow to their
    // working size during the first frames also count as heap bytes.
    renderMany(target, 60);
    long long before = heapBytes();
    renderMany(target, 1000);
    long long grown = heapBytes() - before;
    // A leaked brush, path or graphics object per frame would add tens of kilobytes.
    EXPECT_LT(grown, 16 * 1024) << "heap grew by " << grown << " bytes over 1000 frames";
}
