/*
 * Turns pointer messages into clicks through two fields: mouseMoved keeps hot current, buttonDown
 * copies it to pressed, and buttonUp compares the two. A press therefore counts for the zone found
 * by the last reported move.
 */
#include "window/Input.h"

namespace {

// Left and top edges count as inside, right and bottom do not, so neighbouring zones that share an
// edge never both match.
bool contains(const rect& r, int x, int y)
{
    return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
}

} // namespace

int hitTest(const zoneList& zones, std::uint64_t lParam)
{
    // A drag outside the client area reports negative coordinates.
    int x = static_cast<std::int16_t>(lParam & 0xFFFF);
    int y = static_cast<std::int16_t>(lParam >> 16 & 0xFFFF);
    for (const zone& z : zones) {
        if (contains(z.r, x, y))
            return z.id;
    }
    return zoneNone;
}

bool mouseMoved(InputState& input, const zoneList& zones, std::uint64_t lParam)
{
    int id = hitTest(zones, lParam);
    if (id == input.hot)
        return false;
    input.hot = id;
    return true;
}

void buttonDown(InputState& input)
{
    input.pressed = input.hot;
}

int buttonUp(InputState& input, bool busy)
{
    // Saved before the reset, so a release ends the press even when it yields no click.
    int c = input.pressed;
    input.pressed = zoneNone;
    if (c != zoneNone && c == input.hot && !busy)
        return c;
    return zoneNone;
}

bool timerTicked(InputState& input, bool busy)
{
    input.tick += 1;
    return busy || input.tick % 90 < 10;
}

bool handCursor(const InputState& input, bool busy)
{
    return input.hot != zoneNone && !busy;
}

const char* sessionEndRefusal(bool writing, bool uninstallMode)
{
    if (!writing)
        return nullptr;
    return uninstallMode ? restoreRunningReason : installRunningReason;
}
