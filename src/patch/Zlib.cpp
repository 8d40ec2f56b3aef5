#include "patch/Zlib.h"

#include "patch/Texts.h"
#include "platform/Memory.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <string>

namespace {

// Owns an inflate stream so it is ended on every way out.
class Inflater {
public:
    Inflater() { status_ = inflateInit(&z_); }
    ~Inflater()
    {
        if (status_ == Z_OK)
            inflateEnd(&z_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    int initStatus() const { return status_; }
    z_stream& stream() { return z_; }

private:
    z_stream z_{};
    int status_;
};

std::unexpected<Error> zlibError(const z_stream& z, int code)
{
    std::string reason;
    if (code == Z_NEED_DICT)
        reason = zlibNeedsDictionaryText;
    else if (code == Z_BUF_ERROR)
        reason = zlibUnexpectedEndText;
    else if (z.msg)
        reason = z.msg;
    else
        reason = zlibCode(code);
    return fail(zlibDamaged(reason));
}

} // namespace

namespace {

// Owns a libdeflate decompressor so it is freed on every way out.
struct LibdeflateDecompressor {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~LibdeflateDecompressor()
    {
        if (d)
            libdeflate_free_decompressor(d);
    }
};

// A header's sizes may lie; never reserve more up front than a stream of this
// length could plausibly hold. Deflate cannot expand by more than 1032:1.
std::size_t plausibleContent(std::size_t streamBytes, std::size_t expectedBytes)
{
    std::size_t plausible = streamBytes > SIZE_MAX / 1032 ? SIZE_MAX : streamBytes * 1032 + 1024;
    return std::min(expectedBytes, plausible);
}

// zlib's decoder, which takes any stream in one pass and names what is wrong with
// a damaged one.
Result<RawBytes> inflateWithZlib(std::span<const std::byte> stream, std::size_t expectedBytes);

} // namespace

Result<RawBytes> inflateZlib(std::span<const std::byte> stream, std::size_t expectedBytes)
{
    // libdeflate decodes twice as fast, but only into a buffer sized up front and
    // without saying what is wrong with a damaged stream. It takes every stream
    // whose content fits the expected size; anything else (no size known, more
    // content than announced, a damaged stream) goes to zlib, so the content and
    // every error are exactly what zlib alone gives.
    const std::size_t room = plausibleContent(stream.size(), expectedBytes);
    if (room > 0) {
        LibdeflateDecompressor decompressor;
        if (decompressor.d) {
            RawBytes out(room);
            adviseLargePages(out);
            std::size_t used = 0;
            std::size_t produced = 0;
            if (libdeflate_zlib_decompress_ex(decompressor.d, stream.data(), stream.size(), out.data(), out.size(),
                                              &used, &produced) == LIBDEFLATE_SUCCESS) {
                out.resize(produced);
                return out;
            }
        }
    }
    return inflateWithZlib(stream, expectedBytes);
}

namespace {

Result<RawBytes> inflateWithZlib(std::span<const std::byte> stream, std::size_t expectedBytes)
{
    Inflater inflater;
    if (inflater.initStatus() != Z_OK)
        return fail(zlibInflateStartText);
    z_stream& z = inflater.stream();

    RawBytes out(std::max<std::size_t>(plausibleContent(stream.size(), expectedBytes) + 1, 4096));
    std::size_t produced = 0;
    std::size_t consumed = 0;

    for (;;) {
        if (produced == out.size())
            out.resize(out.size() * 2);
        // avail_in and avail_out are 32-bit: feed big buffers in slices.
        std::size_t inSlice = std::min<std::size_t>(stream.size() - consumed, UINT_MAX);
        std::size_t outSlice = std::min<std::size_t>(out.size() - produced, UINT_MAX);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(stream.data() + consumed));
        z.avail_in = static_cast<uInt>(inSlice);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        z.avail_out = static_cast<uInt>(outSlice);

        int code = inflate(&z, Z_NO_FLUSH);
        consumed += inSlice - z.avail_in;
        produced += outSlice - z.avail_out;

        if (code == Z_STREAM_END)
            break;
        if (code == Z_BUF_ERROR && z.avail_out == 0)
            continue;  // only the output was full
        if (code == Z_OK && (z.avail_out == 0 || consumed < stream.size()))
            continue;
        if (code == Z_OK)
            code = Z_BUF_ERROR;  // input used up before the end mark
        return zlibError(z, code);
    }
    out.resize(produced);
    return out;
}

} // namespace

Result<std::uint64_t> inflateZlibInto(const ZlibSource& source, std::span<std::byte> into,
                                      const std::function<void(std::size_t)>& filled)
{
    Inflater inflater;
    if (inflater.initStatus() != Z_OK)
        return fail(zlibInflateStartText);
    z_stream& z = inflater.stream();

    // The content goes straight into `into` in pieces of this size (so that a
    // reader waiting on `filled` gets it early); whatever is beyond goes through a
    // scratch buffer of the same size.
    constexpr std::size_t pieceBytes = std::size_t{1} << 18;
    std::vector<std::byte> input(pieceBytes);
    std::vector<std::byte> scratch;
    std::size_t kept = 0;
    std::uint64_t contentBytes = 0;

    for (;;) {
        if (z.avail_in == 0) {
            std::size_t n = TRY(source(input));
            if (n == 0)
                return zlibError(z, Z_BUF_ERROR);
            z.next_in = reinterpret_cast<Bytef*>(input.data());
            z.avail_in = static_cast<uInt>(n);
        }
        std::span<std::byte> out = into.subspan(kept, std::min(pieceBytes, into.size() - kept));
        if (out.empty()) {
            scratch.resize(pieceBytes);
            out = scratch;
        }
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        int code = inflate(&z, Z_NO_FLUSH);
        std::size_t produced = out.size() - z.avail_out;
        contentBytes += produced;
        if (kept < into.size() && produced > 0) {
            kept += produced;
            if (filled)
                filled(kept);
        }
        if (code == Z_STREAM_END)
            return contentBytes;
        if (code != Z_OK && !(code == Z_BUF_ERROR && z.avail_in == 0))
            return zlibError(z, code);
    }
}

Result<std::size_t> inflateZlibPrefix(std::span<const std::byte> stream, std::span<std::byte> into)
{
    Inflater inflater;
    if (inflater.initStatus() != Z_OK)
        return fail(zlibInflateStartText);
    z_stream& z = inflater.stream();
    std::size_t kept = 0;
    std::size_t used = 0;
    while (kept < into.size()) {
        // zlib counts in uInt: the input and the output go in pieces it can take.
        constexpr std::size_t pieceBytes = std::size_t{1} << 30;
        if (z.avail_in == 0) {
            std::size_t n = std::min(pieceBytes, stream.size() - used);
            if (n == 0)
                return zlibError(z, Z_BUF_ERROR);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(stream.data() + used));
            z.avail_in = static_cast<uInt>(n);
            used += n;
        }
        std::span<std::byte> out = into.subspan(kept, std::min(pieceBytes, into.size() - kept));
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        int code = inflate(&z, Z_NO_FLUSH);
        kept += out.size() - z.avail_out;
        if (code == Z_STREAM_END)
            break;
        if (code != Z_OK && !(code == Z_BUF_ERROR && z.avail_in == 0))
            return zlibError(z, code);
    }
    return kept;
}

