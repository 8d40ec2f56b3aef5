/*
 * Checks conversion between UTF-8 and UTF-16 and the lower-casing of UTF-8 text. u16 gives a
 * zero-terminated buffer, or null for text with a NUL inside, while the plain conversions put
 * U+FFFD in place of malformed input.
 */
#include "platform/Unicode.h"

#include <gtest/gtest.h>

TEST(U16, TerminatesAndConverts)
{
    U16 empty = u16("");
    ASSERT_NE(empty.get(), nullptr);
    EXPECT_EQ(empty.get()[0], 0);

    U16 name = u16("Удалить русификацию.exe");
    std::u16string expected = u"Удалить русификацию.exe";
    EXPECT_EQ(std::u16string(name.get()), expected);
    EXPECT_EQ(name.get()[expected.size()], 0);

    U16 astral = u16("a\xF0\x9F\x8E\xB5");  // U+1F3B5 becomes a surrogate pair
    EXPECT_EQ(std::u16string(astral.get()), u"a\U0001F3B5");
}

TEST(U16, TextWithNulGivesNull)
{
    // The length is spelled out because a view made from the bare literal would end at the NUL.
    EXPECT_EQ(u16(std::string_view("a\0b", 3)).get(), nullptr);
}

TEST(Utf, RoundTripsAndReplacesMalformedInput)
{
    std::string text = "C:\\Игры\\Marrowtide & 100%\\MTGrimsail.exe \xF0\x9F\x8E\xB5";
    EXPECT_EQ(utf8FromUtf16(utf16FromUtf8(text)), text);
    // The literal is split because "\xFFb" would be read as one longer hex escape.
    EXPECT_EQ(utf16FromUtf8("a\xFF" "b"), u"a\uFFFDb");
    EXPECT_EQ(utf16FromUtf8("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong
    EXPECT_EQ(utf8FromUtf16(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(LowerCase, FollowsUnicodeForTheAlphabetsInUse)
{
    struct Case {
        std::string_view input, expected;
    };
    // Unlike the conversions, lowerCase hands a malformed byte back unchanged.
    const Case cases[] = {
        {"УДАЛИТЬ.EXE", "удалить.exe"},
        {"Удалить Русификацию.exe", "удалить русификацию.exe"},
        {"ЁЖИК ЇЄІЎ Ђ", "ёжик їєіў ђ"},
        {"ÀÉÎ ÕÜ Ÿ Ł Ž", "àéî õü ÿ ł ž"},
        {"ΑΒΓ Ά Ώ", "αβγ ά ώ"},
        {"日本 ✓ 123", "日本 ✓ 123"},
        {"bad\xFF", "bad\xFF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lowerCase(c.input), c.expected) << c.input;
}
