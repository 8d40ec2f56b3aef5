// The request that keeps the system awake, through the procedure table's
// stand-in: made by the outermost object of a thread, cleared when it goes.
#include "platform/KeepAwake.h"

#include "platform/win32/AwakeRecorder.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace {

using Calls = std::vector<std::string>;

TEST(KeepAwake, TheOutermostObjectOfAThreadAsksAndClears)
{
    AwakeRecorder recorder;
    {
        KeepAwake operation;
        EXPECT_EQ(recorder.take(), Calls{"awake"});
        {
            KeepAwake inner; // a restore inside a longer run
            EXPECT_EQ(recorder.take(), Calls{}) << "already asked";
        }
        EXPECT_EQ(recorder.take(), Calls{}) << "the outer object still holds it";
    }
    EXPECT_EQ(recorder.take(), Calls{"cleared"});

    // Another thread's request is its own: it asks and clears for itself.
    std::optional<KeepAwake> mine(std::in_place);
    recorder.take();
    std::thread([] { KeepAwake other; }).join();
    EXPECT_EQ(recorder.take(), (Calls{"awake@other", "cleared@other"}));
    mine.reset();
    EXPECT_EQ(recorder.take(), Calls{"cleared"});
}

TEST(KeepAwake, TheRealProcedureIsBoundAgainAfterTheStandIn)
{
    {
        AwakeRecorder recorder;
    }
    void* real = findSystemProc(SystemProc::SetThreadExecutionState);
    EXPECT_EQ(real, reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadExecutionState")));
    KeepAwake awake; // the system's own answers: nothing to see but no failure
}

} // namespace
