/*
 * Advises huge pages for the whole 2 MiB blocks inside a buffer.
 */
#include "platform/Memory.h"

#include <cstdint>

#include <sys/mman.h>

void adviseLargePages(std::span<std::byte> buffer)
{
    constexpr std::uintptr_t large = std::uintptr_t{1} << 21;
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
    // The start rounds up, the end down: 5 MiB from 0x300000 gives 0x400000 to 0x800000, two
    // blocks.
    const std::uintptr_t first = (begin + large - 1) & ~(large - 1);
    const std::uintptr_t end = (begin + buffer.size()) & ~(large - 1);
    if (end > first)
        (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}
