#include "base/Text.h"

#include <algorithm>

std::string decimal(std::int64_t value)
{
    return std::to_string(value);
}

std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args)
{
    std::string out;
    out.reserve(pattern.size() + 64);
    auto next = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        // A percent sign at the very end has no conversion and is copied.
        if (c != '%' || i + 1 == pattern.size()) {
            out += c;
            continue;
        }
        char conversion = pattern[i + 1];
        if (conversion == '%') {
            out += '%';
            ++i;
        } else if (conversion == 's' || conversion == 'd' || conversion == 'v') {
            // With the arguments used up, the placeholder yields nothing.
            if (next != args.end())
                out += *next++;
            ++i;
        } else if (conversion == '3' && i + 2 < pattern.size() && pattern[i + 2] == 'd') {
            std::string_view number = next != args.end() ? *next++ : std::string_view{};
            // "7" becomes two blanks and 7; "1234" stays whole.
            if (number.size() < 3)
                out.append(3 - number.size(), ' ');
            out += number;
            i += 2;
        } else {
            // For "%x" this copies the percent sign alone; x follows in the next round.
            out += c;
        }
    }
    return out;
}

std::string oneLine(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // In UTF-8, U+0080 to U+009F are C2 80 to C2 9F; C2 A0 passes.
        bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c < 0x20 || c == 0x7F || c1) {
            out += "\xEF\xBF\xBD";
            i += c1;
        } else {
            out += text[i];
        }
    }
    return out;
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

std::string asciiLowerCopy(std::string_view text)
{
    std::string folded(text);
    for (char& c : folded)
        c = asciiLower(c);
    return folded;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

bool endsWithIgnoringAsciiCase(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && equalsIgnoringAsciiCase(text.substr(text.size() - tail.size()), tail);
}
