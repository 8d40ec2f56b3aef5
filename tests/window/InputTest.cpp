#include "window/Input.h"

#include "window/InstallZones.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

std::uint64_t at(int x, int y)
{
    return static_cast<std::uint16_t>(x) | static_cast<std::uint64_t>(static_cast<std::uint16_t>(y)) << 16;
}

} // namespace

TEST(Input, HitTestEdgesAndSignedCoordinates)
{
    struct Case {
        int x, y, id;
    } cases[] = {
        {554, 254, zoneBrowse},   // left/top edges belong to the zone
        {663, 297, zoneBrowse},   // last pixel inside
        {664, 260, zoneNone},     // right edge is outside
        {600, 298, zoneNone},     // bottom edge is outside
        {553, 254, zoneNone},
        {96, 368, zoneNone},      // the gap between the toggles (368..373)
        {96, 374, zoneActors},
        {190, 477, zonePrimary},
        {-1, 300, zoneNone},      // a drag outside: x arrives as 0xFFFF
        {-32768, -32768, zoneNone},
        {0, 0, zoneNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hitTest(installZones, at(c.x, c.y)), c.id) << c.x << "," << c.y;

    // Only the low 32 bits of the parameter carry the point.
    EXPECT_EQ(hitTest(installZones, at(560, 260) | 0xFFFF'FFFF'0000'0000ull), zoneBrowse);
    // Negative x must not wrap into a zone that lies at large positive x.
    zoneList wide = {{7, {60000 - 65536, 0, 10, 10}}};
    EXPECT_EQ(hitTest(wide, at(-5, 5)), 7);
    // Overlapping zones: the first in list order wins.
    zoneList overlap = {{2, {0, 0, 10, 10}}, {3, {0, 0, 20, 20}}};
    EXPECT_EQ(hitTest(overlap, at(5, 5)), 2);
    EXPECT_EQ(hitTest(overlap, at(15, 15)), 3);
    EXPECT_EQ(hitTest({}, at(5, 5)), zoneNone);
}

TEST(Input, MovesRepaintOnlyWhenTheZoneUnderThePointerChanges)
{
    InputState input;
    struct Step {
        int x, y;
        bool repaint;
        int hot;
    } steps[] = {
        {10, 10, false, zoneNone},   // empty space: hot stays 0, no repaint
        {20, 600, false, zoneNone},  // other empty space
        {560, 260, true, zoneBrowse},
        {600, 280, false, zoneBrowse}, // within the zone
        {100, 330, true, zoneUninstaller},
        {100, 380, true, zoneActors}, // straight from zone to zone
        {100, 371, true, zoneNone},
        {100, 372, false, zoneNone},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(mouseMoved(input, installZones, at(s.x, s.y)), s.repaint) << s.x << "," << s.y;
        EXPECT_EQ(input.hot, s.hot);
    }
}

TEST(Input, ClicksNeedPressAndReleaseOnTheSameZoneWhileIdle)
{
    struct Case {
        const char* what;
        int downAt; // zone under the pointer at the press
        int upAt;   // zone under the pointer at the release
        bool busy;
        int fired;
    } cases[] = {
        {"click", zoneActors, zoneActors, false, zoneActors},
        {"press on one zone, release on another", zoneUninstaller, zoneActors, false, zoneNone},
        {"press outside, release on a zone", zoneNone, zonePrimary, false, zoneNone},
        {"press on a zone, release outside", zonePrimary, zoneNone, false, zoneNone},
        {"busy", zonePrimary, zonePrimary, true, zoneNone},
    };
    for (const Case& c : cases) {
        InputState input;
        input.hot = c.downAt;
        buttonDown(input);
        EXPECT_EQ(input.pressed, c.downAt) << c.what; // pressing sets pressed, busy or not
        input.hot = c.upAt;
        EXPECT_EQ(buttonUp(input, c.busy), c.fired) << c.what;
        EXPECT_EQ(input.pressed, zoneNone) << c.what << ": release always clears pressed";
    }
}

TEST(Input, DoubleClickIsTwoClicks)
{
    // Without a double-click class style the second press arrives as a plain press.
    InputState input;
    input.hot = zoneUninstaller;
    bool on = true;
    for (int click = 0; click < 2; ++click) {
        buttonDown(input);
        if (buttonUp(input, false) == zoneUninstaller)
            on = !on;
    }
    EXPECT_TRUE(on);
}

TEST(Input, ReleaseWithoutAPressFiresNothing)
{
    // The button went down outside the window and came up over a zone.
    InputState input;
    input.hot = zonePrimary;
    EXPECT_EQ(buttonUp(input, false), zoneNone);
}

TEST(Input, TimerCadence)
{
    InputState idle;
    std::vector<std::uint32_t> repainted;
    for (int i = 0; i < 200; ++i) {
        if (timerTicked(idle, false))
            repainted.push_back(idle.tick);
    }
    std::vector<std::uint32_t> expected;
    for (std::uint32_t t = 1; t <= 200; ++t) {
        if (t % 90 < 10)
            expected.push_back(t);
    }
    EXPECT_EQ(repainted, expected); // 1-9, 90-99, 180-189
    EXPECT_EQ(repainted.front(), 1u);

    InputState busy;
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE(timerTicked(busy, true)) << busy.tick;

    // The counter wraps at 2^32 and the cadence follows the wrapped value.
    InputState wrapping;
    wrapping.tick = 0xFFFF'FFFFu;
    EXPECT_TRUE(timerTicked(wrapping, false));
    EXPECT_EQ(wrapping.tick, 0u);
}

TEST(Input, HandCursorOnlyOverAZoneWhileIdle)
{
    InputState input;
    EXPECT_FALSE(handCursor(input, false));
    input.hot = zoneBrowse;
    EXPECT_TRUE(handCursor(input, false));
    EXPECT_FALSE(handCursor(input, true));
}
