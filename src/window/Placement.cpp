#include "window/Placement.h"

#include <algorithm>

namespace {

// One axis: the centred start if it fits between low and high, else the nearest
// start that does, else low.
int place(int centred, int size, int low, int high)
{
    if (size > high - low)
        return low;
    return std::clamp(centred, low, high - size);
}

} // namespace

point windowPosition(int screenWidth, int screenHeight, const rect& work, int width, int height)
{
    // Division truncating toward zero: a window larger than the screen starts left of or above it.
    int x = (screenWidth - width) / 2;
    int y = (screenHeight - height) / 2;
    bool fits = work.left <= x && work.top <= y && x + width <= work.right && y + height <= work.bottom;
    if (fits)
        return {x, y};
    return {place(x, width, work.left, work.right), place(y, height, work.top, work.bottom)};
}
