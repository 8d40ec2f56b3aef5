// The check value of a payload store's file: what the build records beside every
// file it embeds (tools/storesums, run by cmake/EmbedStore.cmake) and what
// Store::check compares the embedded bytes with.
//
// CRC-32 (zlib's polynomial), through libdeflate, which runs it at memory speed
// (above 10 GB/s on one core with carry-less multiplication), so that checking
// the store costs the install nothing it could notice. It is there for accidents,
// a download cut short or garbled, a bad sector under the executable: it finds
// every damage of up to 32 consecutive bits and every odd number of flipped bits,
// and misses any other with a chance of one in 2^32. Proving where the file came
// from is the job of the published SHA-256 sums of the whole executable.
//
// Header only, so that the build machine's tool computes it with the same code.
// Any thread.
#pragma once

#include <libdeflate.h>

#include <cstddef>
#include <cstdint>
#include <span>

// The check value of the bytes that follow those whose value is `before` (0 for
// the first bytes of a file): so a file may be read in blocks.
inline std::uint32_t storeDigest(std::span<const std::byte> bytes, std::uint32_t before = 0)
{
    return libdeflate_crc32(before, bytes.data(), bytes.size());
}
