// The window's taskbar button while minutes of work run with the window
// minimised: the bar's percent while an operation runs, red when it failed,
// nothing when idle. Portable: the rule on the snapshot, and the button as an
// interface that the system's ITaskbarList3 (SystemTaskbar.h) or a test's
// stand-in implements. Window thread only.
#pragma once

#include "window/WindowState.h"

enum class TaskbarState { none, normal, error };

// What the button shows.
struct TaskbarShown {
    TaskbarState state = TaskbarState::none;
    int percent = 0; // 0 to 100; meaningless with none
};

class TaskbarButton {
public:
    virtual ~TaskbarButton() = default;
    virtual void setState(TaskbarState state) = 0;
    virtual void setPercent(int percent) = 0;
};

// What the button should show now, given what it shows. While an operation runs:
// the bar's percent, or red once the operation has failed (its final box is up).
// Afterwards red stays as long as the status line shows that failure; otherwise
// nothing. An error status that no operation produced (no path chosen) is not red.
TaskbarShown taskbarFor(const TaskbarShown& shown, const WindowSnapshot& state);

// Brings the button to what the snapshot asks, calling it only for what changed:
// the state first, then the percent.
void updateTaskbar(TaskbarShown& shown, const WindowSnapshot& state, TaskbarButton& button);

// A button made anew (the taskbar started again, as after Explorer's restart)
// shows nothing: tells it again what `shown` says it shows.
void reshowTaskbar(const TaskbarShown& shown, TaskbarButton& button);
