// The window's life around its operations: the picture when an operation ends,
// a log-off while one runs, the taskbar starting again, and the end of the
// window thread inside its COM apartment.
#include "WindowFixture.h"

#include <future>

namespace {

using namespace windowtest;

using Calls = std::vector<std::string>;

bool repaintAsked(HWND window)
{
    return GetUpdateRect(window, nullptr, FALSE) != 0;
}

TEST_F(WindowTest, TheButtonShowsTheEndAsSoonAsTheOperationEnds)
{
    shared().exePath = "C:\\game\\MTGrimsail.exe";
    holdBox = true;
    release();
    click(installButton);
    waitForBox(1);
    pump();
    EXPECT_EQ(primaryLook(windowThread().painted), PrimaryLook::waiting);
    ValidateRect(window, nullptr);
    // The box closes; no tick and no message is handled meanwhile.
    holdBox = false;
    for (int i = 0; i < 1000 && shared().busy; ++i)
        std::this_thread::sleep_for(2ms);
    ASSERT_FALSE(shared().busy);
    EXPECT_TRUE(repaintAsked(window)) << "the worker's end asks for the new picture itself";
    UpdateWindow(window);
    EXPECT_EQ(primaryLook(windowThread().painted), PrimaryLook::finished);
    EXPECT_EQ(zoneIds(), (std::vector<int>{1, 2, 3}));
}

TEST_F(WindowTest, AStateChangeNoClickMadeIsPaintedAtTheNextTick)
{
    pump();
    ValidateRect(window, nullptr);
    // Past the logo's animation, where an idle tick repaints nothing by itself.
    windowThread().input.tick = 20;
    tick();
    EXPECT_FALSE(repaintAsked(window)) << "nothing changed";
    {
        std::lock_guard lock(shared().statusMutex);
        shared().statusText = "Поиск игры…";
    }
    tick();
    EXPECT_TRUE(repaintAsked(window));
}

TEST_F(WindowTest, ALogOffIsHeldWithTheReasonWhileAnOperationRuns)
{
    struct Case {
        const char* name;
        bool restore;
        const char* reason;
    } cases[] = {
        {"install", false, "Идёт установка русификации — дождитесь её окончания"},
        {"restore", true, "Идёт восстановление оригинала — дождитесь его окончания"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uninstallMode = c.restore;
        record.sessionHolds.clear();
        EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE) << "idle: the session may end";
        EXPECT_EQ(record.sessionHolds, Calls{});

        shared().busy = true;
        shared().writing = true;
        EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), FALSE);
        EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, 0), FALSE) << "a shutdown as well";
        EXPECT_EQ(record.sessionHolds, (Calls{c.reason, c.reason}));
        tick();
        EXPECT_EQ(record.sessionHolds.size(), 2u) << "held while the operation runs";

        shared().writing = false;
        shared().busy = false;
        tick();
        EXPECT_EQ(record.sessionHolds.back(), "released") << "let go once it has ended";
        tick();
        EXPECT_EQ(record.sessionHolds.size(), 3u) << "once";
    }
}

// Once the operation has returned, its final box alone holds nothing: the
// writes are done, so a log-off then loses nothing. A hold asked for while it
// wrote is let go at the next tick, though the box still waits for OK.
TEST_F(WindowTest, ALogOffIsNotHeldByTheFinalBoxAlone)
{
    struct Case {
        const char* name;
        bool restore;
        bool fails;
    } cases[] = {
        {"install", false, false},
        {"failed install", false, true},
        {"restore", true, false},
        {"failed restore", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uninstallMode = c.restore;
        shared().exePath = "C:\\game\\MTGrimsail.exe";
        shared().finished = false;
        InvalidateRect(window, nullptr, FALSE);
        UpdateWindow(window);
        record.sessionHolds.clear();
        engineResult = c.fails ? Result<>(fail("нет места на диске")) : Result<>();
        holdBox = true;
        {
            std::lock_guard lock(gate);
            released = false;
        }
        click(c.restore ? restoreButton : installButton);
        waitForProgress(c.restore ? 65 : 45);
        EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), FALSE) << "the operation writes";
        ASSERT_EQ(record.sessionHolds.size(), 1u);

        release();
        waitForBox(1);
        ASSERT_TRUE(shared().busy) << "the box waits for OK";
        EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE) << "only the box waits";
        tick();
        EXPECT_EQ(record.sessionHolds, (Calls{record.sessionHolds[0], "released"}));
        EXPECT_TRUE(shared().busy) << "the window still refuses clicks and its close";

        holdBox = false;
        waitIdle();
        joinWorker();
        {
            std::lock_guard lock(record.mutex);
            record.boxes.clear();
        }
        quitPosted();
    }
}

TEST_F(WindowTest, ANewTaskbarButtonLearnsWhatTheOldOneShowed)
{
    UINT created = RegisterWindowMessageW(L"TaskbarButtonCreated");
    SendMessageW(window, created, 0, 0);
    EXPECT_EQ(taskbarCalls(), Calls{}) << "idle: nothing to show";

    shared().exePath = "C:\\game\\MTGrimsail.exe";
    holdBox = true;
    click(installButton);
    waitForProgress(45);
    tick();
    EXPECT_EQ(taskbarCalls(), (Calls{"state normal", "percent 45"}));
    SendMessageW(window, created, 0, 0);
    EXPECT_EQ(taskbarCalls(), (Calls{"state normal", "percent 45"})) << "mid-install";

    engineResult = fail("нет места на диске");
    release();
    waitForBox(1);
    tick();
    holdBox = false;
    waitIdle();
    tick();
    taskbarCalls();
    SendMessageW(window, created, 0, 0);
    EXPECT_EQ(taskbarCalls(), (Calls{"state error", "percent 100"})) << "red stays after the failure";
}

// Stands in for the taskbar's COM object: notes, as it is released, whether the
// thread's apartment was still there.
class ApartmentWitness final : public TaskbarButton {
public:
    explicit ApartmentWitness(std::promise<bool>& insideApartment)
        : inside_(insideApartment)
    {
    }
    ~ApartmentWitness() override
    {
        // Joining another kind of apartment fails only while this thread is in one.
        HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(hr))
            CoUninitialize();
        inside_.set_value(hr == RPC_E_CHANGED_MODE);
    }
    void setState(TaskbarState) override {}
    void setPercent(int) override {}

private:
    std::promise<bool>& inside_;
};

TEST(WindowLife, TheTaskbarObjectIsReleasedInsideTheApartment)
{
    std::promise<bool> insideApartment;
    std::future<bool> inside = insideApartment.get_future();
    int code = -1;
    bool windowLeft = false;
    // A thread of its own, in no apartment yet, as the program's first thread.
    std::thread life([&] {
        code = runWindow([&](HWND window) {
            PostMessageW(window, WM_CLOSE, 0, 0);
            return std::make_unique<ApartmentWitness>(insideApartment);
        });
        windowLeft = mainWnd.load() == nullptr && !FindWindowW(L"ZELTOWnd3", nullptr);
    });
    life.join();
    EXPECT_EQ(code, 0);
    ASSERT_EQ(inside.wait_for(0s), std::future_status::ready) << "released before the window thread ended";
    EXPECT_TRUE(inside.get()) << "released before CoUninitialize";
    EXPECT_TRUE(windowLeft) << "the window is gone when its life ends";
}

} // namespace
