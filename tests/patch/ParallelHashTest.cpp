/*
 * Checks that spreading work over threads, or reading ahead while hashing, changes neither the
 * results nor the errors. runOnCores gets small jobs that note their start order, fail or throw;
 * shaStream hashes the same bytes inline and reading ahead; shaFiles is held against shaFile on
 * each path. On Linux the failure tests also count the running threads, so a call that returns
 * with a worker still alive is caught.
 */
#include "patch/ParallelHash.h"

#include "MemoryReaders.h"
#include "TestFiles.h"
#include "patch/Install.h"
#include "patch/Sha256.h"
#include "platform/File.h"

#include <gtest/gtest.h>

#include <mutex>
#include <new>
#include <stdexcept>

namespace {

// The expected value takes the whole content in one update, so it does not depend on how shaStream
// cuts its reads.
std::string digestOf(std::span<const std::byte> bytes)
{
    Sha256 sha;
    sha.update(bytes);
    return sha256Hex(sha.finish());
}

} // namespace

TEST(RunOnCores, ResultsComeBackInListOrderLargestStartingFirst)
{
    // Two equal sizes test the tie, and the job of size zero must still run. By falling size the
    // indices go 5 (3000), 1 and 3 (900 each), 4 (70), 0 (5), 2 (0).
    const std::uint64_t sizes[] = {5, 900, 0, 900, 70, 3000};
    for (unsigned threads : {0u, 1u, 2u, 8u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::mutex mutex;
        std::vector<std::size_t> started;
        std::vector<Job<std::size_t>> jobs;
        for (std::size_t i = 0; i < std::size(sizes); ++i) {
            // The index is captured by value because the job runs after the loop has ended, when a
            // reference to it would dangle.
            jobs.push_back({sizes[i], [&, i]() -> Result<std::size_t> {
                                // Jobs may run at the same time, and an unguarded push_back would
                                // be a data race.
                                std::lock_guard lock(mutex);
                                started.push_back(i);
                                return i * 10;
                            }});
        }
        auto results = runOnCores<std::size_t>(jobs, threads);
        ASSERT_EQ(results.size(), jobs.size());
        for (std::size_t i = 0; i < results.size(); ++i) {
            ASSERT_TRUE(results[i]);
            EXPECT_EQ(*results[i], i * 10);
        }
        // With several threads the start order depends on scheduling, so there only the number of
        // starts is checked; a count of 0 must behave like 1.
        EXPECT_EQ(started.size(), jobs.size());
        if (threads <= 1) {
            // One thread takes them largest first, ties in list order.
            EXPECT_EQ(started, (std::vector<std::size_t>{5, 1, 3, 4, 0, 2}));
        }
    }
    EXPECT_TRUE(runOnCores<int>(std::span<const Job<int>>{}, 2).empty());
}

TEST(RunOnCores, ErrorsAndExceptionsStayWithTheirJob)
{
#ifdef __linux__
    // Taken once, before the first call, so a thread left behind by one pass is not absorbed into
    // the baseline of the next.
    std::size_t before = threadsRunning();
#endif
    for (unsigned threads : {1u, 2u, 8u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::vector<Job<int>> jobs = {
            {10, [] { return Result<int>(1); }},
            {20, []() -> Result<int> { return fail("нет доступа"); }},
            {30, []() -> Result<int> { throw std::bad_alloc(); }},
            {40, []() -> Result<int> { throw std::runtime_error("сбой"); }},
            {50, [] { return Result<int>(5); }},
        };
        auto results = runOnCores<int>(jobs, threads);
        ASSERT_EQ(results.size(), 5u);
        EXPECT_EQ(*results[0], 1);
        EXPECT_EQ(results[1].error().text, "нет доступа");
        // A bad_alloc comes back as a fixed message, while a runtime_error keeps its own what()
        // text.
        EXPECT_EQ(results[2].error().text, "недостаточно памяти");
        EXPECT_EQ(results[3].error().text, "сбой");
        EXPECT_EQ(*results[4], 5);
#ifdef __linux__
        EXPECT_EQ(threadsRunning(), before);
#endif
    }
}

TEST(ShaStream, SameDigestWithAndWithoutReadingAhead)
{
    // Sizes on and around the block edge: nothing, a lone byte, one short of a block, exactly one,
    // five with a short tail, nine with none.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, shaBlockBytes - 1, shaBlockBytes,
                             5 * shaBlockBytes + 3, 9 * shaBlockBytes}) {
        auto content = noise(size, static_cast<std::uint32_t>(size));
        std::string expected = digestOf(content);
        for (std::size_t piece : {SIZE_MAX, std::size_t{65537}}) {
            SCOPED_TRACE(std::to_string(size) + " bytes in pieces of " + std::to_string(piece));
            for (bool ahead : {false, true}) {
                auto digest = shaStream(streamReaderOf(content, piece), ahead);
                ASSERT_TRUE(digest) << digest.error().text;
                EXPECT_EQ(*digest, expected) << (ahead ? "read ahead" : "inline");
            }
        }
    }
}

