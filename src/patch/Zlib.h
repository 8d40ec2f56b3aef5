// zlib (RFC 1950) streams, decoded and made whole in memory.
// Thread-safe: every call has state of its own.
#pragma once

#include "base/Error.h"
#include "platform/File.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

using Bytes = std::vector<std::byte>;

// Allocates as std::allocator does, but sizing leaves new elements unset: a
// buffer that is filled right after costs neither a pass of zeros nor, until the
// filling reaches them, its pages.
template <class T>
struct UnsetAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() = default;
    template <class U>
    UnsetAllocator(const UnsetAllocator<U>&) noexcept
    {
    }
    template <class U>
    void construct(U* at) noexcept
    {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Args>
    void construct(U* at, Args&&... args)
    {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

// Bytes for a buffer that is sized first and filled after, such as decoded content.
using RawBytes = std::vector<std::byte, UnsetAllocator<std::byte>>;

// Decodes the one zlib stream at the start of `stream` and returns its content.
// Bytes after the end of the stream are not read. `expectedBytes` is a hint of
// the content's size in bytes, used to size the output once; the result may be of
// any size. A stream whose content fits the hint is decoded by libdeflate (twice
// zlib's speed); any other, and every damaged one, by zlib: the content and the
// errors are zlib's either way.
// Errors, each as "поток zlib повреждён: <reason>": a header that is missing or
// not zlib, a stream that asks for a preset dictionary, corrupt deflate data, a
// stream that ends before its end mark, an Adler-32 value that does not match.
Result<RawBytes> inflateZlib(std::span<const std::byte> stream, std::size_t expectedBytes = 0);

// Where inflateZlibInto gets the stream: fills the buffer's start and returns
// how many bytes it put there, 0 at the end of the input.
using ZlibSource = std::function<Result<std::size_t>(std::span<std::byte>)>;

// Decodes the one zlib stream that `source` supplies, in pieces, straight into
// `into`, which takes the first into.size() bytes of its content; the rest, if
// any, is decoded through a small buffer, counted and dropped, so that the stream
// is checked to its Adler-32 value. After each piece that lands in `into`,
// `filled` (when given) is told how many of its bytes, from its start, hold
// content so far: another thread may read that much while the decoding goes on.
// Returns the length in bytes of the whole content, which may be more or less
// than into.size(). Memory: `into` plus a fixed MiB and a half.
// Errors: the source's errors unchanged; the decoder's as for inflateZlib.
Result<std::uint64_t> inflateZlibInto(const ZlibSource& source, std::span<std::byte> into,
                                      const std::function<void(std::size_t filledBytes)>& filled = {});

// The content of one zlib stream that `source` supplies, read in pieces of the
// caller's choosing, so that neither the stream nor its content is held whole.
// Memory: a fixed few hundred KiB (the input piece and the decoder's window).
// One thread at a time.
class ZlibReader {
public:
    explicit ZlibReader(ZlibSource source);
    ~ZlibReader();
    ZlibReader(const ZlibReader&) = delete;
    ZlibReader& operator=(const ZlibReader&) = delete;

    // Fills the start of `out` with the next bytes of the content and returns how
    // many: fewer than out.size() only at the end of the content, which is then
    // checked to its Adler-32 value. The bytes are the decoder's output so far:
    // only an end reached without error proves the stream whole. Errors: the
    // source's unchanged; the decoder's as for inflateZlib, and every later read
    // gives the same error again.
    Result<std::size_t> read(std::span<std::byte> out);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Decodes no more than the first into.size() bytes of the content of the zlib
// stream at the start of `stream`, into `into`, and returns how many it wrote
// (fewer only when the content is shorter). The rest of the stream is neither
// decoded nor checked: the caller must not take the bytes for proven before the
// whole stream has been decoded elsewhere. Errors: as for inflateZlib, for the
// part decoded.
Result<std::size_t> inflateZlibPrefix(std::span<const std::byte> stream, std::span<std::byte> into);

// Compresses `data` as one complete zlib stream (header, deflate data at `level`,
// Adler-32 trailer). Cannot fail short of running out of memory.
Bytes deflateZlib(std::span<const std::byte> data, int level = 6);

// Compresses a byte stream given in pieces as one zlib stream at `level`; the
// compressed bytes go to `sink` as they come, so neither the input nor the output
// has to be held whole. The stream is the same as deflateZlib makes of the pieces
// joined. Errors of the sink come back unchanged. One thread at a time.
class ZlibDeflater {
public:
    using Sink = std::function<Result<>(std::span<const std::byte>)>;

    explicit ZlibDeflater(Sink sink, int level = 6);
    ~ZlibDeflater();
    ZlibDeflater(const ZlibDeflater&) = delete;
    ZlibDeflater& operator=(const ZlibDeflater&) = delete;

    Result<> add(std::span<const std::byte> data);
    // Ends the stream (Adler-32 trailer) and hands the rest to the sink.
    Result<> finish();

private:
    Result<> pump(std::span<const std::byte> data, int flush);

    struct State;
    Sink sink_;
    std::unique_ptr<State> state_;
};

// The length in bytes of the content of the zlib stream that the file holds,
// decoded in pieces without keeping it. Errors: the file's read errors; the
// decoder's errors as for inflateZlib.
Result<std::uint64_t> zlibContentSize(File& in);
