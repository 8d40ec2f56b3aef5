// The backup's streams compressed while the pass reads: each is, byte for byte,
// the stream that compressing the same runs on the spot gives, whatever the
// block size, the size of the pass's reads, the number of threads and however
// many archives the pass reads at once; where the pass does not hand every byte
// over in order there is none, and nothing waits for ever.
#include "patch/DeflateAhead.h"

#include "TestFiles.h"
#include "patch/ParallelDeflate.h"
#include "patch/Zlib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Bytes that compress somewhat, with repeats far enough apart that a block
// compressed without its dictionary would come out different.
std::vector<std::byte> archiveBytes(std::size_t size, std::uint64_t seed)
{
    std::vector<std::byte> bytes = noise(size, seed);
    for (std::size_t at = 20000; at + 3000 <= size; at += 20000)
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at - 20000), 3000,
                    bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
}

// Runs `length` long every `every` bytes from `first` on, inside `size`.
std::vector<run> spacedRuns(std::int64_t size, std::int64_t first, std::int64_t length, std::int64_t every)
{
    std::vector<run> runs;
    for (std::int64_t off = first; off + length <= size; off += every)
        runs.push_back({off, length});
    return runs;
}

std::vector<std::byte> contentOf(std::span<const std::byte> archive, std::span<const run> runs)
{
    std::vector<std::byte> out;
    for (const run& r : runs)
        out.insert(out.end(), archive.begin() + r.Off, archive.begin() + r.Off + r.Len);
    return out;
}

// What the backup writes when it compresses the same bytes on the spot.
std::vector<std::byte> onTheSpot(std::span<const std::byte> content, std::size_t blockBytes)
{
    std::vector<std::byte> out;
    auto done = deflateParallel(
        content.size(),
        [&](std::span<std::byte> into, std::uint64_t at) -> Result<> {
            std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(at), into.size(), into.begin());
            return {};
        },
        [&](std::span<const std::byte> piece) -> Result<> {
            out.insert(out.end(), piece.begin(), piece.end());
            return {};
        },
        2, blockBytes);
    EXPECT_TRUE(done);
    return out;
}

std::vector<std::byte> joined(const DeflateAhead::Stream& stream)
{
    std::vector<std::byte> out;
    for (const RawBytes& piece : stream.pieces)
        out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

// The pass over an archive, in reads of `readBytes`, into its gather.
void pass(std::span<const std::byte> archive, RunsGather& gather, std::size_t readBytes,
          std::size_t upTo = SIZE_MAX)
{
    for (std::size_t at = 0; at < std::min(archive.size(), upTo); at += readBytes)
        gather.take(archive.subspan(at, std::min(readBytes, archive.size() - at)), at);
}

} // namespace

TEST(DeflateAhead, GivesTheStreamOfTheSameBytesCompressedOnTheSpot)
{
    const std::vector<std::byte> archive = archiveBytes(600000, 1);
    const auto size = static_cast<std::int64_t>(archive.size());
    struct Case {
        const char* what;
        std::vector<run> runs;
        std::size_t blockBytes;
        std::size_t readBytes; // the pass's reads
    };
    const Case cases[] = {
        {"spaced runs, each crossing reads", spacedRuns(size, 10, 7000, 9000), 65536, 4096},
        {"spaced runs, blocks smaller than the dictionary", spacedRuns(size, 10, 7000, 9000), 1000, 65536},
        {"one run over the whole archive", {{0, size}}, 100000, 100000},
        {"content a whole number of blocks", {{0, 300000}}, 100000, 7},
        {"one block only", {{5000, 2000}}, 65536, 65536},
        {"runs touching and empty ones between", {{0, 1000}, {1000, 0}, {1000, 5000}, {9000, 0}, {9000, 1}}, 4096,
         1024},
        {"no bytes at all", {}, 65536, 65536},
        {"a read of one byte at a time", spacedRuns(40000, 3, 300, 1000), 4096, 1},
    };
    for (unsigned threads : {1u, 2u, 4u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads");
            RunsGather gather(c.runs);
            DeflateAhead ahead(2, threads, c.blockBytes);
            ASSERT_TRUE(ahead.start());
            ASSERT_TRUE(ahead.attach(1, gather));
            pass(archive, gather, c.readBytes);
            EXPECT_FALSE(gather.complete()) << "the bytes went on, not held";
            auto stream = ahead.take(1);
            ASSERT_TRUE(stream);
            ASSERT_TRUE(*stream);
            EXPECT_EQ((*stream)->runs, c.runs);
            const std::vector<std::byte> content = contentOf(archive, c.runs);
            const std::vector<std::byte> compressed = joined(**stream);
            EXPECT_TRUE(compressed == onTheSpot(content, c.blockBytes));
            auto decoded = inflateZlib(compressed);
            ASSERT_TRUE(decoded);
            EXPECT_TRUE(std::ranges::equal(*decoded, content));
            EXPECT_FALSE(*ahead.take(0)) << "an entry never attached";
        }
    }
}

