// The real window in a test process, driven with messages as the system
// delivers them; the operations behind the clicks, the taskbar button and the
// flash are stand-ins that record what reaches them.
#pragma once

#include "platform/win32/Com.h"
#include "platform/win32/WinCalls.h"
#include "steps/Mode.h"
#include "window/Actions.h"
#include "window/Window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace windowtest {

using namespace std::chrono_literals;

inline LPARAM at(int x, int y)
{
    return MAKELPARAM(x, y);
}

// Zone centres on the install card and the restore card.
constexpr POINT browse{600, 270};
constexpr POINT firstToggle{300, 340};
constexpr POINT secondToggle{300, 390};
constexpr POINT installButton{380, 450};
constexpr POINT restoreButton{380, 420};
constexpr POINT nowhere{20, 20};

struct Recorded {
    std::mutex mutex;
    std::vector<std::string> boxes; // "caption|text"
    int installs = 0;
    int replaces = 0;
    int restores = 0;
    int picks = 0;
    int selfDeletes = 0;
    // The taskbar button's calls and the flashes, in the order they came.
    std::vector<std::string> taskbar;
    // The log-off holds: the reason named, or "released".
    std::vector<std::string> sessionHolds;
};

// Stands in for the system's ITaskbarList3.
class RecordingTaskbar final : public TaskbarButton {
public:
    explicit RecordingTaskbar(Recorded& record)
        : record_(record)
    {
    }
    void setState(TaskbarState state) override
    {
        static const char* names[] = {"none", "normal", "error"};
        add(std::string("state ") + names[static_cast<int>(state)]);
    }
    void setPercent(int percent) override { add("percent " + std::to_string(percent)); }

private:
    void add(std::string call)
    {
        std::lock_guard lock(record_.mutex);
        record_.taskbar.push_back(std::move(call));
    }
    Recorded& record_;
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SharedState& s = shared();
        s.busy = false;
        s.finished = false;
        s.exePath.clear();
        s.optUninstaller = true;
        s.optActors = false;
        s.statusText.clear();
        s.statusKind = 0;
        s.progress = 0;
        windowThread().input = {};
        uninstallMode = false;
        restoreDir = "C:\\game\\ZELTO_backup";

        hooks().pickExe = [this](HWND) {
            ++record.picks;
            return pickResult;
        };
        hooks().install = [this](const std::string&, const std::string&, const progressFn& progress) {
            {
                std::lock_guard lock(record.mutex);
                ++record.installs;
            }
            progress(installProgress, 45);
            waitForRelease();
            if (engineThrows)
                engineThrows();
            return engineOutcome();
        };
        hooks().replace = [this](const std::string&, const std::string&, const progressFn& progress) {
            {
                std::lock_guard lock(record.mutex);
                ++record.replaces;
            }
            progress("Восстановление: DataPC_voice_eng.vpak", 20);
            progress(installProgress, 70);
            return replaceOutcome;
        };
        hooks().ask = [this](HWND, std::string_view text, std::string_view caption) {
            std::lock_guard lock(record.mutex);
            record.boxes.push_back("?" + std::string(caption) + "|" + std::string(text));
            return answer;
        };
        hooks().uninstall = [this](const std::string&, const progressFn& progress) {
            {
                std::lock_guard lock(record.mutex);
                ++record.restores;
            }
            progress("Восстановление: DataPC_voice_eng.vpak", 65);
            waitForRelease();
            if (engineThrows)
                engineThrows();
            return engineOutcome();
        };
        hooks().msgBox = [this](HWND, std::string_view text, std::string_view caption) {
            {
                std::lock_guard lock(record.mutex);
                record.boxes.push_back(std::string(caption) + "|" + std::string(text));
            }
            while (holdBox)
                std::this_thread::sleep_for(1ms);
        };
        hooks().attention = [this](HWND) {
            std::lock_guard lock(record.mutex);
            record.taskbar.push_back("flash");
        };
        hooks().scheduleSelfDelete = [this] {
            ++record.selfDeletes;
            inSelfDelete = true;
            while (holdSelfDelete)
                std::this_thread::sleep_for(1ms);
        };

