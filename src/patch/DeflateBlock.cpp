/*
 * Compresses one block at a time with a zlib stream that is set up once and reset for each block,
 * and builds the bytes that frame the joined blocks. The constructor only records whether setup
 * worked, and compress reports the failure. Each call primes the window, deflates into the
 * caller's buffer and leaves there the size and checksum that joinAdler can fold into the value
 * the trailer carries.
 */
#include "patch/DeflateBlock.h"

#include "patch/Texts.h"

#include <zlib.h>

namespace {

constexpr int level = 6;

} // namespace

struct BlockDeflater::State {
    z_stream z{};
    int status = Z_STREAM_ERROR;
};

BlockDeflater::BlockDeflater()
    : state_(std::make_unique<State>())
{
    // Negative window bits select raw deflate, so no block brings framing of its own into the
    // joined stream.
    state_->status = deflateInit2(&state_->z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
}

BlockDeflater::~BlockDeflater()
{
    if (state_->status == Z_OK)
        deflateEnd(&state_->z);
}

Result<> BlockDeflater::compress(std::span<const std::byte> input, std::size_t dict, BlockEnd end,
                                 DeflatedBlock& block)
{
    const auto failed = [] { return fail(zlibDeflateStartText); };
    z_stream& z = state_->z;
    const std::size_t data = input.size() - dict;
    // The reset drops the previous block's window, so the output does not depend on which block
    // came before.
    if (state_->status != Z_OK || deflateReset(&z) != Z_OK)
        return failed();
    if (dict > 0 &&
        deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(input.data()), static_cast<uInt>(dict)) != Z_OK)
        return failed();
    // Room for the worst case plus the sync marker; grown if zlib wants more.
    std::size_t room = deflateBound(&z, static_cast<uLong>(data)) + 16;
    if (block.bytes.size() < room)
        block.bytes.resize(room);
    // zlib does not write through next_in; its interface is older than const.
    z.next_in = const_cast<Bytef*>(reinterpret_cast<const Bytef*>(input.data() + dict));
    z.avail_in = static_cast<uInt>(data);
    const bool last = end == BlockEnd::last;
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    block.size = 0;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(block.bytes.data() + block.size);
        z.avail_out = static_cast<uInt>(block.bytes.size() - block.size);
        int code = deflate(&z, flush);
        block.size = block.bytes.size() - z.avail_out;
        if (code == Z_STREAM_ERROR)
            return failed();
        // A sync flush is complete only when output space is left over. With a 100-byte buffer
        // filled exactly, the buffer doubles to 200 and the next call goes on at offset 100.
        bool done = last ? code == Z_STREAM_END : z.avail_out > 0;
        if (done)
            break;
        block.bytes.resize(block.bytes.size() * 2);
    }
    block.dataBytes = data;
    block.adler = static_cast<std::uint32_t>(
        adler32(1, reinterpret_cast<const Bytef*>(input.data() + dict), static_cast<uInt>(data)));
    return {};
}

std::array<std::byte, 2> zlibStreamHeader()
{
    return {std::byte{0x78}, std::byte{0x9C}};
}

std::uint32_t joinAdler(std::uint32_t first, std::uint32_t second, std::uint64_t secondBytes)
{
    return static_cast<std::uint32_t>(adler32_combine(first, second, static_cast<z_off_t>(secondBytes)));
}

std::array<std::byte, 4> zlibStreamTrailer(std::uint32_t adler)
{
    // Each conversion keeps the low eight bits: 0x11223344 gives 11 22 33 44.
    return {std::byte(adler >> 24), std::byte(adler >> 16), std::byte(adler >> 8), std::byte(adler)};
}
