// One zlib (RFC 1950) stream at level 6, compressed on several cores.
//
// The content is cut, in order, into blocks of a fixed size. Each block is
// deflated on its own, primed with the 32 KiB of content before it as its
// dictionary, and ended with a sync flush (the last block is finished instead),
// so the pieces join into one ordinary deflate stream behind the header 78 9C;
// the Adler-32 trailer is combined from the blocks' own. Block boundaries never
// depend on the number of threads or their timing, so the same content always
// gives the same bytes.
#pragma once

#include "base/Error.h"

#include <cstddef>
#include <functional>
#include <span>

// The size of the blocks in bytes: large enough that the dictionary restart and
// the 4-byte sync marker cost next to nothing in ratio, small enough that two
// cores get work early and the blocks in flight stay a few MiB.
inline constexpr std::size_t deflateBlockBytes = std::size_t{1} << 20;

// Fills `into` with the next bytes of the content, up to into.size(), and returns
// how many it wrote; 0 means the content has ended. It may return fewer than asked
// before the end. Its error stops the compression and comes back unchanged.
using DeflateSource = std::function<Result<std::size_t>(std::span<std::byte> into)>;

// Takes the next piece of the compressed stream. Its error stops the compression,
// it is not called again, and the error comes back unchanged.
using DeflateSink = std::function<Result<>(std::span<const std::byte> piece)>;

// Pulls the whole content from `source` and hands its zlib stream at level 6 to
// `sink` in order. `threads` is the number of cores to compress on (0 counts as
// 1; with 1 everything runs on the calling thread); `blockBytes` (1 to 64 MiB)
// is for tests, the product keeps the default.
//
// Source and sink are called on the calling thread only, never at the same time.
// Every thread started is joined before the call returns, on every path; after an
// error nothing more is read or written. Errors: the source's or the sink's,
// unchanged; "не удалось запустить сжатие zlib" when zlib cannot set up a
// compressor (out of memory).
//
// Memory: about (2 × threads + 2) × 2 × blockBytes.
Result<> deflateParallel(const DeflateSource& source, const DeflateSink& sink, unsigned threads,
                         std::size_t blockBytes = deflateBlockBytes);
