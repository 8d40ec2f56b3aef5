// Where the window opens. Portable: the rule on plain numbers, tested natively.
//
// The process declares no DPI awareness, so the system scales the window and
// hands this process a scaled screen: every size here is in the pixels that this
// process sees, in which the window keeps its 96-DPI size and the screen shrinks
// with the scale. At 175 % on 1920 x 1080 that screen is 1097 x 617, lower than
// the window.
#pragma once

#include "window/WindowState.h"

struct point {
    int x = 0;
    int y = 0;
};

// The top-left corner of a window of width x height (its outer size): centred on
// the screen of screenWidth x screenHeight when it then lies wholly in `work`,
// the work area of its monitor (the screen without the taskbar). Otherwise moved
// the least distance that brings it inside; a window taller than the work area
// sits at its top, so the title bar stays reachable and the bottom is what goes
// under the taskbar, and one wider than it sits at its left edge, as the system
// places windows too big for the screen.
point windowPosition(int screenWidth, int screenHeight, const rect& work, int width, int height);
