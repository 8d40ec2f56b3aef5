#include "base/HelperThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// A gate the body waits at until the test opens it, so that the test knows the
// body is still under way when it looks.
class Gate {
public:
    void open()
    {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

} // namespace

// Both ways of starting run the body once on a thread of its own, and the owner
// waits for it: on join() and, while the body is still held, on destruction.
TEST(HelperThread, RunsTheBodyBesideAndJoinsOnEveryWayOut)
{
    for (bool orRunHere : {false, true}) {
        SCOPED_TRACE(orRunHere ? "startOrRunHere" : "start");
        const std::thread::id caller = std::this_thread::get_id();
        std::thread::id ranOn;
        std::atomic<int> runs = 0;
        std::atomic<bool> ended = false;
        Gate gate;
        auto body = [&] {
            ranOn = std::this_thread::get_id();
            ++runs;
            gate.pass();
            ended = true;
        };
        {
            HelperThread helper;
            EXPECT_FALSE(helper.started());
            if (orRunHere)
                helper.startOrRunHere(body);
            else
                EXPECT_TRUE(helper.start(body));
            EXPECT_TRUE(helper.started());
            EXPECT_FALSE(ended); // held at the gate: the caller went on beside it
            gate.open();
        } // destroyed while the body may still run: it waits for it
        EXPECT_TRUE(ended);
        EXPECT_EQ(runs, 1);
        EXPECT_NE(ranOn, caller);
    }
}

// A second start waits for the first body, so one owner never runs two at once;
// join() leaves the owner ready for another.
TEST(HelperThread, StartsAgainOnlyOnceTheBodyBeforeHasEnded)
{
    std::atomic<int> running = 0;
    std::atomic<int> most = 0;
    std::atomic<int> runs = 0;
    auto body = [&] {
        most = std::max(most.load(), ++running);
        ++runs;
        --running;
    };
    HelperThread helper;
    ASSERT_TRUE(helper.start(body));
    ASSERT_TRUE(helper.start(body));
    helper.startOrRunHere(body);
    helper.join();
    EXPECT_FALSE(helper.started());
    helper.join(); // nothing to wait for
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(most, 1);
}