        window = createMainWindow();
        ASSERT_NE(window, nullptr);
        windowThread().taskbar = std::make_unique<RecordingTaskbar>(record);
        windowThread().holdSessionEnd = [this](HWND, const char* reason) {
            record.sessionHolds.push_back(reason ? reason : "released");
        };
    }

    void TearDown() override
    {
        release();
        holdSelfDelete = false;
        holdBox = false;
        waitIdle();
        joinWorker();
        if (window)
            DestroyWindow(window);
        windowThread().taskbar.reset();
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    void waitForRelease()
    {
        std::unique_lock lock(gate);
        opened.wait(lock, [this] { return released; });
    }
    void release()
    {
        std::lock_guard lock(gate);
        released = true;
        opened.notify_all();
    }

    // Lets the worker finish its box and clear busy, pumping this thread's messages.
    void waitIdle()
    {
        for (int i = 0; i < 500 && shared().busy; ++i) {
            pump();
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_FALSE(shared().busy);
        pump();
    }

    void pump()
    {
        // Wine hands out the quit message even to a peek filtered by window; keep it.
        MSG m;
        while (PeekMessageW(&m, window, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT)
                quitSeen = true;
            else
                DispatchMessageW(&m);
        }
        UpdateWindow(window);
    }

    void click(POINT p)
    {
        SendMessageW(window, WM_MOUSEMOVE, 0, at(p.x, p.y));
        SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at(p.x, p.y));
        SendMessageW(window, WM_LBUTTONUP, 0, at(p.x, p.y));
        UpdateWindow(window); // the paint refills the zones from the new state
    }

    bool quitPosted()
    {
        MSG m;
        bool posted = std::exchange(quitSeen, false);
        return PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0 || posted;
    }

    std::vector<int> zoneIds()
    {
        std::vector<int> ids;
        for (const zone& z : windowThread().zones)
            ids.push_back(z.id);
        return ids;
    }

    WindowSnapshot now() { return takeSnapshot(); }

    // One timer message, as the system sends it every 40 ms.
    void tick() { SendMessageW(window, WM_TIMER, 1, 0); }

    std::vector<std::string> taskbarCalls()
    {
        std::lock_guard lock(record.mutex);
        return std::exchange(record.taskbar, {});
    }

    size_t boxCount()
    {
        std::lock_guard lock(record.mutex);
        return record.boxes.size();
    }

    // Until the worker's final box is up (held there while holdBox is set).
    void waitForBox(size_t count)
    {
        for (int i = 0; i < 1000 && boxCount() < count; ++i)
            std::this_thread::sleep_for(2ms);
        ASSERT_EQ(boxCount(), count);
    }

    void waitForProgress(int percent)
    {
        for (int i = 0; i < 1000 && now().progress != percent; ++i)
            std::this_thread::sleep_for(2ms);
        ASSERT_EQ(now().progress, percent);
    }

    ComApartment apartment; // the window thread's, as in the program
    HWND window = nullptr;
    bool quitSeen = false;
    Recorded record;
    std::string pickResult = "C:\\Игры & 100% моды\\MTGrimsail.exe";
    Result<> engineResult;
    Outcome outcome; // what the stand-in engine tells beside its success
    Result<Outcome> engineOutcome() const
    {
        if (!engineResult)
            return std::unexpected(engineResult.error());
        return outcome;
    }
    std::function<void()> engineThrows; // called by the stand-in engine, when set
    bool answer = false;                 // the player's answer to a question: «Да» or «Нет»
    Result<Outcome> replaceOutcome;      // what the stand-in replace returns
    std::string installProgress = "Русификация: DataPC_voice_eng.vpak";
    std::atomic<bool> inSelfDelete{false};
    std::atomic<bool> holdSelfDelete{false};
    std::atomic<bool> holdBox{false};
    std::mutex gate;
    std::condition_variable opened;
    bool released = false;
};

} // namespace windowtest
