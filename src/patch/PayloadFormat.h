// The layout of the stored payloads, owned here: the store name of a payload,
// the runs payload's header and records, and the readers of its little-endian
// fields. Everyone who reads a header reads it with readRunsHeader.
//
// Runs payload, as stored (little-endian): N (u32, number of runs), D (u32,
// number of replacement bytes), then one zlib stream whose content is N run
// records of 12 bytes (Off as i64, Len as u32) followed by the D replacement
// bytes of all runs back to back in record order.
// Whole-file payload: one zlib stream of the archive's complete new content.
//
// Pure functions of their arguments; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

inline constexpr std::size_t runsHeaderBytes = 8; // N and D
inline constexpr std::size_t runRecordBytes = 12; // Off and Len

// The name in the store of the payload that the manifest calls `patch`.
inline std::string payloadStoreName(std::string_view patch)
{
    return "patchdata/" + std::string(patch);
}

// Little-endian fields of the stored formats.
std::uint32_t le32(const std::byte* p);
std::uint64_t le64(const std::byte* p);

struct RunsHeader {
    std::uint64_t runCount = 0;         // N
    std::uint64_t replacementBytes = 0; // D

    // The length in bytes of the decoded stream: the records, then the bytes.
    std::uint64_t contentBytes() const { return runRecordBytes * runCount + replacementBytes; }
};

// The header of a stored runs payload; none where it is shorter than the header.
std::optional<RunsHeader> readRunsHeader(std::span<const std::byte> stored);