// Random run lists (empty, touching and spaced runs), block sizes and read sizes,
// seeded so that a failing round can be run again from its seed.
TEST(DeflateAhead, GivesTheSameStreamForRandomShapes)
{
    const std::vector<std::byte> archive = archiveBytes(400000, 7);
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        std::mt19937_64 random(seed);
        auto below = [&](std::int64_t n) { return static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(n)); };
        std::vector<run> runs;
        for (std::int64_t off = below(3000); off < 400000;) {
            std::int64_t length = std::min<std::int64_t>(below(4) == 0 ? 0 : below(20000), 400000 - off);
            runs.push_back({off, length});
            off += length + (below(3) == 0 ? 0 : below(30000));
        }
        const auto blockBytes = static_cast<std::size_t>(300 + below(200000));
        const auto readBytes = static_cast<std::size_t>(1 + below(70000));
        const auto threads = static_cast<unsigned>(1 + below(4));
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + std::to_string(runs.size()) + " runs, blocks of " +
                     std::to_string(blockBytes) + ", reads of " + std::to_string(readBytes) + ", " +
                     std::to_string(threads) + " threads");
        RunsGather gather(runs);
        DeflateAhead ahead(1, threads, blockBytes);
        ASSERT_TRUE(ahead.start());
        ASSERT_TRUE(ahead.attach(0, gather));
        pass(archive, gather, readBytes);
        ahead.passEnded();
        auto stream = ahead.take(0);
        ASSERT_TRUE(stream && *stream);
        EXPECT_TRUE(joined(**stream) == onTheSpot(contentOf(archive, runs), blockBytes));
    }
}

// Several archives read at once, each on its own hashing thread, many small
// blocks between them and two compressing threads, so that the pass keeps
// waiting for room: every stream is still its own, and still there once the
// compressing threads have ended with the pass.
TEST(DeflateAhead, KeepsArchivesReadAtOnceApart)
{
    constexpr std::size_t archives = 4;
    constexpr std::size_t blockBytes = 2048;
    std::vector<std::vector<std::byte>> bytes;
    std::vector<std::vector<run>> runs;
    for (std::size_t j = 0; j < archives; ++j) {
        bytes.push_back(archiveBytes(200000 + 30000 * j, 10 + j));
        runs.push_back(spacedRuns(static_cast<std::int64_t>(bytes[j].size()), static_cast<std::int64_t>(j), 5000,
                                  6000 + 500 * static_cast<std::int64_t>(j)));
    }
    std::vector<std::optional<RunsGather>> gathers;
    for (std::size_t j = 0; j < archives; ++j)
        gathers.emplace_back(runs[j]);
    DeflateAhead ahead(archives, 2, blockBytes);
    ASSERT_TRUE(ahead.start());
    for (std::size_t j = 0; j < archives; ++j)
        ASSERT_TRUE(ahead.attach(j, *gathers[j]));
    {
        std::vector<std::jthread> hashing;
        for (std::size_t j = 0; j < archives; ++j)
            hashing.emplace_back([&, j] { pass(bytes[j], *gathers[j], 3000); });
    }
    ahead.passEnded(); // as the install does: the threads end, the streams stay
    for (std::size_t j = 0; j < archives; ++j) {
        SCOPED_TRACE(j);
        auto stream = ahead.take(j);
        ASSERT_TRUE(stream && *stream);
        EXPECT_TRUE(joined(**stream) == onTheSpot(contentOf(bytes[j], runs[j]), blockBytes));
    }
}

// Where the bytes do not all come over in order, there is no stream (the
// install then compresses from the archive), and the take does not wait for
// ever; runs out of list order are never attached, and their gather holds its
// bytes as before.
TEST(DeflateAhead, HasNoStreamWhereThePassDidNotHandEveryByteOver)
{
    const std::vector<std::byte> archive = archiveBytes(300000, 3);
    const std::vector<run> runs = spacedRuns(300000, 100, 4000, 10000);
    enum class Pass { cutShort, skipsABlock, notAtAll };
    for (Pass how : {Pass::cutShort, Pass::skipsABlock, Pass::notAtAll}) {
        SCOPED_TRACE(static_cast<int>(how));
        RunsGather gather(runs);
        DeflateAhead ahead(1, 2, 4096);
        ASSERT_TRUE(ahead.start());
        ASSERT_TRUE(ahead.attach(0, gather));
        if (how == Pass::cutShort)
            pass(archive, gather, 8192, archive.size() / 2);
        if (how == Pass::skipsABlock) {
            pass(archive, gather, 8192, 16384);
            pass(std::span(archive).subspan(24576), gather, 8192); // offsets from 0 again: out of order
        }
        auto stream = ahead.take(0);
        ASSERT_TRUE(stream);
        EXPECT_FALSE(*stream);
    }

    std::vector<run> unordered = {{50000, 1000}, {10000, 1000}};
    RunsGather gather(unordered);
    DeflateAhead ahead(1, 2);
    ASSERT_TRUE(ahead.start());
    EXPECT_FALSE(ahead.attach(0, gather));
    pass(archive, gather, 8192);
    EXPECT_TRUE(gather.complete());
    EXPECT_TRUE(std::ranges::equal(gather.content(), contentOf(archive, unordered)));
}

// Destroyed with blocks still queued and nothing taken: it stops and joins.
TEST(DeflateAhead, StopsWithNothingTaken)
{
    const std::vector<std::byte> archive = archiveBytes(400000, 4);
    RunsGather first({{0, 400000}});
    RunsGather second({{0, 200000}});
    {
        DeflateAhead ahead(2, 1, 1024);
        ASSERT_TRUE(ahead.start());
        ASSERT_TRUE(ahead.attach(0, first));
        ASSERT_TRUE(ahead.attach(1, second));
        pass(archive, first, 65536);
        pass(archive, second, 65536, 100000); // never finished
    }
    SUCCEED();
}
