// The taskbar button through an install, a failure and a restore, with a stand-in
// for the system's ITaskbarList3; the timer ticks are sent by hand, so each call
// shows where in the operation it came.
#include "WindowFixture.h"

namespace {

using namespace windowtest;

using Calls = std::vector<std::string>;

TEST_F(WindowTest, TaskbarFollowsAnInstall)
{
    shared().exePath = "C:\\game\\MTGrimsail.exe";
    tick();
    EXPECT_EQ(taskbarCalls(), Calls{}) << "idle: nothing";

    holdBox = true;
    click(installButton);
    waitForProgress(45);
    tick();
    EXPECT_EQ(taskbarCalls(), (Calls{"state normal", "percent 45"}));
    tick();
    EXPECT_EQ(taskbarCalls(), Calls{}) << "only what changed";

    release();
    waitForBox(1);
    EXPECT_EQ(taskbarCalls(), Calls{"flash"}) << "the window is called back before the box";
    tick();
    EXPECT_EQ(taskbarCalls(), Calls{"percent 100"}) << "the box waits with the bar full";
    holdBox = false;
    waitIdle();
    tick();
    EXPECT_EQ(taskbarCalls(), Calls{"state none"});
}

TEST_F(WindowTest, TaskbarTurnsRedOnAFailureUntilTheStatusChanges)
{
    click(installButton); // no path: an error status, but no operation failed
    tick();
    EXPECT_EQ(taskbarCalls(), Calls{});

    shared().exePath = "C:\\game\\MTGrimsail.exe";
    engineResult = fail("русификация уже установлена");
    holdBox = true;
    click(installButton);
    waitForProgress(45);
    tick();
    release();
    waitForBox(1);
    tick();
    // The failed install hides its bar: red fills the button.
    EXPECT_EQ(taskbarCalls(), (Calls{"state normal", "percent 45", "flash", "state error", "percent 100"}));
    holdBox = false;
    waitIdle();
    tick();
    click(secondToggle);
    tick();
    EXPECT_EQ(taskbarCalls(), Calls{}) << "red while the status line shows the failure";

    click(browse); // a path chosen again empties the status line
    tick();
    EXPECT_EQ(taskbarCalls(), Calls{"state none"});
}

TEST_F(WindowTest, TaskbarFollowsARestoreAndItsFailure)
{
    uninstallMode = true;
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    engineResult = fail("нет резервной копии DataPC_voice_eng.vpak");
    holdBox = true;
    click(restoreButton);
    waitForProgress(65);
    tick();
    release();
    waitForBox(1);
    tick();
    // A failed restore keeps its bar: red at the same percent.
    EXPECT_EQ(taskbarCalls(), (Calls{"state normal", "percent 65", "flash", "state error", "percent 65"}));
    holdBox = false;
    waitIdle();

    engineResult = {};
    holdBox = true;
    click(restoreButton);
    waitForBox(2);
    tick();
    holdBox = false;
    waitIdle();
    tick();
    EXPECT_EQ(taskbarCalls(), (Calls{"flash", "state normal", "percent 100", "state none"}));
}

} // namespace
