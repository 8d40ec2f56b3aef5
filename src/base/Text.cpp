#include "base/Text.h"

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
        if (c != '%' || i + 1 == pattern.size()) {
            out += c;
            continue;
        }
        char conversion = pattern[i + 1];
        if (conversion == '%') {
            out += '%';
            ++i;
        } else if (conversion == 's' || conversion == 'd' || conversion == 'v') {
            if (next != args.end())
                out += *next++;
            ++i;
        } else if (conversion == '3' && i + 2 < pattern.size() && pattern[i + 2] == 'd') {
            std::string_view number = next != args.end() ? *next++ : std::string_view{};
            if (number.size() < 3)
                out.append(3 - number.size(), ' ');
            out += number;
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}
