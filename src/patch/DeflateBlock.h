// One block of the parallel deflate's stream (ParallelDeflate.h gives the
// format): a piece of content deflated at level 6 on its own, primed with the
// content before it as its dictionary, ended with a sync flush or, for the last
// block, finished; and the zlib header and Adler-32 trailer the blocks sit
// between. Whoever cuts the content at the same places gets the same stream,
// whichever thread compresses which block and in whatever order.
//
// Threads: a BlockDeflater belongs to one thread at a time; the rest is pure.
#pragma once

#include "base/Error.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// The most of the content before a block that primes its compression.
inline constexpr std::size_t deflateDictionaryBytes = 32768;

// Where block k of a content of `contentBytes` lies, cut in blocks of
// `blockBytes` (clamped to 1 byte .. 64 MiB), and how much dictionary comes
// before it. Empty content is one empty, last block.
struct BlockPlan {
    std::uint64_t contentBytes;
    std::size_t blockBytes;
    std::uint64_t count; // at least 1

    BlockPlan(std::uint64_t content, std::size_t block)
        : contentBytes(content)
        , blockBytes(std::clamp<std::size_t>(block, 1, std::size_t{64} << 20))
        , count(std::max<std::uint64_t>(1, (content + blockBytes - 1) / blockBytes))
    {
    }
    std::uint64_t start(std::uint64_t k) const { return k * blockBytes; }
    std::size_t dataBytes(std::uint64_t k) const
    {
        return static_cast<std::size_t>(std::min<std::uint64_t>(blockBytes, contentBytes - start(k)));
    }
    std::size_t dictBytes(std::uint64_t k) const
    {
        return static_cast<std::size_t>(std::min<std::uint64_t>(start(k), deflateDictionaryBytes));
    }
    bool last(std::uint64_t k) const { return k + 1 == count; }
};

enum class BlockEnd { flushed, last };

// A block compressed: the first `size` bytes of `bytes`, and the Adler-32 of
// the block's own `dataBytes` content bytes.
struct DeflatedBlock {
    std::vector<std::byte> bytes;
    std::size_t size = 0;
    std::uint32_t adler = 1;
    std::uint64_t dataBytes = 0;

    std::span<const std::byte> compressed() const { return std::span(bytes).first(size); }
};

// A raw deflate compressor (no zlib header or trailer of its own), reset for
// every block so that its allocations serve many.
class BlockDeflater {
public:
    BlockDeflater(); // may throw std::bad_alloc
    ~BlockDeflater();
    BlockDeflater(const BlockDeflater&) = delete;
    BlockDeflater& operator=(const BlockDeflater&) = delete;

    // Compresses input[dict, end) primed with input[0, dict) (dict at most
    // deflateDictionaryBytes) into `block`, whose buffer it grows as needed.
    // Errors: "не удалось запустить сжатие zlib" where zlib cannot set up or
    // run; std::bad_alloc may be thrown.
    Result<> compress(std::span<const std::byte> input, std::size_t dict, BlockEnd end, DeflatedBlock& block);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The two bytes every stream begins with: deflate, 32 KiB window, level 6.
std::array<std::byte, 2> zlibStreamHeader();

// The Adler-32 of content A then B, from A's value, B's value and B's length.
std::uint32_t joinAdler(std::uint32_t first, std::uint32_t second, std::uint64_t secondBytes);

// The four bytes every stream ends with: the content's Adler-32, big-endian.
std::array<std::byte, 4> zlibStreamTrailer(std::uint32_t adler);
