// The restore's pipeline between its planning and its writing, with recorded
// planners and writers: every entry is planned and written once, its reads before
// its writes; on a device read one stream at a time, one plan's writes and flush
// end before the next plan on that device reads; and writing that ends by an
// exception leaves with every planner joined, also those that wait for a turn
// which a plan left unwritten holds.
#include "patch/PlanPipeline.h"

#include "BothReadings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace {

// Every path on the device its first letter names, which the system cannot
// judge: the fixed verdict decides how it is read.
DeviceFacts deviceOfFirstLetter(const std::string& path)
{
    return {path.substr(0, 1), SeekPenalty::unknown};
}

std::vector<PipelineEntry> entriesOn(const std::vector<std::string>& paths)
{
    std::vector<PipelineEntry> entries;
    for (std::size_t i = 0; i < paths.size(); ++i)
        entries.push_back({1000 * (paths.size() - i), paths[i]});
    return entries;
}

struct Event {
    char what; // 'r' a read of the plan, 'w' a write, 'f' the flush
    std::size_t entry;
};

// What the planners and the writer did, in the order they did it, and how many
// planners are waiting for a device's turn now (the plan's own word: onWait).
class Recorder {
public:
    explicit Recorder(ReadingPlan& reading)
    {
        reading.onWait([this] {
            waitedOnThisThread() = true;
            std::lock_guard lock(mutex_);
            ++waiting_;
            changed_.notify_all();
        });
    }

    // A planner that has its turn: it reads, twice (the orig_ file, the archive).
    void planned(std::size_t entry)
    {
        std::lock_guard lock(mutex_);
        if (std::exchange(waitedOnThisThread(), false))
            --waiting_;
        events_.push_back({'r', entry});
        events_.push_back({'r', entry});
        ++plans_;
        changed_.notify_all();
    }

    void add(char what, std::size_t entry)
    {
        std::lock_guard lock(mutex_);
        events_.push_back({what, entry});
    }

    // Waits until `ready` holds of (plans made, planners waiting, reads of
    // entries other than `entry` since `since` events). The bound only ends a
    // broken run; the test waits for the plan's word, never for time.
    template <class Ready>
    void waitFor(Ready ready, std::size_t entry, std::size_t since)
    {
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(60), [&] {
            std::size_t othersRead = 0;
            for (std::size_t k = since; k < events_.size(); ++k)
                othersRead += events_[k].what == 'r' && events_[k].entry != entry;
            return ready(plans_, waiting_, othersRead);
        }));
    }

    std::size_t size()
    {
        std::lock_guard lock(mutex_);
        return events_.size();
    }
    std::vector<Event> events()
    {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    static bool& waitedOnThisThread()
    {
        thread_local bool waited = false;
        return waited;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
    std::size_t plans_ = 0;
    std::size_t waiting_ = 0;
};

std::string shown(const std::vector<Event>& events)
{
    std::string text;
    for (const Event& e : events)
        text += e.what + std::to_string(e.entry) + " ";
    return text;
}

} // namespace

class Pipeline : public BothReadings {};

TEST_P(Pipeline, EveryPlanIsWrittenOnceAndOnOneStreamItsWritesEndBeforeTheNextPlanReads)
{
    const std::vector<std::string> paths = {"a/0", "a/1", "a/2", "a/3", "a/4", "a/5"};
    const std::vector<PipelineEntry> entries = entriesOn(paths);
    ReadingPlan reading(deviceOfFirstLetter);
    MemoryBudget budget(1 << 20);
    Recorder record(reading);
    std::size_t written = 0;
    planAndWrite<std::size_t>(
        entries, reading, budget,
        [&](std::size_t i, ReadingPlan::Turn* turn) -> Result<std::size_t> {
            EXPECT_NE(turn, nullptr);
            record.planned(i);
            return i;
        },
        [&](std::size_t i, Result<std::size_t> plan) {
            ASSERT_TRUE(plan) << plan.error().text;
            EXPECT_EQ(*plan, i);
            std::size_t since = record.size();
            record.add('w', i);
            // While this plan is written, let another plan read if it can: go on
            // once one has, or once one waits for the device instead.
            if (++written < entries.size() && GetParam() == Streams::one)
                record.waitFor([](std::size_t, std::size_t waiting, std::size_t othersRead) {
                    return waiting > 0 || othersRead > 0;
                }, i, since);
            record.add('w', i);
            record.add('f', i);
        });

    const std::vector<Event> events = record.events();
    SCOPED_TRACE(shown(events));
    // Each entry: two reads, two writes, a flush, in that order.
    std::map<std::size_t, std::string> byEntry;
    for (const Event& e : events)
        byEntry[e.entry] += e.what;
    ASSERT_EQ(byEntry.size(), entries.size());
    for (const auto& [entry, what] : byEntry)
        EXPECT_EQ(what, "rrwwf") << entry;
    if (GetParam() == Streams::one) {
        // One entry after another, each whole before the next begins.
        std::set<std::size_t> done;
        for (std::size_t k = 0; k < events.size(); ++k) {
            if (k > 0 && events[k].entry != events[k - 1].entry) {
                EXPECT_EQ(events[k - 1].what, 'f') << "at event " << k;
                EXPECT_TRUE(done.insert(events[k - 1].entry).second);
            }
        }
    }
}

TEST_P(Pipeline, WritingThatThrowsLeavesWithEveryPlannerJoined)
{
    // Two devices: while a plan of one is written, the other's first plan waits
    // for the writer with its device's turn, and their second plans wait for the
    // turns.
    const std::vector<std::string> paths = {"b/0", "a/0", "b/1", "a/1"};
    const std::vector<PipelineEntry> entries = entriesOn(paths);
    ReadingPlan reading(deviceOfFirstLetter);
    MemoryBudget budget(1 << 20);
    Recorder record(reading);
    std::size_t plansMade = 0;
    std::mutex counted;
    auto write = [&](std::size_t i, Result<std::size_t>) {
        if (GetParam() == Streams::one)
            record.waitFor([](std::size_t plans, std::size_t waiting, std::size_t) {
                return plans >= 2 && waiting > 0;
            }, i, 0);
        throw std::bad_alloc();
    };
    EXPECT_THROW(planAndWrite<std::size_t>(
                     entries, reading, budget,
                     [&](std::size_t i, ReadingPlan::Turn*) -> Result<std::size_t> {
                         record.planned(i);
                         std::lock_guard lock(counted);
                         ++plansMade;
                         return i;
                     },
                     write),
                 std::bad_alloc);
    // Every planner ran to its end before the call was left.
    std::lock_guard lock(counted);
    EXPECT_EQ(plansMade, entries.size());
}

READ_BOTH_WAYS(Pipeline);
