#include "patch/Sha256.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::span<const std::byte> bytesOf(std::string_view text)
{
    return std::as_bytes(std::span(text.data(), text.size()));
}

// Deterministic bytes without long runs, so that a misplaced word or byte order
// changes the digest.
std::vector<std::byte> pattern(std::size_t size, std::uint32_t seed = 1)
{
    std::vector<std::byte> out(size);
    std::uint32_t x = seed;
    for (std::byte& b : out) {
        x = x * 1664525u + 1013904223u;
        b = std::byte(x >> 24);
    }
    return out;
}

struct NamedCompressor {
    const char* name;
    Sha256Compress compress;
};

// The portable compressor everywhere, SHA-NI too where this CPU has it.
std::vector<NamedCompressor> availableCompressors()
{
    std::vector<NamedCompressor> all{{"portable", sha256CompressPortable}};
    if (cpuHasShaNi())
        all.push_back({"sha-ni", sha256CompressNi});
    return all;
}

std::string hashHex(Sha256Compress compress, std::span<const std::byte> data)
{
    Sha256 sha(compress);
    sha.update(data);
    return sha256Hex(sha.finish());
}

// Feeds data in pieces whose sizes cycle through chunks.
std::string hashChunked(Sha256Compress compress, std::span<const std::byte> data,
                        const std::vector<std::size_t>& chunks)
{
    Sha256 sha(compress);
    std::size_t next = 0;
    while (!data.empty()) {
        std::size_t n = std::min(chunks[next++ % chunks.size()], data.size());
        sha.update(data.first(n));
        data = data.subspan(n);
    }
    return sha256Hex(sha.finish());
}

TEST(Sha256, StandardVectors)
{
    struct Case {
        const char* message;
        std::size_t repeat;
        const char* digest;
    };
    const Case cases[] = {
        {"", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 448 bits: the length no longer fits the block, padding takes a second one.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         1, "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {"a", 1000000, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const NamedCompressor& c : availableCompressors()) {
        for (const Case& tc : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + std::string(tc.message).substr(0, 16) + " x"
                         + std::to_string(tc.repeat));
            std::string message;
            for (std::size_t i = 0; i < tc.repeat; ++i)
                message += tc.message;
            EXPECT_EQ(hashHex(c.compress, bytesOf(message)), tc.digest);
        }
    }
}

// The default constructor must pick a compressor that works on this CPU.
TEST(Sha256, DefaultCompressor)
{
    Sha256 sha;
    sha.update(bytesOf("abc"));
    EXPECT_EQ(sha256Hex(sha.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Lengths around the block boundary, where the padding either fits the last block
// or spills into one more. Padding is shared by both compressors, so comparing them
// cannot catch a fault in it; these digests come from an independent implementation.
TEST(Sha256, PaddingAtBlockBoundaries)
{
    struct Case {
        std::size_t size;
        const char* digest;
    };
    const Case cases[] = {
        {55, "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
        {56, "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
        {57, "35df609437dcfea3279283ab79fd554e2bf78f8f7ae2de532d8ee300b09e8f73"},
        {63, "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
        {64, "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
        {65, "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
        {119, "9ce7368e4daf32341631b492e80359dc9f594b48453cd0dd5bf0b19279cc177e"},
        {120, "7836b787757e95e58b3ca5aec90b1b004e8deba1e50e9675af9cabf1a13a04b5"},
        {128, "d2742f1f4ac6bb7ca2b239ee18402ba8b3f9f8e652d2a72973c2b9ba11c08cf6"},
    };
    for (const NamedCompressor& c : availableCompressors()) {
        for (const Case& tc : cases) {
            SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(tc.size));
            std::vector<std::byte> data(tc.size);
            for (std::size_t i = 0; i < data.size(); ++i)
                data[i] = std::byte((i * 7 + 3) & 0xff);
            EXPECT_EQ(hashHex(c.compress, data), tc.digest);
        }
    }
}

// Over 2^32 bits: the bit count in the padding needs its high word.
TEST(Sha256, MessageLongerThanFourGigabits)
{
    const std::vector<std::byte> chunk(1 << 20, std::byte{'a'});
    const std::size_t total = (std::size_t{1} << 29) + 3;
    Sha256 sha;
    std::size_t left = total;
    while (left > 0) {
        std::size_t n = std::min(left, chunk.size());
        sha.update(std::span(chunk).first(n));
        left -= n;
    }
    EXPECT_EQ(sha256Hex(sha.finish()), "408d61601718387fc55efc508e8a2537b138b43a9f67330c526a82d5d5f7d183");
}

TEST(Sha256, ShaNiMatchesPortable)
{
    if (!cpuHasShaNi())
        GTEST_SKIP() << "this CPU has no SHA extensions";

    std::vector<std::size_t> sizes;
    for (std::size_t size = 0; size <= 300; ++size)
        sizes.push_back(size);
    for (std::size_t size : {1000, 4096 + 17, 65536 * 3 + 5, (1 << 20) + 33})
        sizes.push_back(size);

    for (std::size_t size : sizes) {
        SCOPED_TRACE("size " + std::to_string(size));
        // One byte in, so the blocks handed straight to the compressor are unaligned.
        std::vector<std::byte> data = pattern(size + 1, static_cast<std::uint32_t>(size));
        std::span<const std::byte> message = std::span(data).subspan(1);
        EXPECT_EQ(hashHex(sha256CompressNi, message), hashHex(sha256CompressPortable, message));
    }
}

// Any way of cutting the input into update() calls gives the digest of the whole:
// pieces smaller than a block go through the buffer only, larger ones partly
// straight to the compressor, and mixed sizes cross the buffer's edge at every offset.
TEST(Sha256, StreamingInPiecesMatchesOneUpdate)
{
    const std::vector<std::vector<std::size_t>> chunkings = {
        {1}, {63}, {64}, {65}, {127}, {128}, {3, 61}, {7, 129, 1, 200, 64}, {0, 5, 0, 300}, {1, 64, 2, 1000},
    };
    const std::size_t sizes[] = {0, 1, 63, 64, 65, 200, 1000, 5000};

    for (const NamedCompressor& c : availableCompressors()) {
        for (std::size_t size : sizes) {
            std::vector<std::byte> data = pattern(size, 7);
            std::string whole = hashHex(sha256CompressPortable, data);
            for (std::size_t i = 0; i < chunkings.size(); ++i) {
                SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(size) + " chunking "
                             + std::to_string(i));
                EXPECT_EQ(hashChunked(c.compress, data, chunkings[i]), whole);
            }
        }
    }
}

// After finish() the object starts over: leftovers of the previous message in the
// buffer or the length count must not leak into the next digest.
TEST(Sha256, FinishStartsOver)
{
    for (const NamedCompressor& c : availableCompressors()) {
        SCOPED_TRACE(c.name);
        Sha256 sha(c.compress);
        sha.update(pattern(100));
        (void)sha.finish();
        EXPECT_EQ(sha256Hex(sha.finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

        sha.update(pattern(37));
        (void)sha.finish();
        sha.update(bytesOf("abc"));
        EXPECT_EQ(sha256Hex(sha.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    }
}

TEST(Sha256, HexIsLowerCaseHighNibbleFirst)
{
    std::array<std::byte, 32> digest{};
    EXPECT_EQ(sha256Hex(digest), std::string(64, '0'));

    const std::uint8_t counting[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    for (std::size_t i = 0; i < digest.size(); ++i)
        digest[i] = std::byte(counting[i % 8]);
    EXPECT_EQ(sha256Hex(digest), "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
}

} // namespace
