// Text conversions between the program's UTF-8 and the UTF-16 of Windows system
// calls, and lower-casing by Unicode rules. Portable and thread-safe.
#pragma once

#include <memory>
#include <string>
#include <string_view>

// A zero-terminated UTF-16 buffer owned by the caller; get() is null when the text
// held a NUL character, and callers hand that null on to the system unchanged.
class U16 {
public:
    explicit U16(std::unique_ptr<char16_t[]> units)
        : units_(std::move(units))
    {
    }
    char16_t* get() const { return units_.get(); }
#ifdef _WIN32
    wchar_t* w() const { return reinterpret_cast<wchar_t*>(units_.get()); }
#endif

private:
    std::unique_ptr<char16_t[]> units_;
};

// text as UTF-16 code units plus one zero unit. Invalid UTF-8 becomes U+FFFD.
U16 u16(std::string_view text);

// One 16-bit unit per character (its low 16 bits), for the program's own texts of
// the Basic Multilingual Plane that go to the drawing and dialog calls; the
// string's own terminator is the zero unit that follows.
std::u16string utf16z(std::string_view text);

// The same conversion as u16 as a string, for code that keeps the text (no terminator
// beyond the string's own; a NUL passes through).
std::u16string utf16FromUtf8(std::string_view text);

// The characters of text, one code point each. Invalid UTF-8 becomes U+FFFD.
std::u32string utf32FromUtf8(std::string_view text);

// UTF-16 (as the system hands it out) to UTF-8; unpaired surrogates become U+FFFD.
std::string utf8FromUtf16(std::u16string_view text);

// text lower-cased character by character by Unicode's simple case mapping for the
// Latin, Greek, Cyrillic and Armenian alphabets; other characters stay as they are.
std::string lowerCase(std::string_view text);
