// The reading plan (one stream at a time on a device that seeks), the gathering
// of runs' bytes from a stream's blocks, and the run records read ahead.
#include "patch/Payload.h"
#include "patch/ReadingPlan.h"
#include "patch/RunsGather.h"

#include "TestFiles.h"
#include "TestStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Two devices: "hdd/..." and "ssd/..." and "share/..." as the system would tell them.
DeviceFacts factsOf(const std::string& path)
{
    if (path.starts_with("ssd/"))
        return {"ssd", SeekPenalty::none};
    if (path.starts_with("hdd/"))
        return {"hdd", SeekPenalty::seeks};
    return {"share", SeekPenalty::unknown};
}

constexpr std::uint64_t probe = 1000;

} // namespace

TEST(ReadingPlan, JudgesEachDeviceByTheSystemsWordThenByItsFirstStream)
{
    struct Case {
        const char* path;
        double secondsForProbe; // how long the first stream took for its probe bytes
        Streams before;
        Streams after;
    };
    // 1000 bytes a second is the limit of these plans.
    const Case cases[] = {
        {"ssd/a", 100, Streams::parallel, Streams::parallel}, // the system's word stands
        {"hdd/a", 100, Streams::one, Streams::one},
        {"hdd/a", 0.5, Streams::one, Streams::parallel}, // in memory although it reports rotating
        {"share/a", 100, Streams::one, Streams::one},
        {"share/a", 0.5, Streams::one, Streams::parallel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + ", " + std::to_string(c.secondsForProbe) + " s");
        ReadingPlan plan(factsOf, 1000, probe);
        EXPECT_EQ(plan.streamsFor(c.path), c.before);
        {
            ReadingPlan::Turn turn = plan.enter(c.path);
            turn.delivered(probe / 2, c.secondsForProbe / 2);
            EXPECT_EQ(plan.streamsFor(c.path), c.before); // not judged on half the probe
            turn.delivered(probe / 2, c.secondsForProbe / 2);
        }
        EXPECT_EQ(plan.streamsFor(c.path), c.after);
        EXPECT_EQ(plan.streamsFor(std::string(c.path) + "-other-file"), c.after); // the device's verdict
    }
}

// The test builds' fixed verdict stands for every device, whatever the system
// says and however fast the first stream reads; lifted, the plans judge again.
TEST(ReadingPlan, FixedVerdictStandsForEveryDevice)
{
    for (Streams fixed : {Streams::parallel, Streams::one}) {
        fixReadingVerdict(fixed);
        for (const char* path : {"ssd/a", "hdd/a", "share/a"}) {
            for (double seconds : {100.0, 0.5}) {
                SCOPED_TRACE(std::string(path) + ", " + std::to_string(seconds) + " s");
                ReadingPlan plan(factsOf, 1000, probe);
                EXPECT_EQ(plan.streamsFor(path), fixed);
                plan.enter(path).delivered(probe, seconds);
                EXPECT_EQ(plan.streamsFor(path), fixed);
            }
        }
    }
    fixReadingVerdict(std::nullopt);
    ReadingPlan plan(factsOf, 1000, probe);
    EXPECT_EQ(plan.streamsFor("ssd/a"), Streams::parallel);
    EXPECT_EQ(plan.streamsFor("hdd/a"), Streams::one);
}

TEST(ReadingPlan, ParallelDevicesLetStreamsOverlap)
{
    ReadingPlan plan(factsOf, 1000, probe);
    // All on this one thread: a stream that had to wait would never return.
    ReadingPlan::Turn ssd1 = plan.enter("ssd/a");
    ReadingPlan::Turn ssd2 = plan.enter("ssd/b");
    ReadingPlan::Turn hdd = plan.enter("hdd/a"); // another device is not held up
    ReadingPlan::Turn share = plan.enter("share/a");
    share.delivered(probe, 0.1); // fast: in memory
    ReadingPlan::Turn share2 = plan.enter("share/b");
}

TEST(ReadingPlan, ASeekingDeviceTakesOneStreamAtATime)
{
    for (bool judged : {false, true}) {
        SCOPED_TRACE(judged ? "judged slow" : "still being judged");
        ReadingPlan plan(factsOf, 1000, probe);
        std::mutex mutex;
        std::condition_variable changed;
        bool waiting = false;
        bool entered = false;
        plan.onWait([&] {
            std::lock_guard lock(mutex);
            waiting = true;
            changed.notify_all();
        });
        std::optional<ReadingPlan::Turn> first(plan.enter("hdd/a"));
        if (judged)
            first->delivered(probe, 100);
        std::thread second([&] {
            ReadingPlan::Turn turn = plan.enter("hdd/b");
            std::lock_guard lock(mutex);
            entered = true;
            changed.notify_all();
        });
        {
            std::unique_lock lock(mutex);
            // The bound only ends a broken run; the test waits for the seam's word.
            EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return waiting; }));
            EXPECT_FALSE(entered);
        }
        first.reset();
        second.join();
        EXPECT_TRUE(entered);
    }
}

