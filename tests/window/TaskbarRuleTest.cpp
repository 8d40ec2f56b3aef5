/*
 * Checks the taskbar button's rule with no window behind it, first one decision at a time and then
 * as a run of updates. taskbarFor gets what the button shows now and a snapshot, and its answer is
 * compared with a table row. updateTaskbar carries one TaskbarShown from call to call, so the
 * second test depends on the order of its updates, and Recorder keeps what reached the button.
 */
#include "window/Taskbar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes each call down as text, so one comparison of the list checks values, order and calls that
// should not have come.
class Recorder final : public TaskbarButton {
public:
    void setState(TaskbarState state) override
    {
        // Indexed by the enumerator's value: the names must follow the order of TaskbarState, and
        // a new state needs its name here.
        static const char* names[] = {"none", "normal", "error"};
        calls.push_back(std::string("state ") + names[static_cast<int>(state)]);
    }
    void setPercent(int percent) override { calls.push_back("percent " + std::to_string(percent)); }
    std::vector<std::string> calls;
};

WindowSnapshot snapshot(bool busy, int kind, int progress)
{
    WindowSnapshot s;
    s.busy = busy;
    s.statusKind = kind;
    s.progress = progress;
    s.statusText = kind == statusNeutral ? "" : "текст";
    return s;
}

} // namespace

TEST(TaskbarRule, WhatTheButtonShows)
{
    using enum TaskbarState;
    struct Case {
        // What the button showed before the snapshot came; an idle error snapshot keeps error if
        // it was there, but does not raise it from none.
        TaskbarState shown;
        bool busy;
        int kind, progress;
        TaskbarState state;
        int percent;
        const char* why;
    } cases[] = {
        {none, false, statusNeutral, 0, none, 0, "idle"},
        {none, false, statusError, 0, none, 0, "no path chosen: an error, but no operation failed"},
        {none, true, statusNeutral, 0, normal, 0, "just started"},
        {normal, true, statusNeutral, 45, normal, 45, "running"},
        {normal, true, statusSuccess, 100, normal, 100, "done, the box is up"},
        {normal, false, statusSuccess, 100, none, 0, "done, the box closed"},
        {normal, true, statusError, 0, error, 100, "failed install: its bar is hidden, red fills the button"},
        {normal, true, statusError, 65, error, 65, "failed restore: red where it stopped"},
        {error, false, statusError, 0, error, 100, "the failure stays while its status does"},
        {error, false, statusNeutral, 0, none, 0, "a new path empties the status"},
        {error, true, statusNeutral, 3, normal, 3, "the next run"},
        {none, true, statusNeutral, 250, normal, 100, "a percent beyond the bar's"},
    };
    for (const Case& c : cases) {
        TaskbarShown got = taskbarFor(TaskbarShown{c.shown, 0}, snapshot(c.busy, c.kind, c.progress));
        EXPECT_EQ(got.state, c.state) << c.why;
        // Without a bar the percent means nothing, so the 0 in those rows is not compared.
        if (c.state != none) {
            EXPECT_EQ(got.percent, c.percent) << c.why;
        }
    }
}

TEST(TaskbarRule, CallsOnlyWhatChangedStateFirst)
{
    Recorder button;
    TaskbarShown shown;
    updateTaskbar(shown, snapshot(false, statusNeutral, 0), button);
    updateTaskbar(shown, snapshot(true, statusNeutral, 0), button);
    updateTaskbar(shown, snapshot(true, statusNeutral, 0), button);
    updateTaskbar(shown, snapshot(true, statusNeutral, 45), button);
    updateTaskbar(shown, snapshot(true, statusError, 0), button);
    updateTaskbar(shown, snapshot(false, statusError, 0), button);
    updateTaskbar(shown, snapshot(false, statusNeutral, 0), button);
    // Seven updates make six calls: the idle one and the two repeats add nothing, 45 sends only a
    // percent, the error at progress 0 sends its state and then 100, and the end sends a state
    // alone.
    EXPECT_EQ(button.calls, (std::vector<std::string>{"state normal", "percent 0", "percent 45", "state error",
                                                      "percent 100", "state none"}));
}