TEST(ShaStream, ReaderFailureStopsTheHashingWithNoThreadLeft)
{
#ifdef __linux__
    std::size_t before = threadsRunning();
#endif
    auto content = noise(12 * shaBlockBytes, 4);
    struct Failure {
        const char* name;
        std::function<Result<std::size_t>()> fault;
        const char* text;
    };
    const Failure failures[] = {
        {"an error", [] { return Result<std::size_t>(fail("read x: ошибка ввода-вывода")); },
         "read x: ошибка ввода-вывода"},
        {"out of memory", []() -> Result<std::size_t> { throw std::bad_alloc(); }, "недостаточно памяти"},
    };
    for (const Failure& f : failures) {
        for (bool ahead : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + (ahead ? ", read ahead" : ", inline"));
            // Plain ints are enough only while one thread at a time calls the reader and has
            // finished before the counters are read below.
            int calls = 0;
            int callsAfter = 0;
            auto inner = streamReaderOf(content);
            auto digest = shaStream(
                [&](std::span<std::byte> into) -> Result<std::size_t> {
                    // Tested before the counter moves: the first three calls pass, the fourth sees
                    // calls == 3 and fails, and a fifth would see 4 and be counted here.
                    if (calls > 3)
                        ++callsAfter;
                    if (calls++ == 3)
                        return f.fault();
                    return inner(into);
                },
                ahead);
            ASSERT_FALSE(digest);
            EXPECT_EQ(digest.error().text, f.text);
            EXPECT_EQ(callsAfter, 0);
#ifdef __linux__
            EXPECT_EQ(threadsRunning(), before);
#endif
        }
    }
}

TEST(ShaFiles, SameDigestsAndErrorsAsOneFileAtATime)
{
    TempDir dir;
    std::vector<std::string> paths;
    for (std::size_t size : {std::size_t{3} << 20, std::size_t{0}, std::size_t{12345}, (std::size_t{7} << 20) + 9}) {
        paths.push_back(dir / ("архив " + std::to_string(size) + ".vpak"));
        ASSERT_TRUE(writeWholeFile(paths.back(), noise(size, static_cast<std::uint32_t>(size))));
    }
    // The missing file goes third, between good ones, so an error that shifted or cut off the
    // digests after it would show.
    paths.insert(paths.begin() + 2, dir / "нет такого.vpak");
    for (unsigned threads : {1u, 2u, 8u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        auto digests = shaFiles(paths, threads);
        ASSERT_EQ(digests.size(), paths.size());
        for (std::size_t i = 0; i < paths.size(); ++i) {
            auto serial = shaFile(paths[i]);
            // Both must agree on success before either is dereferenced or asked for its error.
            ASSERT_EQ(bool(digests[i]), bool(serial)) << paths[i];
            if (serial)
                EXPECT_EQ(*digests[i], *serial);
            else
                EXPECT_EQ(digests[i].error().text, serial.error().text);
        }
    }
}
