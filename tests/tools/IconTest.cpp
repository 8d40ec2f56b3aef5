/*
 * Takes encoded icon files apart byte by byte and measures the rendered artwork. For ICO, images
 * go through encodeIco, directoryOf reads the entries back, and expectConsistent holds them
 * against the bitmaps they point to. The artwork is judged by counting gold and dark pixels, not
 * by a stored picture, so the drawing may change within limits. The PNG test walks the chunks,
 * checks their CRCs and inflates the pixel data with zlib.
 */
#include "icon/IconArt.h"
#include "icon/IconFile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Low byte first: 20 00 reads as 32. at() throws past the end, so a file cut short fails the test
// instead of being read out of bounds.
std::uint32_t le16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return b.at(at) | b.at(at + 1) << 8;
}

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return le16(b, at) | le16(b, at + 2) << 16;
}

// The top byte is widened before its shift, because a byte promotes to int and a value above 127
// shifted by 24 would not fit there.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return std::uint32_t(b.at(at)) << 24 | b.at(at + 1) << 16 | b.at(at + 2) << 8 | b.at(at + 3);
}

// A small picture in which every pixel differs, alpha running from clear to opaque.
Image fixture(int size)
{
    Image image{size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4)};
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * size + x) * 4];
            // At size 33 red ends at 225 and green at 162, so neither wraps and the two together
            // tell every pixel apart. Blue, the pixel's index, does wrap after 255.
            p[0] = static_cast<std::uint8_t>(x * 7 + 1);
            p[1] = static_cast<std::uint8_t>(y * 5 + 2);
            p[2] = static_cast<std::uint8_t>(x + y * size);
            // Dividing by the last index makes the last pixel exactly 255; the size must therefore
            // be above 1. At size 3, pixel 4 gets 127 and pixel 5 gets 159, one on each side of
            // the mask's threshold of 128.
            p[3] = static_cast<std::uint8_t>((x + y * size) * 255 / (size * size - 1));
        }
    }
    return image;
}

struct IcoEntry {
    int width, height, planes, bits;
    std::uint32_t bytes, offset;
};

std::vector<IcoEntry> directoryOf(const std::vector<std::uint8_t>& ico)
{
    EXPECT_EQ(le16(ico, 0), 0u);
    EXPECT_EQ(le16(ico, 2), 1u) << "an icon, not a cursor";
    std::vector<IcoEntry> entries;
    for (std::uint32_t i = 0; i < le16(ico, 4); ++i) {
        // The header takes 6 bytes and each entry 16, so entry 5 starts at byte 86.
        std::size_t at = 6 + i * 16;
        // Width and height have one byte each, which cannot hold 256; that size is stored as 0.
        entries.push_back({ico.at(at) == 0 ? 256 : ico.at(at), ico.at(at + 1) == 0 ? 256 : ico.at(at + 1),
                           static_cast<int>(le16(ico, at + 4)), static_cast<int>(le16(ico, at + 6)),
                           le32(ico, at + 8), le32(ico, at + 12)});
    }
    return entries;
}

// Checks the directory against the bitmaps: each entry's bytes are one bitmap of
// its size, the bitmaps follow the directory back to back and fill the file.
void expectConsistent(const std::vector<std::uint8_t>& ico, const std::vector<IcoEntry>& entries)
{
    // The first bitmap starts right behind the directory: at byte 22 for one entry, at 102 for
    // six.
    std::size_t expectedOffset = 6 + 16 * entries.size();
    for (const IcoEntry& e : entries) {
        SCOPED_TRACE("size " + std::to_string(e.width));
        EXPECT_EQ(e.width, e.height);
        EXPECT_EQ(e.planes, 1);
        EXPECT_EQ(e.bits, 32);
        EXPECT_EQ(e.offset, expectedOffset);
        // The mask has one bit per pixel and its rows are filled up to 32 bits: 3 pixels take 4
        // bytes, 33 take 8.
        std::size_t maskRow = (e.width + 31) / 32 * 4;
        // Header, four bytes per pixel, then the mask: at size 3 that is 40 + 36 + 12 = 88.
        EXPECT_EQ(e.bytes, 40 + e.width * e.width * 4 + maskRow * e.width);
        EXPECT_EQ(le32(ico, e.offset), 40u);
        EXPECT_EQ(static_cast<int>(le32(ico, e.offset + 4)), e.width);
        EXPECT_EQ(static_cast<int>(le32(ico, e.offset + 8)), 2 * e.width) << "colour rows plus mask rows";
        EXPECT_EQ(le16(ico, e.offset + 14), 32u);
        EXPECT_EQ(le32(ico, e.offset + 16), 0u) << "uncompressed";
        expectedOffset += e.bytes;
    }
    EXPECT_EQ(ico.size(), expectedOffset);
}

