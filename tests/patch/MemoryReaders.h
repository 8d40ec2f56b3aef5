// Readers over bytes held in memory, for the tests of the hashing and compressing
// threads: the positioned reads that the compressing threads make, and the stream
// that the hashing reads piece by piece. And, on Linux, the count of this process's
// threads, to show that an operation leaves none running.
#pragma once

#include "patch/ParallelDeflate.h"
#include "patch/ParallelHash.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

// Reads the content at any offset, as the compressing threads do.
inline DeflateReader readerOf(std::span<const std::byte> content)
{
    return [content](std::span<std::byte> into, std::uint64_t at) -> Result<> {
        std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(at), into.size(), into.begin());
        return {};
    };
}

// Hands out the content from its start in pieces of at most `piece` bytes.
inline StreamReader streamReaderOf(std::span<const std::byte> content, std::size_t piece = SIZE_MAX)
{
    return [content, piece, at = std::size_t{0}](std::span<std::byte> into) mutable -> Result<std::size_t> {
        std::size_t n = std::min({piece, into.size(), content.size() - at});
        std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(at), n, into.begin());
        at += n;
        return n;
    };
}

#ifdef __linux__
inline std::size_t threadsRunning()
{
    std::size_t count = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}
#endif