TEST(RunsGather, KeepsEveryRunsBytesInListOrderWhateverTheBlocks)
{
    const std::vector<std::byte> archive = noise(10000, 11);
    const std::vector<std::vector<run>> lists = {
        {{0, 10}, {20, 5}, {9990, 10}},
        {{5000, 3000}, {10, 1}, {0, 0}, {100, 4000}, {200, 50}, {9999, 1}}, // out of order, overlapping
        {},
    };
    for (const std::vector<run>& runs : lists) {
        std::vector<std::byte> expected;
        for (const run& r : runs)
            expected.insert(expected.end(), archive.begin() + r.Off, archive.begin() + r.Off + r.Len);
        for (std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, archive.size()}) {
            SCOPED_TRACE(std::to_string(runs.size()) + " runs, blocks of " + std::to_string(block));
            RunsGather gather(runs);
            EXPECT_EQ(gather.bytes(), expected.size());
            for (std::size_t at = 0; at < archive.size(); at += block)
                gather.take(std::span(archive).subspan(at, std::min(block, archive.size() - at)), at);
            ASSERT_TRUE(gather.complete());
            EXPECT_TRUE(std::ranges::equal(gather.content(), expected));
        }
    }
}

// A gather that keeps digests holds no bytes, and its digests are those of the
// runs' bytes read in list order, in whatever pieces: the backup's reading agrees
// with the pass exactly when it read the same bytes.
TEST(RunsGather, DigestsAgreeWithTheContentReadInListOrder)
{
    const std::vector<std::byte> archive = noise(10000, 13);
    const std::vector<std::vector<run>> lists = {
        {{0, 10}, {20, 5}, {9990, 10}},
        {{5000, 3000}, {10, 1}, {0, 0}, {100, 4000}, {200, 50}, {9999, 1}}, // out of order, overlapping
        {},
    };
    for (const std::vector<run>& runs : lists) {
        std::vector<std::byte> content;
        for (const run& r : runs)
            content.insert(content.end(), archive.begin() + r.Off, archive.begin() + r.Off + r.Len);
        for (std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, archive.size()}) {
            SCOPED_TRACE(std::to_string(runs.size()) + " runs, blocks of " + std::to_string(block));
            RunsGather gather(runs);
            gather.digestsOnly();
            for (std::size_t at = 0; at < archive.size(); at += block)
                gather.take(std::span(archive).subspan(at, std::min(block, archive.size() - at)), at);
            EXPECT_FALSE(gather.complete());
            EXPECT_TRUE(gather.content().empty());
            auto kept = gather.digests();
            ASSERT_TRUE(kept);

            RunDigests reread(runs);
            for (std::size_t at = 0; at < content.size(); at += block)
                reread.addContent(std::span(content).subspan(at, std::min(block, content.size() - at)));
            EXPECT_EQ(reread.finish(), kept);

            if (content.empty())
                continue;
            std::vector<std::byte> changed = content;
            changed[changed.size() / 2] ^= std::byte{0x80};
            RunDigests other(runs);
            other.addContent(changed);
            EXPECT_NE(other.finish(), kept);
            RunDigests shortOfOne(runs);
            shortOfOne.addContent(std::span(content).first(content.size() - 1));
            EXPECT_FALSE(shortOfOne.finish());
            RunDigests oneTooMany(runs);
            oneTooMany.addContent(content);
            oneTooMany.addContent(std::span(content).first(1));
            EXPECT_FALSE(oneTooMany.finish());
        }
    }

    // Short of the last run's end: no digests.
    RunsGather shortOfEnd(lists[0]);
    shortOfEnd.digestsOnly();
    shortOfEnd.take(std::span(archive).first(9995), 0);
    EXPECT_FALSE(shortOfEnd.digests());
}

TEST(RunsGather, IsNotCompleteShortOfTheLastRunOrAfterAGapInTheBlocks)
{
    const std::vector<std::byte> archive = noise(1000, 12);
    const std::vector<run> runs = {{10, 10}, {900, 100}};
    auto blocks = std::span(archive);

    RunsGather shortOfEnd(runs);
    shortOfEnd.take(blocks.first(950), 0);
    EXPECT_FALSE(shortOfEnd.complete());

    RunsGather gap(runs);
    gap.take(blocks.first(100), 0);
    gap.take(blocks.subspan(200), 200); // bytes 100 to 199 never came
    EXPECT_FALSE(gap.complete());

    RunsGather dropped(runs);
    dropped.take(blocks, 0);
    dropped.drop();
    EXPECT_FALSE(dropped.complete());
    EXPECT_TRUE(dropped.content().empty());
}

TEST(ReadRunRecords, GivesTheRunsThatReadPatchGivesAndItsHeaderErrors)
{
    std::vector<TestRun> testRuns = {{0, 2}, {100, 3}, {-5, 1}, {static_cast<std::int64_t>(0x1'0000'0010), 0}};
    TestStore files;
    files.add("patchdata/r", runsPayload(4, 6, runsContent(testRuns, "abcdef")));
    files.add("patchdata/short", std::vector<std::byte>(7));
    // A header that claims more records than the stream holds.
    files.add("patchdata/few", runsPayload(9, 6, runsContent(testRuns, "abcdef")));
    auto patch = readPatch(files.store(), "r");
    auto records = readRunRecords(files.store(), "r");
    ASSERT_TRUE(patch && records);
    EXPECT_EQ(*records, patch->runs);
    for (const char* name : {"short", "few"}) {
        auto bad = readRunRecords(files.store(), name);
        ASSERT_FALSE(bad);
        EXPECT_EQ(bad.error().text, std::string("патч ") + name + " повреждён");
    }
    EXPECT_FALSE(readRunRecords(files.store(), "gone"));
}
