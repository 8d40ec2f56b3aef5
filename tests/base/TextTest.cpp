#include "base/Text.h"

#include <gtest/gtest.h>

TEST(Fill, ReplacesPlaceholdersInOrder)
{
    struct Case {
        std::string_view pattern;
        std::initializer_list<std::string_view> args;
        std::string expected;
    };
    const Case cases[] = {
        {"не найден %s", {"a.vpak"}, "не найден a.vpak"},
        {"%s весит %d, ожидалось %d", {"x", "5", "7"}, "x весит 5, ожидалось 7"},
        {"[%3d%%] %s", {"3", "Проверка"}, "[  3%] Проверка"},
        {"[%3d%%] %s", {"100", "Готово"}, "[100%] Готово"},
        {"[%3d%%] %s", {"1000", "x"}, "[1000%] x"},
        {"нет доступа к %s: %v", {"a", "open a: denied"}, "нет доступа к a: open a: denied"},
        // A name that itself holds a placeholder is not read as one.
        {"патч %s повреждён", {"100%s.patch"}, "патч 100%s.patch повреждён"},
        {"без аргументов %", {}, "без аргументов %"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fill(c.pattern, c.args), c.expected) << c.pattern;
}

TEST(Fill, DecimalKeepsSign)
{
    EXPECT_EQ(decimal(-1), "-1");
    EXPECT_EQ(decimal(1836711936), "1836711936");
}

// Whatever a name in a message holds, it prints as one line.
TEST(OneLine, ReplacesEveryControlCharacter)
{
    using namespace std::string_literals;
    const std::pair<std::string, std::string> cases[] = {
        {"нет резервной копии a.vpak", "нет резервной копии a.vpak"},
        {"a.vpak\nOK восстановлено", "a.vpak\uFFFDOK восстановлено"},
        {"a\r\n\tb", "a\uFFFD\uFFFD\uFFFDb"},
        {"a\0b"s, "a\uFFFDb"},
        {"a\x1b[2J\x7f", "a\uFFFD[2J\uFFFD"},
        {"a\u0085b\u009f", "a\uFFFDb\uFFFD"}, // C1 controls, two bytes each
        {"a\u00a0b\u2028", "a\u00a0b\u2028"},  // not controls
        {"\xC2", "\xC2"},                       // a cut sequence is left to the reader
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(oneLine(text), expected);
}
