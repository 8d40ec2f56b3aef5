#include "patch/ParallelDeflate.h"
#include "patch/Zlib.h"
#include "platform/File.h"

#include "MemoryReaders.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <random>

namespace {

constexpr std::size_t block = deflateBlockBytes;

Bytes randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 gen(seed);
    Bytes out(size);
    for (std::byte& b : out)
        b = static_cast<std::byte>(gen());
    return out;
}

// A random period repeated: every match lies one period back, so a block whose
// compressor is not primed with the right 32 KiB before it either grows or, worse,
// refers to the wrong bytes.
Bytes periodic(std::size_t size, std::size_t period)
{
    Bytes unit = randomBytes(period, 7);
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i)
        out[i] = unit[i % period];
    return out;
}

DeflateSink appendTo(Bytes& out)
{
    return [&out](std::span<const std::byte> p) -> Result<> {
        out.insert(out.end(), p.begin(), p.end());
        return {};
    };
}

Bytes compress(std::span<const std::byte> content, unsigned threads, std::size_t blockBytes = block)
{
    Bytes out;
    auto done = deflateParallel(content.size(), readerOf(content), appendTo(out), threads, blockBytes);
    EXPECT_TRUE(done) << done.error().text;
    return out;
}

struct Case {
    const char* name;
    Bytes content;
    std::size_t blockBytes = block;
    std::size_t maxCompressed = SIZE_MAX; // set where priming must show in the size
};

// Primed blocks cost about what one stream does; unprimed ones a whole period more
// each (20000 bytes).
Case primed(const char* name, Bytes content, std::size_t blockBytes, std::size_t slack)
{
    std::size_t oneStream = deflateZlib(content).size();
    return {name, std::move(content), blockBytes, oneStream + slack};
}

std::vector<Case> cases()
{
    return {
        {"empty", {}},
        {"one byte", bytesOf("x")},
        {"exactly one block", periodic(block, 1000)},
        {"a block and one byte", periodic(block + 1, 1000)},
        {"many blocks and a tail", periodic(5 * block + 12345, 3000)},
        {"incompressible", randomBytes(3 * block + 5, 1)},
        {"highly repetitive", Bytes(4 * block, std::byte{0})},
        // A 20 KiB period: across each boundary the next block's first bytes
        // match only into the dictionary; without it every block costs a period.
        primed("match across a block boundary", periodic(4 * block, 20000), block, 2000),
        // Blocks far smaller than the 32 KiB dictionary, which then spans many of them.
        primed("dictionary spanning small blocks", periodic(200000, 20000), 1000, 40000),
    };
}

} // namespace

TEST(DeflateParallel, ZlibReadsBackEveryContent)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        for (unsigned threads : {1u, 2u}) {
            Bytes z = compress(c.content, threads, c.blockBytes);
            ASSERT_GE(z.size(), 6u);
            EXPECT_EQ(z[0], std::byte{0x78});
            EXPECT_EQ(z[1], std::byte{0x9C});
            auto back = inflateZlib(z); // checks the Adler-32 trailer too
            ASSERT_TRUE(back) << back.error().text;
            EXPECT_TRUE(std::ranges::equal(*back, c.content));
            EXPECT_LE(z.size(), c.maxCompressed);
        }
    }
}

TEST(DeflateParallel, OneBlockIsExactlyTheLevelSixStream)
{
    // Nothing to split: the stream must be the one zlib makes at level 6.
    for (const Bytes& content : {Bytes{}, bytesOf("x"), periodic(block, 1000), randomBytes(70000, 3)})
        EXPECT_TRUE(compress(content, 2) == deflateZlib(content, 6)) << content.size();
}

TEST(DeflateParallel, SameBytesWhateverTheThreads)
{
    Bytes content = periodic(6 * block + 777, 5000);
    Bytes reference = compress(content, 1);
    for (unsigned threads : {2u, 8u})
        EXPECT_TRUE(compress(content, threads) == reference) << threads << " threads";
    // Blocks far smaller than the dictionary, many in flight at once.
    Bytes small = compress(content, 1, 3000);
    for (unsigned threads : {2u, 8u})
        EXPECT_TRUE(compress(content, threads, 3000) == small) << threads << " threads";
}

TEST(DeflateParallel, FailingSinkStopsThePool)
{
    Bytes content = periodic(12 * block, 5000);
#ifdef __linux__
    std::size_t before = threadsRunning();
#endif
    for (int failAt : {0, 1, 3}) {
        SCOPED_TRACE(failAt);
        int calls = 0;
        int callsAfterFailure = 0;
        auto done = deflateParallel(
            content.size(), readerOf(content),
            [&](std::span<const std::byte>) -> Result<> {
                if (calls > failAt)
                    ++callsAfterFailure;
                if (calls++ == failAt)
                    return fail("запись не удалась");
                return {};
            },
            8);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().text, "запись не удалась");
        EXPECT_EQ(callsAfterFailure, 0);
#ifdef __linux__
        EXPECT_EQ(threadsRunning(), before);
#endif
    }
}

