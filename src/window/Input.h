// The window's input rules as plain functions on plain values: which zone lies
// under the pointer, when a press and release make a click, and when the timer
// asks for a repaint. The window procedure applies them to its messages; they
// hold no system state, so they are tested natively on every system.
// Window thread only.
#pragma once

#include "window/WindowState.h"

#include <cstdint>

// The window thread's own input state; all start at zero.
struct InputState {
    int hot = zoneNone;     // zone under the pointer
    int pressed = zoneNone; // zone on which the left button went down
    std::uint32_t tick = 0; // animation counter, one step per timer message, wrapping
};

// The id of the first zone, in list order, that contains the point packed in
// lParam (x in the low 16 bits, y in the next 16, each signed); 0 when none does.
int hitTest(const zoneList& zones, std::uint64_t lParam);

// Pointer moved: true (repaint) only when the zone under it changed.
bool mouseMoved(InputState& input, const zoneList& zones, std::uint64_t lParam);

// Left button down: remembers the zone under the pointer. Always repaints.
void buttonDown(InputState& input);

// Left button up: the id of the completed click to carry out, or 0 when the press
// began elsewhere, began outside every zone, or an operation runs. Clears
// `pressed`. Always repaints.
int buttonUp(InputState& input, bool busy);

// Timer message: advances the tick; true (repaint) while busy, and when idle for
// the first 10 of every 90 tick values (the logo's animation).
bool timerTicked(InputState& input, bool busy);

// The hand cursor over a zone while nothing runs; the arrow otherwise.
bool handCursor(const InputState& input, bool busy);

// What the window tells the system when it holds off a log-off or a shutdown
// while an operation writes; null otherwise (nothing runs, or only its final
// box waits), when the session may end.
inline constexpr const char* installRunningReason = "Идёт установка русификации — дождитесь её окончания";
inline constexpr const char* restoreRunningReason = "Идёт восстановление оригинала — дождитесь его окончания";
const char* sessionEndRefusal(bool writing, bool uninstallMode);