TEST(IcoFile, StoresPixelsBottomUpInBgraWithAPaddedMask)
{
    // 3 and 33 pixels: mask rows of one and of two 32-bit words, both padded.
    for (int size : {3, 33}) {
        SCOPED_TRACE("size " + std::to_string(size));
        std::vector<Image> images{fixture(size)};
        std::vector<std::uint8_t> ico = encodeIco(images);
        std::vector<IcoEntry> entries = directoryOf(ico);
        ASSERT_EQ(entries.size(), 1u);
        expectConsistent(ico, entries);

        const Image& image = images[0];
        // The pixels begin after the 40-byte bitmap header, and the mask follows them directly.
        std::size_t pixels = entries[0].offset + 40;
        std::size_t mask = pixels + static_cast<std::size_t>(size) * size * 4;
        std::size_t maskRow = (size + 31) / 32 * 4;
        for (int y = 0; y < size; ++y) {
            int stored = size - 1 - y;  // the bottom row comes first
            for (int x = 0; x < size; ++x) {
                const std::uint8_t* p = image.pixel(x, y);
                std::size_t at = pixels + (static_cast<std::size_t>(stored) * size + x) * 4;
                ASSERT_EQ(ico[at], p[2]);
                ASSERT_EQ(ico[at + 1], p[1]);
                ASSERT_EQ(ico[at + 2], p[0]);
                ASSERT_EQ(ico[at + 3], p[3]);
                // The leftmost pixel is the highest bit: x = 9 is bit 0x40 of the row's second
                // byte.
                bool transparent = ico[mask + stored * maskRow + x / 8] & (0x80 >> (x % 8));
                ASSERT_EQ(transparent, p[3] < 128) << "x " << x << " y " << y;
            }
            // Only the first (size + 7) / 8 bytes of a row carry pixels: 1 of 4 at size 3, 5 of 8
            // at size 33.
            for (std::size_t pad = (size + 7) / 8; pad < maskRow; ++pad)
                ASSERT_EQ(ico[mask + stored * maskRow + pad], 0) << "padding of row " << y;
        }
    }
}

TEST(IcoFile, HoldsTheSixSizesOfTheArtwork)
{
    std::vector<Image> images;
    for (int size : iconSizes)
        images.push_back(renderIcon(size));
    std::vector<std::uint8_t> ico = encodeIco(images);
    std::vector<IcoEntry> entries = directoryOf(ico);
    ASSERT_EQ(entries.size(), 6u);
    for (std::size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].width, iconSizes[i]);
    // Reads the width byte of the sixth entry directly, because directoryOf has already turned 0
    // into 256.
    EXPECT_EQ(ico[6 + 5 * 16], 0) << "256 is written as 0";
    expectConsistent(ico, entries);
}

// Asks for full opacity and for red and green clearly above blue, so white and grey fail however
// bright they are.
bool isGold(const std::uint8_t* p)
{
    return p[3] == 255 && p[0] > 120 && p[0] > p[2] + 50 && p[1] > p[2] + 20;
}

bool isDark(const std::uint8_t* p)
{
    return p[3] == 255 && std::max({p[0], p[1], p[2]}) < 0x40;
}

