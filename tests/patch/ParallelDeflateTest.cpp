#include "patch/ParallelDeflate.h"
#include "patch/Zlib.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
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

// Hands out the content in pieces of `piece` bytes at most, as a reader would.
DeflateSource sourceOf(std::span<const std::byte> content, std::size_t piece = SIZE_MAX)
{
    return [content, piece, at = std::size_t{0}](std::span<std::byte> into) mutable -> Result<std::size_t> {
        std::size_t n = std::min({piece, into.size(), content.size() - at});
        std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(at), n, into.begin());
        at += n;
        return n;
    };
}

Bytes compress(std::span<const std::byte> content, unsigned threads, std::size_t blockBytes = block,
               std::size_t piece = SIZE_MAX)
{
    Bytes out;
    auto done = deflateParallel(
        sourceOf(content, piece),
        [&](std::span<const std::byte> p) -> Result<> {
            out.insert(out.end(), p.begin(), p.end());
            return {};
        },
        threads, blockBytes);
    EXPECT_TRUE(done) << done.error().text;
    return out;
}

#ifdef __linux__
std::size_t threadsRunning()
{
    std::size_t count = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}
#endif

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
            EXPECT_TRUE(*back == c.content);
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

TEST(DeflateParallel, SameBytesWhateverTheThreadsOrPieces)
{
    Bytes content = periodic(6 * block + 777, 5000);
    Bytes reference = compress(content, 1);
    for (unsigned threads : {2u, 8u})
        EXPECT_TRUE(compress(content, threads) == reference) << threads << " threads";
    // A source that hands out odd-sized pieces fills the same blocks.
    EXPECT_TRUE(compress(content, 2, block, 65537) == reference);
    EXPECT_TRUE(compress(content, 8, block, 3) == compress(content, 1, block, 3));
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
            sourceOf(content),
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

TEST(DeflateParallel, FailingSourceStopsBeforeTheTrailer)
{
    Bytes content = periodic(5 * block, 5000);
    std::size_t given = 0;
    Bytes out;
    auto inner = sourceOf(content);
    auto done = deflateParallel(
        [&](std::span<std::byte> into) -> Result<std::size_t> {
            if (given >= 3 * block)
                return fail("чтение не удалось");
            std::size_t n = TRY(inner(into));
            given += n;
            return n;
        },
        [&](std::span<const std::byte> p) -> Result<> {
            out.insert(out.end(), p.begin(), p.end());
            return {};
        },
        2);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().text, "чтение не удалось");
    EXPECT_FALSE(inflateZlib(out)); // no finished stream was made of part of the content
}
