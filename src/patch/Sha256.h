// SHA-256 (FIPS 180-4) of a byte stream fed in pieces of any size. In: the bytes,
// through any number of update() calls. Out: the 32-byte digest from finish(), and
// sha256Hex() to show it as the 64 lower-case hex digits that checksum lists use.
//
// Game archives run to gigabytes and are checked both before and after patching,
// so hashing has to keep up with the disk: a Sha256 uses the CPU's SHA extensions
// (SHA-NI) when cpuid reports them and a portable compressor otherwise. Whole
// 64-byte blocks are hashed straight from the caller's memory; only the ragged
// ends of the pieces pass through the object's own block buffer.
//
// Threads: a Sha256 object belongs to one thread at a time. The free functions
// are thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Runs the SHA-256 compression function over blockCount consecutive 64-byte blocks,
// updating the eight working words of state in place.
using Sha256Compress = void (*)(std::uint32_t state[8], const std::byte* blocks, std::size_t blockCount);

class Sha256 {
public:
    // Uses sha256CompressNi when cpuHasShaNi(), sha256CompressPortable otherwise.
    Sha256();
    // Uses the given compressor; tests and benchmarks pit the two against each other.
    explicit Sha256(Sha256Compress compress);

    void update(std::span<const std::byte> data);

    // The digest of everything given to update() since construction or the last
    // finish(). The object then starts over, empty, with the same compressor, so
    // one object may hash one file after another.
    std::array<std::byte, 32> finish();

private:
    void reset();

    Sha256Compress compress_;
    std::uint32_t state_[8];
    std::uint64_t totalBytes_;
    std::size_t buffered_;
    std::byte buffer_[64];
};

// 64 lower-case hex digits, two per byte, high nibble first.
std::string sha256Hex(const std::array<std::byte, 32>& digest);

// For tests and benchmarks: the two block compressors, and whether this CPU has
// SHA-NI (together with the SSSE3 and SSE4.1 that the SHA-NI code also uses).
void sha256CompressPortable(std::uint32_t state[8], const std::byte* blocks, std::size_t blockCount);
// Only call when cpuHasShaNi(); elsewhere it stops the program with an illegal instruction.
void sha256CompressNi(std::uint32_t state[8], const std::byte* blocks, std::size_t blockCount);
bool cpuHasShaNi();