TEST(DeflateParallel, FailingReadInAWorkerComesBackWithNoThreadLeft)
{
    Bytes content = periodic(12 * block, 5000);
#ifdef __linux__
    std::size_t before = threadsRunning();
#endif
    struct Failure {
        const char* name;
        std::function<Result<>()> fault; // what the read of the failing block does
        const char* text;
    };
    const Failure failures[] = {
        {"an error", [] { return Result<>(fail("чтение не удалось")); }, "чтение не удалось"},
        {"out of memory", []() -> Result<> { throw std::bad_alloc(); }, "недостаточно памяти"},
        {"another exception", []() -> Result<> { throw std::runtime_error("сбой"); }, "сбой"},
    };
    for (const Failure& f : failures) {
        for (unsigned threads : {1u, 2u, 8u}) {
            SCOPED_TRACE(std::string(f.name) + ", " + std::to_string(threads) + " threads");
            Bytes out;
            std::atomic<int> failedReads = 0;
            auto read = readerOf(content);
            auto done = deflateParallel(
                content.size(),
                [&](std::span<std::byte> into, std::uint64_t at) -> Result<> {
                    // Blocks 3 and 7 fail: the first in content order is the one reported.
                    if (at + into.size() == 4 * block || at + into.size() == 8 * block) {
                        ++failedReads;
                        return f.fault();
                    }
                    return read(into, at);
                },
                appendTo(out), threads);
            ASSERT_FALSE(done);
            EXPECT_EQ(done.error().text, f.text);
            EXPECT_GE(failedReads, 1);
            EXPECT_FALSE(inflateZlib(out)); // no finished stream was made of part of the content
#ifdef __linux__
            EXPECT_EQ(threadsRunning(), before);
#endif
        }
    }
}

TEST(DeflateParallel, ThrowingSinkBecomesAnError)
{
    Bytes content = periodic(5 * block, 5000);
    int calls = 0;
    auto done = deflateParallel(
        content.size(), readerOf(content),
        [&](std::span<const std::byte>) -> Result<> {
            if (++calls == 3)
                throw std::bad_alloc();
            return {};
        },
        2);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().text, "недостаточно памяти");
}

// The runs of an archive, read where they lie by the compressing threads, give
// the stream of their bytes gathered in list order.
TEST(DeflateRuns, CompressesTheRunsBytesInListOrder)
{
    TempDir dir;
    std::string path = dir / "archive.vpak";
    Bytes archiveBytes = randomBytes(300000, 5);
    // Runs with a repeating pattern so that matches cross run and block edges.
    for (std::size_t i = 0; i < archiveBytes.size(); ++i)
        if (i % 7 != 0)
            archiveBytes[i] = static_cast<std::byte>(i % 251);
    ASSERT_TRUE(writeWholeFile(path, archiveBytes));
    // Out of order and overlapping; then ascending with short gaps, which the
    // ascending reading merges into shared requests (a run cut at a block edge,
    // empty runs, neighbours that touch).
    const std::vector<std::vector<run>> lists = {
        {{250000, 40000}, {10, 1}, {0, 0}, {20000, 70000}, {100000, 3}, {299990, 10}},
        {{3, 5}, {8, 992}, {1500, 0}, {1700, 64000}, {65800, 1}, {70000, 100000}, {170000, 0}, {299000, 1000}},
    };
    Bytes gathered;
    for (const std::vector<run>& runs : lists) {
        gathered.clear();
        for (const run& r : runs)
            gathered.insert(gathered.end(), archiveBytes.begin() + r.Off, archiveBytes.begin() + r.Off + r.Len);
        for (std::size_t blockBytes : {std::size_t{1000}, std::size_t{65536}, block}) {
            Bytes reference = compress(gathered, 1, blockBytes);
            for (unsigned threads : {1u, 2u, 8u}) {
                for (RunsReading reading : {RunsReading::scattered, RunsReading::ascending}) {
                    SCOPED_TRACE(std::to_string(runs.size()) + " runs, " + std::to_string(blockBytes) +
                                 " bytes a block, " + std::to_string(threads) + " threads, " +
                                 (reading == RunsReading::ascending ? "ascending" : "scattered"));
                    auto archive = File::openRead(path);
                    ASSERT_TRUE(archive);
                    Bytes out;
                    Bytes seen;
                    auto see = [&](std::span<const std::byte> content) {
                        seen.insert(seen.end(), content.begin(), content.end());
                    };
                    auto done = deflateRuns(*archive, runs, appendTo(out), threads, {reading, blockBytes, see});
                    ASSERT_TRUE(done) << done.error().text;
                    EXPECT_TRUE(out == reference);
                    EXPECT_TRUE(seen == gathered) << "the content read, in order, is shown whole";
                }
            }
        }
    }
    auto back = inflateZlib(compress(gathered, 2, 1000));
    ASSERT_TRUE(back);
    EXPECT_TRUE(std::ranges::equal(*back, gathered));

    // A run beyond the end of the archive fails its positioned read.
    auto archive = File::openRead(path);
    ASSERT_TRUE(archive);
    const std::vector<run> beyond = {{0, 5000}, {299000, 5000}};
    for (RunsReading reading : {RunsReading::scattered, RunsReading::ascending}) {
        Bytes out;
        auto done = deflateRuns(*archive, beyond, appendTo(out), 2, {reading, 1000});
        ASSERT_FALSE(done);
        EXPECT_NE(done.error().text.find("неожиданный конец файла"), std::string::npos) << done.error().text;
    }
}
