/*
 * Each update works out the wanted button from the snapshot and the last shown state, sends the
 * difference, then stores it for the next.
 */
#include "window/Taskbar.h"

#include <algorithm>

TaskbarShown taskbarFor(const TaskbarShown& shown, const WindowSnapshot& s)
{
    bool failed = s.statusKind == statusError;
    // A failed install hides its bar: red then fills the whole button, so that it shows.
    int redPercent = s.progress > 0 ? std::min(s.progress, 100) : 100;
    if (s.busy && failed)
        return {TaskbarState::error, redPercent};
    if (s.busy)
        return {TaskbarState::normal, std::clamp(s.progress, 0, 100)};
    // The one use of `shown`: red can continue here after the operation, but not begin.
    if (shown.state == TaskbarState::error && failed)
        return {TaskbarState::error, redPercent};
    return {};
}

void updateTaskbar(TaskbarShown& shown, const WindowSnapshot& s, TaskbarButton& button)
{
    TaskbarShown wanted = taskbarFor(shown, s);
    bool newState = wanted.state != shown.state;
    if (newState)
        button.setState(wanted.state);
    // A new state sends its percent even when the number is equal: from none at 0 to normal at 0
    // still calls setPercent(0).
    if (wanted.state != TaskbarState::none && (newState || wanted.percent != shown.percent))
        button.setPercent(wanted.percent);
    shown = wanted;
}

void reshowTaskbar(const TaskbarShown& shown, TaskbarButton& button)
{
    if (shown.state == TaskbarState::none)
        return;
    button.setState(shown.state);
    button.setPercent(shown.percent);
}
