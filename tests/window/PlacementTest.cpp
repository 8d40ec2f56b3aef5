#include "window/Placement.h"

#include <gtest/gtest.h>

namespace {

// The window's outer size at 96 DPI: the 760 x 620 client area with the fixed
// frame and caption of Windows 10.
constexpr int outerWidth = 766;
constexpr int outerHeight = 649;

enum class Taskbar { bottom, top, left };

} // namespace

TEST(Placement, CentredWhereItFitsMovedIntoTheWorkAreaWhereNot)
{
    // The screen in physical pixels and the scale; a system that scales an unaware
    // process shows it the screen divided by the scale, the 40-pixel taskbar
    // included. Expected: the corner in the process's pixels.
    struct Case {
        int width, height, scale;
        Taskbar taskbar;
        int x, y;
        const char* why;
    } cases[] = {
        {1920, 1080, 100, Taskbar::bottom, 577, 215, "fits: centred on the screen"},
        {2560, 1440, 150, Taskbar::bottom, 470, 155, "fits at 150 %"},
        {1366, 768, 100, Taskbar::bottom, 300, 59, "fits, 20 pixels above the taskbar"},
        {1920, 1080, 175, Taskbar::bottom, 165, 0, "617 high: title bar at the top, bottom under the taskbar"},
        {1366, 768, 125, Taskbar::bottom, 163, 0, "614 high: as above"},
        {1366, 768, 125, Taskbar::top, 163, 40, "taskbar on top: the title bar just below it"},
        {1280, 720, 100, Taskbar::bottom, 257, 31, "fits in size; moved up 4 pixels off the taskbar"},
        {1280, 720, 100, Taskbar::top, 257, 40, "moved down 5 pixels below the taskbar"},
        {800, 600, 100, Taskbar::left, 40, 0, "wider than the work area: its left edge"},
        {1920, 1080, 125, Taskbar::left, 385, 107, "taskbar on the left, room enough: centred"},
    };
    for (const Case& c : cases) {
        int screenWidth = c.width * 100 / c.scale;
        int screenHeight = c.height * 100 / c.scale;
        rect work{0, 0, screenWidth, screenHeight};
        if (c.taskbar == Taskbar::bottom)
            work.bottom -= 40;
        else if (c.taskbar == Taskbar::top)
            work.top += 40;
        else
            work.left += 40;
        point p = windowPosition(screenWidth, screenHeight, work, outerWidth, outerHeight);
        EXPECT_EQ(p.x, c.x) << c.width << "x" << c.height << " at " << c.scale << "%: " << c.why;
        EXPECT_EQ(p.y, c.y) << c.width << "x" << c.height << " at " << c.scale << "%: " << c.why;
    }
}
