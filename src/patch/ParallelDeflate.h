// One zlib (RFC 1950) stream at level 6, compressed on several cores.
//
// The content is cut, in order, into blocks of a fixed size. Each block is
// deflated on its own, primed with the 32 KiB of content before it as its
// dictionary, and ended with a sync flush (the last block is finished instead),
// so the pieces join into one ordinary deflate stream behind the header 78 9C;
// the Adler-32 trailer is combined from the blocks' own. Block boundaries never
// depend on the number of threads or their timing, so the same content always
// gives the same bytes.
//
// The content is read at random: each compressing thread reads its own block
// (and the dictionary before it) straight from where the content lies, so the
// calling thread does nothing but hand the finished pieces on in order.
#pragma once

#include "base/Error.h"
#include "patch/Payload.h"
#include "platform/File.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

// The size of the blocks in bytes: large enough that the dictionary restart and
// the 4-byte sync marker cost next to nothing in ratio, small enough that two
// cores get work early and the blocks in flight stay a few MiB.
inline constexpr std::size_t deflateBlockBytes = std::size_t{1} << 20;

// Fills all of `into` with the content's bytes from `at` bytes on; the range
// always lies inside the content. Called from the compressing threads, several
// at once, so it must be safe for that. Its error stops the compression and
// comes back unchanged.
using DeflateReader = std::function<Result<>(std::span<std::byte> into, std::uint64_t at)>;

// Takes the next piece of the compressed stream. Its error stops the compression,
// it is not called again, and the error comes back unchanged.
using DeflateSink = std::function<Result<>(std::span<const std::byte> piece)>;

// Compresses the `contentBytes` bytes that `read` gives into one zlib stream at
// level 6 and hands it to `sink` in order. `threads` is the number of cores to
// compress on (0 counts as 1; with 1 everything runs on the calling thread);
// `blockBytes` (1 to 64 MiB) is for tests, the product keeps the default.
//
// The sink is called on the calling thread only. Every thread started is joined
// before the call returns, on every path, and any exception on any of them
// becomes an ordinary error. When several blocks fail, the error of the first in
// content order comes back: the reader's or the sink's, unchanged; "не удалось
// запустить сжатие zlib" when zlib cannot set up a compressor; "недостаточно
// памяти" when memory runs out; the system's text when a thread cannot be
// started. After an error the sink is not called again and no further
// block is begun; blocks already being read or compressed are finished and
// dropped.
//
// Memory: about 2 × threads × 2 × blockBytes, plus zlib's own per thread.
Result<> deflateParallel(std::uint64_t contentBytes, const DeflateReader& read, const DeflateSink& sink,
                         unsigned threads, std::size_t blockBytes = deflateBlockBytes);

// The backup of a runs entry: compresses, as deflateParallel does, the bytes of
// every run of `archive` in list order (the `Len` bytes at `Off` of the first
// run, then those of the second, and so on). Every run must lie inside the
// archive with Off ≥ 0 and Len ≥ 0, as the install has checked; a run that does
// not gives the positioned read's error.
//
// RunsReading::scattered: the compressing threads read the archive with
// File::readAt at the same time, each its own block, one request per run (for
// a device that does not seek, or data in memory). RunsReading::ascending: the
// blocks are read one after another in content order, each only once the one
// before it is, runs that lie within 512 KiB of each other in one request,
// and each block's dictionary comes from the bytes already read: with the runs
// in ascending order, one ascending stream over the archive, for a device that
// seeks. The compressed bytes are the same either way.
//
// `seen`, when given, sees the content that was read, in order and whole, on the
// calling thread (each block just before its compressed piece goes to the
// sink), so the caller can tell what was saved without reading it again.
//
// Nothing else may use `archive` until the call returns. Errors: those of
// deflateParallel, the reads' errors unchanged.
enum class RunsReading { scattered, ascending };
using ContentSeen = std::function<void(std::span<const std::byte> content)>;
struct RunsDeflate {
    RunsReading reading = RunsReading::scattered;
    std::size_t blockBytes = deflateBlockBytes;
    ContentSeen seen;
};
Result<> deflateRuns(File& archive, std::span<const run> runs, const DeflateSink& sink, unsigned threads,
                     const RunsDeflate& how = {});
