/*
 * Builds integers from single bytes by shifting, so neither the host's byte order nor the
 * pointer's alignment matters.
 */
#include "patch/PayloadFormat.h"

std::uint32_t le32(const std::byte* p)
{
    return std::to_integer<std::uint32_t>(p[0]) | std::to_integer<std::uint32_t>(p[1]) << 8 |
        std::to_integer<std::uint32_t>(p[2]) << 16 | std::to_integer<std::uint32_t>(p[3]) << 24;
}

std::uint64_t le64(const std::byte* p)
{
    return std::uint64_t{le32(p)} | std::uint64_t{le32(p + 4)} << 32;
}

std::optional<RunsHeader> readRunsHeader(std::span<const std::byte> stored)
{
    // le32 checks no bounds, and bytes 0 to 7 are read below.
    if (stored.size() < runsHeaderBytes)
        return std::nullopt;
    return RunsHeader{le32(stored.data()), le32(stored.data() + 4)};
}
