// Small text helpers: the engine's message templates are filled with these
// instead of printf so that a name with a percent sign is never read as a format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Replaces each "%s" / "%d" / "%v" of the template, left to right, by the next
// argument, and "%%" by one percent sign. "%3d" pads the number on the left with
// blanks to three columns. Arguments are texts already; numbers go through decimal().
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args);

std::string decimal(std::int64_t value);

// text with every control character (U+0000 to U+001F, U+007F to U+009F) replaced
// by U+FFFD, so that it shows as exactly one line whatever a file or folder name
// in it holds.
std::string oneLine(std::string_view text);

// ASCII letter case, as Windows compares file names and our readers compare
// member names: only A to Z fold to a to z; every other byte, each byte of a
// UTF-8 letter included, stays as it is.
char asciiLower(char c);
std::string asciiLowerCopy(std::string_view text);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
bool endsWithIgnoringAsciiCase(std::string_view text, std::string_view tail);