TEST(IconArt, IsGoldOnADarkRoundedSquareAtEverySize)
{
    for (int size : iconSizes) {
        SCOPED_TRACE("size " + std::to_string(size));
        Image image = renderIcon(size);
        ASSERT_EQ(image.rgba.size(), static_cast<std::size_t>(size) * size * 4);

        // Rounded corners: the corner pixels are (almost) clear, the middles of
        // the edges are solid.
        int last = size - 1, mid = size / 2;
        for (auto [x, y] : {std::pair{0, 0}, {last, 0}, {0, last}, {last, last}})
            EXPECT_LT(image.pixel(x, y)[3], 64) << "corner " << x << "," << y;
        int inset = size / 16;  // the large sizes leave a margin
        for (auto [x, y] : {std::pair{mid, inset}, {mid, last - inset}, {inset, mid}, {last - inset, mid}})
            EXPECT_GT(image.pixel(x, y)[3], 200) << "edge " << x << "," << y;

        int gold = 0, dark = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                gold += isGold(image.pixel(x, y));
                dark += isDark(image.pixel(x, y));
            }
        }
        // A double, so the shares below are not cut to whole numbers. Gold and dark need not add
        // up to 1, since a pixel can be neither.
        double area = double(size) * size;
        EXPECT_GT(gold / area, 0.12) << "the letter is there and bold enough";
        EXPECT_LT(gold / area, 0.40) << "the gold does not flood the square";
        EXPECT_GT(dark / area, 0.30) << "the dark square shows around it";
    }
}

TEST(IconArt, SmallSizesHaveSolidStrokes)
{
    // Pixel-snapped strokes: whole columns of fully covered gold, not blurred
    // half-tones, in the letter's stem at the sizes where blur would show most.
    for (int size : {16, 32}) {
        SCOPED_TRACE("size " + std::to_string(size));
        Image image = renderIcon(size);
        int solidColumns = 0;
        for (int x = 0; x < size; ++x) {
            int run = 0, best = 0;
            for (int y = 0; y < size; ++y) {
                // Any other pixel resets the run, so best is the longest unbroken stretch in the
                // column.
                run = isGold(image.pixel(x, y)) ? run + 1 : 0;
                best = std::max(best, run);
            }
            // A column counts when its stretch covers half the height: 8 pixels at size 16, 16 at
            // size 32.
            solidColumns += best >= size / 2;
        }
        EXPECT_GE(solidColumns, 2);
    }
}

TEST(PngFile, IsAValidRgbaPngOfTheImage)
{
    Image image = fixture(5);
    Result<std::vector<std::uint8_t>> png = encodePng(image);
    ASSERT_TRUE(png) << png.error().text;
    const std::vector<std::uint8_t>& b = *png;
    const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ASSERT_GE(b.size(), 8u);
    EXPECT_EQ(std::memcmp(b.data(), signature, 8), 0);

    std::vector<std::string> types;
    std::vector<std::uint8_t> header, deflated;
    for (std::size_t at = 8; at < b.size();) {
        std::uint32_t length = be32(b, at);
        // Must stop the test here, because the pointers below would otherwise run past the end on
        // a wrong length. The 12 bytes are the length, the type and the CRC.
        ASSERT_LE(at + 12 + length, b.size());
        std::string type(b.begin() + at + 4, b.begin() + at + 8);
        // The CRC covers the type and the data but not the length field, hence the start at 4 and
        // the 4 extra bytes.
        uLong crc = crc32(0, b.data() + at + 4, length + 4);
        EXPECT_EQ(be32(b, at + 8 + length), crc) << type;
        // Every chunk but IHDR lands in deflated. IEND carries no data, so this leaves the IDAT
        // stream alone.
        std::vector<std::uint8_t>& into = type == "IHDR" ? header : deflated;
        into.insert(into.end(), b.begin() + at + 8, b.begin() + at + 8 + length);
        types.push_back(type);
        at += 12 + length;
    }
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    ASSERT_EQ(header.size(), 13u);
    EXPECT_EQ(be32(header, 0), 5u);
    EXPECT_EQ(be32(header, 4), 5u);
    EXPECT_EQ(header[8], 8) << "bits per channel";
    EXPECT_EQ(header[9], 6) << "RGBA";

    // Five rows of one filter byte and 20 pixel bytes, 105 in all. The buffer fits exactly, so a
    // longer stream makes uncompress fail.
    std::vector<std::uint8_t> raw(5 * (1 + 5 * 4));
    uLongf rawSize = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &rawSize, deflated.data(), deflated.size()), Z_OK);
    ASSERT_EQ(rawSize, raw.size());
    for (int y = 0; y < 5; ++y) {
        std::size_t row = y * (1 + 5 * 4);
        // Filter type 0 stores a row as it is, which is why the bytes can be compared with the
        // image directly.
        EXPECT_EQ(raw[row], 0) << "no filter";
        EXPECT_TRUE(std::equal(raw.begin() + row + 1, raw.begin() + row + 1 + 20, image.pixel(0, y))) << "row " << y;
    }
}

}  // namespace
