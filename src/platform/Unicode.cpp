/*
 * Converts text between UTF-8, UTF-16 and code points and lower-cases it, one code point at a
 * time. The loops over UTF-8 share an index that decodeUtf8 moves forward by at least one byte, so
 * they end even on malformed input, and appendUtf8 and appendUtf16 write each result to the
 * caller's string. U+FFFD stands for what cannot be decoded; lowerCase tells it from a real U+FFFD
 * by the number of bytes consumed.
 */
#include "platform/Unicode.h"

#include <cstdint>

namespace {

constexpr char32_t replacement = 0xFFFD;

// Decodes one character at text[i], advancing i; malformed input yields U+FFFD
// and skips one byte, as the standard's "maximal subpart" practice does.
char32_t decodeUtf8(std::string_view text, std::size_t& i)
{
    // The cast keeps bytes from 0x80 up positive where char is signed; the range tests below rely
    // on it.
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    // 80 to BF are continuation bytes and C0 and C1 could only start overlong forms, so these
    // leads give length 0.
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || i + length > text.size()) {
        ++i;
        return replacement;
    }
    // Drops the length bits of the lead. For E2 82 AC this leaves 2; the loop then makes 2 << 6 |
    // 2 = 0x82 and 0x82 << 6 | 0x2C = 0x20AC.
    char32_t c = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80) {
            ++i;
            return replacement;
        }
        c = c << 6 | (next & 0x3F);
    }
    bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
    if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return replacement;
    }
    i += length;
    return c;
}

// Expects a code point up to U+10FFFF and does not check for surrogates; callers have replaced
// those already.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void appendUtf16(std::u16string& out, char32_t c)
{
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // For U+1F600 this leaves 0xF600: its upper ten bits, 0x3D, give D83D and its lower ten,
        // 0x200, give DE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

// Ranges where capitals and small letters alternate (capital even, small odd).
bool inAlternatingRange(char32_t c)
{
    return (c >= 0x0100 && c <= 0x012F) || (c >= 0x0132 && c <= 0x0137) ||
        (c >= 0x014A && c <= 0x0177) || (c >= 0x0182 && c <= 0x0185) ||
        (c >= 0x01A0 && c <= 0x01A5) || (c >= 0x01DE && c <= 0x01EF) ||
        (c >= 0x01F8 && c <= 0x021F) || (c >= 0x0222 && c <= 0x0233) ||
        (c >= 0x0246 && c <= 0x024F) || (c >= 0x03D8 && c <= 0x03EF) ||
        (c >= 0x0460 && c <= 0x0481) || (c >= 0x048A && c <= 0x04BF) ||
        (c >= 0x04D0 && c <= 0x052F) || (c >= 0x1E00 && c <= 0x1E95) ||
        (c >= 0x1EA0 && c <= 0x1EFF);
}

// Ranges where capitals and small letters alternate with the capital odd.
bool inOddCapitalRange(char32_t c)
{
    return (c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E) ||
        (c >= 0x01CD && c <= 0x01DC) || (c >= 0x04C1 && c <= 0x04CE);
}

// Returns whatever no rule matches, small letters included. The mapping is one to one and ignores
// the neighbours, so a capital sigma becomes 0x03C3 even at the end of a word.
char32_t toLower(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 32 : c;
    // 0xD7 is the multiplication sign, which sits among the capitals.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return c + 32;
    if (c == 0x0130)
        return 'i';
    if (c == 0x0178)
        return 0xFF;
    if (inAlternatingRange(c))
        return c % 2 == 0 ? c + 1 : c;
    if (inOddCapitalRange(c))
        return c % 2 == 1 ? c + 1 : c;
    // Greek
    if (c == 0x0386)
        return 0x03AC;
    if (c >= 0x0388 && c <= 0x038A)
        return c + 37;
    if (c == 0x038C)
        return 0x03CC;
    if (c == 0x038E || c == 0x038F)
        return c + 63;
    // 0x03A2 is skipped because no letter is assigned there.
    if ((c >= 0x0391 && c <= 0x03A1) || (c >= 0x03A3 && c <= 0x03AB))
        return c + 32;
    // Cyrillic: Ѐ..Џ, А..Я, Ӏ
    if (c >= 0x0400 && c <= 0x040F)
        return c + 80;
    if (c >= 0x0410 && c <= 0x042F)
        return c + 32;
    if (c == 0x04C0)
        return 0x04CF;
    // Armenian
    if (c >= 0x0531 && c <= 0x0556)
        return c + 48;
    return c;
}

} // namespace

std::u16string utf16FromUtf8(std::string_view text)
{
    std::u16string out;
    // Enough for any input, since no byte yields more than one unit: four bytes make at most two.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();)
        appendUtf16(out, decodeUtf8(text, i));
    return out;
}

std::u32string utf32FromUtf8(std::string_view text)
{
    std::u32string out;
    for (std::size_t i = 0; i < text.size();)
        out += decodeUtf8(text, i);
    return out;
}

U16 u16(std::string_view text)
{
    // A NUL inside the text would end it early for a reader of zero-terminated strings.
    if (text.find('\0') != std::string_view::npos)
        return U16(nullptr);
    std::u16string units = utf16FromUtf8(text);
    auto buffer = std::make_unique<char16_t[]>(units.size() + 1);
    units.copy(buffer.get(), units.size());
    buffer[units.size()] = 0;
    return U16(std::move(buffer));
}

std::string utf8FromUtf16(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // The bound on i + 1 comes before the read of the next unit. D83D DE00 gives 0x10000 +
        // 0xF400 + 0x200 = U+1F600, and the extra ++i steps over the second half.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = replacement;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::string lowerCase(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t start = i;
        char32_t c = decodeUtf8(text, i);
        if (c == replacement && !(i - start == 3 && text.substr(start, 3) == "\xEF\xBF\xBD"))
            out.append(text.substr(start, i - start)); // keep malformed bytes as they were
        else
            appendUtf8(out, toLower(c));
    }
    return out;
}

std::u16string utf16z(std::string_view text)
{
    std::u16string units;
    // No surrogate pairs are formed, so unit n belongs to character n.
    for (char32_t c : utf32FromUtf8(text))
        units += static_cast<char16_t>(c & 0xFFFF);
    return units;
}
