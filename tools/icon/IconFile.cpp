/*
 * Turns rendered pictures into the bytes of a Windows icon file or a PNG, appending each field in
 * turn to a growing byte vector. The icon path writes its directory first and the bitmaps after
 * it, so bitmapBytes has to predict exactly what putBitmap will append. The PNG path packs the
 * rows with zlib and wraps the parts in chunks with a length and a checksum. Icon fields are
 * little-endian and PNG fields big-endian, hence the two kinds of put helpers.
 */
#include "icon/IconFile.h"

#include <zlib.h>

#include <string>

namespace {

void put16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void put32BigEndian(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

constexpr std::size_t directoryHeaderSize = 6;
constexpr std::size_t directoryEntrySize = 16;
constexpr std::size_t bitmapHeaderSize = 40;

// Mask rows are padded to whole 32-bit words.
std::size_t maskRowBytes(int size)
{
    // Size 48 gives (48 + 31) / 32 = 2 words, so 8 bytes, although 6 would hold the bits.
    return (static_cast<std::size_t>(size) + 31) / 32 * 4;
}

std::size_t bitmapBytes(int size)
{
    // Must match putBitmap byte for byte, because the directory offsets come from here. Size 16
    // gives 40 + 1024 + 64 = 1128.
    return bitmapHeaderSize + static_cast<std::size_t>(size) * size * 4 + maskRowBytes(size) * size;
}

// A bitmap in an icon: the header gives twice the height (colour rows, then mask
// rows), and both parts run bottom row first.
void putBitmap(std::vector<std::uint8_t>& out, const Image& image)
{
    int size = image.size;
    put32(out, bitmapHeaderSize);
    put32(out, size);
    put32(out, size * 2);
    put16(out, 1);   // planes
    put16(out, 32);  // bits per pixel
    put32(out, 0);   // uncompressed
    put32(out, static_cast<std::uint32_t>(bitmapBytes(size) - bitmapHeaderSize));
    for (int i = 0; i < 4; ++i)
        put32(out, 0);  // resolution and palette: unused
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) {
            const std::uint8_t* p = image.pixel(x, y);
            out.insert(out.end(), {p[2], p[1], p[0], p[3]});
        }
    }
    for (int y = size - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(maskRowBytes(size));
        for (int x = 0; x < size; ++x) {
            // The leftmost pixel is the top bit of its byte: x = 10 sets 0x20 in row[1]. Padding
            // bits stay zero from the fresh vector.
            if (image.pixel(x, y)[3] < 128)
                row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
}

void putChunk(std::vector<std::uint8_t>& out, const char* type, std::span<const std::uint8_t> data)
{
    put32BigEndian(out, static_cast<std::uint32_t>(data.size()));
    std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The checksum covers the type and the data but not the length, so it starts at typeAt.
    uLong crc = crc32(0, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt));
    put32BigEndian(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::vector<std::uint8_t> encodeIco(std::span<const Image> images)
{
    std::vector<std::uint8_t> out;
    put16(out, 0);  // reserved
    put16(out, 1);  // icon, not cursor
    put16(out, static_cast<std::uint32_t>(images.size()));
    // The first bitmap starts right behind the directory: six images give 6 + 16 * 6 = 102.
    std::size_t offset = directoryHeaderSize + directoryEntrySize * images.size();
    for (const Image& image : images) {
        std::uint8_t side = static_cast<std::uint8_t>(image.size >= 256 ? 0 : image.size);
        out.insert(out.end(), {side, side, 0, 0});  // width, height, no palette, reserved
        put16(out, 1);
        put16(out, 32);
        put32(out, static_cast<std::uint32_t>(bitmapBytes(image.size)));
        put32(out, static_cast<std::uint32_t>(offset));
        offset += bitmapBytes(image.size);
    }
    // Same order as the directory loop, or the offsets would point at the wrong bitmaps.
    for (const Image& image : images)
        putBitmap(out, image);
    return out;
}

Result<std::vector<std::uint8_t>> encodePng(const Image& image)
{
    // Each row starts with filter type 0: the bytes as they are.
    std::size_t rowBytes = static_cast<std::size_t>(image.size) * 4;
    std::vector<std::uint8_t> raw;
    raw.reserve((rowBytes + 1) * image.size);
    for (int y = 0; y < image.size; ++y) {
        raw.push_back(0);
        const std::uint8_t* row = image.pixel(0, y);
        raw.insert(raw.end(), row, row + rowBytes);
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    // packedSize goes in as the buffer's capacity and comes back as the bytes used; compressBound
    // covers the worst case, and the resize below cuts off the rest.
    int status = compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9);
    if (status != Z_OK)
        return fail(std::string("zlib: ") + zError(status));
    packed.resize(packedSize);

    std::vector<std::uint8_t> header;
    put32BigEndian(header, static_cast<std::uint32_t>(image.size));
    put32BigEndian(header, static_cast<std::uint32_t>(image.size));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter choice, no interlace

    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    putChunk(out, "IHDR", header);
    putChunk(out, "IDAT", packed);
    putChunk(out, "IEND", {});
    return out;
}