struct ZlibDeflater::State {
    z_stream z{};
    int status = Z_OK;
    std::vector<std::byte> out = std::vector<std::byte>(std::size_t{1} << 18);
};

ZlibDeflater::ZlibDeflater(Sink sink, int level)
    : sink_(std::move(sink))
    , state_(std::make_unique<State>())
{
    state_->status = deflateInit(&state_->z, level);
}

ZlibDeflater::~ZlibDeflater()
{
    if (state_->status == Z_OK)
        deflateEnd(&state_->z);
}

Result<> ZlibDeflater::add(std::span<const std::byte> data)
{
    return pump(data, Z_NO_FLUSH);
}

Result<> ZlibDeflater::finish()
{
    return pump({}, Z_FINISH);
}

Result<> ZlibDeflater::pump(std::span<const std::byte> data, int flush)
{
    z_stream& z = state_->z;
    std::vector<std::byte>& out = state_->out;
    if (state_->status != Z_OK)
        return fail(zlibDeflateStartText);
    for (;;) {
        // avail_in is 32-bit: a larger piece goes in slices.
        std::size_t slice = std::min<std::size_t>(data.size(), UINT_MAX);
        bool last = slice == data.size();
        z.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(data.data()));
        z.avail_in = static_cast<uInt>(slice);
        int code;
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            code = deflate(&z, last ? flush : Z_NO_FLUSH);
            if (code == Z_STREAM_ERROR)
                return fail(zlibDeflateFailedText);
            std::size_t produced = out.size() - z.avail_out;
            if (produced > 0)
                TRY(sink_(std::span(out).first(produced)));
        } while (z.avail_out == 0 || (last && flush == Z_FINISH && code != Z_STREAM_END));
        data = data.subspan(slice);
        if (last)
            return {};
    }
}

Bytes deflateZlib(std::span<const std::byte> data, int level)
{
    Bytes out;
    out.reserve(data.size() / 2 + 64);
    ZlibDeflater deflater(
        [&](std::span<const std::byte> piece) -> Result<> {
            out.insert(out.end(), piece.begin(), piece.end());
            return {};
        },
        level);
    (void)deflater.add(data);
    (void)deflater.finish();
    return out;
}

Result<std::uint64_t> zlibContentSize(File& in)
{
    // The same decoding, keeping nothing.
    return inflateZlibInto([&](std::span<std::byte> into) { return in.read(into); }, {});
}
