/*
 * Pins the JSON text of uninstallData in both directions. The write tests compare
 * writeUninstallRecord's output byte for byte with text spelled out here, and the read tests feed
 * text through parse and check the record or the beginning of the error message. Round trips tie
 * the two halves together. The later part holds a second, slower reader, recordFromDocument, which
 * builds the whole JSON document first and serves as the reference that parseUninstallRecord must
 * match, errors included.
 */
#include "patch/UninstallRecord.h"

#include "patch/JsonRead.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>

using namespace std::string_literals;

namespace {

// The ends of the 64-bit range, which run fields must survive in writing and reading without
// rounding.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Callers also pass temporaries, as in parse(writeUninstallRecord({})), whose text is gone after
// the statement, so the returned record has to own its strings.
Result<uninstallData> parse(std::string_view text)
{
    return parseUninstallRecord(std::as_bytes(std::span(text.data(), text.size())));
}

// The text of a record that has nothing but the given (already escaped) game_dir.
std::string textWithGameDir(std::string_view escaped)
{
    // The fixed layout of a record: one space of indent per level, the four members in this order,
    // empty maps as {} on their own line, and no newline after the last brace.
    return "{\n \"game_dir\": \"" + std::string(escaped) + "\",\n \"runs\": {},\n \"full\": {},\n \"sha\": {}\n}";
}

} // namespace

// An entry with no runs is kept and written as [], since its name alone is part of the record.
TEST(UninstallRecordWrite, RecordWithAmpersandAndEmptyListAndMap)
{
    uninstallData record;
    record.GameDir = "C:\\G & <x>";
    // Given out of order on purpose: "B.vpak" is written first because 'B' (0x42) sorts before 'a'
    // (0x61).
    record.Runs = {{"a.vpak", {{1, 2}}}, {"B.vpak", {}}};
    record.Full = {{"ui.vpak", "orig_ui.vpak.bin"}};
    EXPECT_EQ(writeUninstallRecord(record), R"({
 "game_dir": "C:\\G \u0026 \u003cx\u003e",
 "runs": {
  "B.vpak": [],
  "a.vpak": [
   {
    "o": 1,
    "l": 2
   }
  ]
 },
 "full": {
  "ui.vpak": "orig_ui.vpak.bin"
 },
 "sha": {}
})");
}

TEST(UninstallRecordWrite, EmptyRecord)
{
    // Empty members are written too, so the text of an empty record still names all four.
    EXPECT_EQ(writeUninstallRecord({}), textWithGameDir(""));
}

TEST(UninstallRecordWrite, KeysInByteOrderExtremesControlsAndRawCyrillic)
{
    uninstallData record;
    record.GameDir = "D:\\Игры\\Tomb & \"Raider\"\xE2\x80\xA8<1>";
    // The negative offset and lengths show that the writer puts out the numbers as they are and
    // checks no range.
    record.Runs = {
        {"a.vpak", {{16, 4}}},
        {"звук.vpak", {{-5, 0}}},
        {"A.vpak", {{0, kMax}, {kMin, -1}}},
        {"B.vpak", {}},
    };
    // In the expected text the raw literal is interrupted for \x7f, because a raw literal would
    // keep the backslash and the letters instead of making the byte.
    record.Full = {
        {"ctl\x01\x1f\b\f\t\x7f", "orig_\xE2\x80\xA9.bin"},
        {"Z.vpak", "orig_Z.vpak.bin"},
        {"озвучка.vpak", "orig_озвучка.vpak.bin"},
    };
    record.Sha = {};
    // Upper case sorts before lower case and Cyrillic (lead bytes from 0xD0) after
    // all ASCII; DEL (0x7F) is written raw.
    EXPECT_EQ(writeUninstallRecord(record), R"({
 "game_dir": "D:\\Игры\\Tomb \u0026 \"Raider\"\u2028\u003c1\u003e",
 "runs": {
  "A.vpak": [
   {
    "o": 0,
    "l": 9223372036854775807
   },
   {
    "o": -9223372036854775808,
    "l": -1
   }
  ],
  "B.vpak": [],
  "a.vpak": [
   {
    "o": 16,
    "l": 4
   }
  ],
  "звук.vpak": [
   {
    "o": -5,
    "l": 0
   }
  ]
 },
 "full": {
  "Z.vpak": "orig_Z.vpak.bin",
  "ctl\u0001\u001f\u0008\u000c\t)"
              "\x7f"
              R"(": "orig_\u2029.bin",
  "озвучка.vpak": "orig_озвучка.vpak.bin"
 },
 "sha": {}
})");
}

TEST(UninstallRecordWrite, StringEscapes)
{
    // text is a std::string so that a case can hold a zero byte: "a\0b"s has three characters,
    // where a plain literal would end after the first.
    struct Case {
        std::string text;
        std::string_view written;
    };
    const Case cases[] = {
        {"plain ~ text/path", "plain ~ text/path"},
        {"\"\\", R"(\"\\)"},
        {"\n\r\t", R"(\n\r\t)"},
        {"\b\f\v\x1b", R"(\u0008\u000c\u000b\u001b)"},
        {"a\0b"s, R"(a\u0000b)"},
        {"\x1f\x20\x7f", "\\u001f \x7f"},
        {"<>&", R"(\u003c\u003e\u0026)"},
        {"'=+", "'=+"},
        {"\xE2\x80\xA8\xE2\x80\xA9", R"(\u2028\u2029)"},
        {"\xE2\x80\xA7\xE2\x80\xAA", "\xE2\x80\xA7\xE2\x80\xAA"}, // neighbours of U+2028/U+2029
        {"Русская озвучка", "Русская озвучка"},
        {"\xF0\x9F\x8E\xA4", "\xF0\x9F\x8E\xA4"},     // four-byte character
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},             // a real U+FFFD stays raw
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},     // U+10FFFF, the last code point
        {"\xFF", R"(\ufffd)"},
        {"\x80" "a", R"(\ufffda)"},                   // stray continuation byte
        {"\xC0\xAF", R"(\ufffd\ufffd)"},              // overlong '/'
        {"\xE0\x9F\x80", R"(\ufffd\ufffd\ufffd)"},    // overlong three-byte form
        {"\xF0\x8F\xBF\xBF", R"(\ufffd\ufffd\ufffd\ufffd)"}, // overlong four-byte form
        {"\xED\xA0\x80", R"(\ufffd\ufffd\ufffd)"},    // surrogate D800
        {"\xF4\x90\x80\x80", R"(\ufffd\ufffd\ufffd\ufffd)"}, // above U+10FFFF
        {"\xF5\x80\x80\x80", R"(\ufffd\ufffd\ufffd\ufffd)"}, // no lead byte from F5 on
        {"\xC2", R"(\ufffd)"},                        // cut short at the end
        {"\xE2\x82" "x", R"(\ufffd\ufffdx)"},         // cut short before ASCII
        {"\xD0\xD0\x9F", "\\ufffd\xD0\x9F"},          // a new lead byte ends the broken one
        {"\xE2\x80<", R"(\ufffd\ufffd\u003c)"},
    };
    // Each text goes through GameDir with the other fields empty, so the expected output is the
    // fixed layout with only the escaped string put in.
    for (const Case& c : cases)
        EXPECT_EQ(writeUninstallRecord({.GameDir = c.text}), textWithGameDir(c.written)) << c.written;
}

TEST(UninstallRecordRead, WrittenRecordReadsBackEqual)
{
    uninstallData record;
    // This text is valid UTF-8 throughout, which is what lets it come back equal; invalid bytes
    // are replaced on writing and cannot be recovered.
    record.GameDir = "C:\\Program Files (x86)\\Игра & <x>\x01\b\f\n\"\xE2\x80\xA8\xE2\x80\xA9\x7f";
    // Reading accepts negative offsets and lengths as well, so code that applies a run has to
    // check its range first, as setRestores in TwoVariantGame.h does.
    record.Runs = {
        {"A.vpak", {{0, kMax}, {kMin, -1}}},
        {"a.vpak", {{16, 4}, {4096, 65536}}},
        {"B.vpak", {}},
        {"звук.vpak", {{-5, 0}}},
    };
    record.Full = {{"ui.vpak", "orig_ui.vpak.bin"}, {"<&>", "orig_<&>.bin"}};
    // The four-character value reads back like the one of 64, so the reader does not check the
    // length of a hash.
    record.Sha = {{"a.vpak", std::string(64, 'f')}, {"A.vpak", "0123"}};

    std::string text = writeUninstallRecord(record);
    auto back = parse(text);
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(*back, record);

    auto empty = parse(writeUninstallRecord({}));
    ASSERT_TRUE(empty) << empty.error().text;
    EXPECT_EQ(*empty, uninstallData{});
}

TEST(UninstallRecordRead, InvalidUtf8ReadsBackAsReplacementCharacter)
{
    // The five bytes a, FF, b, C0, AF come back as eleven: each of the three bad bytes becomes the
    // three bytes of U+FFFD.
    auto back = parse(writeUninstallRecord({.GameDir = "a\xFF" "b\xC0\xAF"}));
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(back->GameDir, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(UninstallRecordRead, KeysInOtherCaseAndUnknownMembers)
{
    // Letter case is ignored for the record's own members and for "o" and "l", but not for archive
    // names, so "ui.vpak" and "UI.VPAK" stay two entries. In "A.vpak" the exact "o" comes after
    // its rival and the exact "l" before it, and both win, giving {1, 3}. The "game_dir" deep
    // inside "extra" must not reach GameDir.
    auto record = parse(R"({
        "version": 3, "extra": {"deep": [1, {"game_dir": "no"}]},
        "GAME_DIR": "D:\\g",
        "Runs": {"a.vpak": [{"O": 5, "L": 6, "x": true}],
                 "A.vpak": [{"O": 2, "o": 1, "l": 3, "L": 4}]},
        "Full": {"ui.vpak": "orig_ui.vpak.bin", "UI.VPAK": "orig_UI.bin"},
        "sHa": {"a.vpak": "ab"}
    })");
    ASSERT_TRUE(record) << record.error().text;
    EXPECT_EQ(record->GameDir, "D:\\g");
    const std::map<std::string, std::vector<run>> runs = {{"a.vpak", {{5, 6}}}, {"A.vpak", {{1, 3}}}};
    EXPECT_EQ(record->Runs, runs) << "entry names are kept as written; exact \"o\"/\"l\" win";
    const std::map<std::string, std::string> full = {{"ui.vpak", "orig_ui.vpak.bin"}, {"UI.VPAK", "orig_UI.bin"}};
    EXPECT_EQ(record->Full, full);
    EXPECT_EQ(record->Sha.at("a.vpak"), "ab");
}

TEST(UninstallRecordRead, ExactMemberWinsOverOneInOtherCase)
{
    // The exact name stands once between two rivals and once ahead of one, so neither the first
    // nor the last place decides.
    for (std::string_view text : {R"({"Game_Dir": "folded", "game_dir": "exact", "GAME_DIR": "other"})",
                                  R"({"game_dir": "exact", "GAME_DIR": "folded"})"}) {
        auto record = parse(text);
        ASSERT_TRUE(record) << record.error().text;
        EXPECT_EQ(record->GameDir, "exact") << text;
    }
}

TEST(UninstallRecordRead, MissingAndNullMembersLeaveFieldsEmpty)
{
    for (std::string_view text : {"{}", "null", R"({"game_dir": null, "runs": null, "full": null, "sha": null})",
                                  R"({"runs": {}, "full": {}, "sha": {}})"}) {
        auto record = parse(text);
        ASSERT_TRUE(record) << text << ": " << record.error().text;
        EXPECT_EQ(*record, uninstallData{}) << text;
    }

    // A null inside a map still names the entry; a null or empty run is a zero run.
    auto record = parse(R"({"runs": {"a.vpak": null, "b.vpak": [null, {}, {"l": 7}]}, "full": {"ui.vpak": null}})");
    ASSERT_TRUE(record) << record.error().text;
    // Nulls do not shorten the list: "b.vpak" keeps three runs, and {"l": 7} has the offset 0
    // because "o" is missing.
    const std::map<std::string, std::vector<run>> runs = {{"a.vpak", {}}, {"b.vpak", {{0, 0}, {0, 0}, {0, 7}}}};
    EXPECT_EQ(record->Runs, runs);
    const std::map<std::string, std::string> full = {{"ui.vpak", ""}};
    EXPECT_EQ(record->Full, full);
}

TEST(UninstallRecordRead, Errors)
{
    struct Case {
        std::string text;
        std::string_view where; // empty: the text is not JSON at all
    };
    // The reported path uses the lower-case member name even when the text has another: "GAME_DIR"
    // is reported as game_dir and "O" as .o. A number must be written as an integer within 64
    // signed bits, so 1e3 is refused although it equals 1000, and 9223372036854775808 is one more
    // than kMax. A root of the wrong type is reported under the file name.
    const Case cases[] = {
        {R"({"game_dir": 5})", "game_dir"},
        {R"({"GAME_DIR": ["C:\\"]})", "game_dir"},
        {R"({"runs": []})", "runs"},
        {R"({"runs": {"a.vpak": {}}})", R"(runs["a.vpak"])"},
        {R"({"runs": {"a.vpak": [5]}})", R"(runs["a.vpak"][0])"},
        {R"({"runs": {"a.vpak": [{"o": 1, "l": "2"}]}})", R"(runs["a.vpak"][0].l)"},
        {R"({"runs": {"a.vpak": [{}, {"O": 1.5}]}})", R"(runs["a.vpak"][1].o)"},
        {R"({"runs": {"a.vpak": [{"l": 9223372036854775808}]}})", R"(runs["a.vpak"][0].l)"},
        {R"({"runs": {"a.vpak": [{"o": 1e3}]}})", R"(runs["a.vpak"][0].o)"},
        {R"({"full": "orig_ui.vpak.bin"})", "full"},
        {R"({"full": {"ui.vpak": 1}})", R"(full["ui.vpak"])"},
        {R"({"sha": {"a.vpak": ["ab"]}})", R"(sha["a.vpak"])"},
        {R"(["game_dir"])", "uninstall.json"},
        {"", ""},
        {"{", ""},
        {R"({"game_dir": "C:\\G",})", ""},
        {R"({"game_dir": "C:\G"})", ""},
        {"{\"game_dir\": \"\xFF\"}", ""},
        {"{\"game_dir\": \"a\nb\"}", ""},
    };
    for (const Case& c : cases) {
        auto record = parse(c.text);
        ASSERT_FALSE(record) << c.text;
        std::string prefix = "ошибка JSON: ";
        // Text that is not JSON has no member to name, so for it only the common beginning of the
        // message is checked.
        if (!c.where.empty())
            prefix += std::string(c.where) + " — ";
        EXPECT_TRUE(record.error().text.starts_with(prefix)) << c.text << "\n" << record.error().text;
    }
}

// Nesting beyond what any record uses is refused as it is read: copying a value
// recurses once per level, and an object's members are copied whenever it grows,
// so a deeply nested value followed by one more member once overran the stack.
TEST(UninstallRecordRead, NestingDeeperThanSixteenLevelsIsRefused)
{
    auto nested = [](std::size_t levels, char open, char close) {
        return std::string(levels, open) + std::string(levels, close);
    };
    const std::string tooDeep = "ошибка JSON: значения вложены глубже 16 уровней";
    struct Case {
        std::string text;
        std::string error; // empty: parses
    };
    // With 14 levels the text passes the depth limit and fails later, because the first element of
    // "zz" is an array where a run object belongs. With 15 the total is 17, and the depth error
    // comes instead.
    const Case cases[] = {
        // The root object and the "runs" object enclose the value: 14 more levels fit.
        {R"({"runs": {"zz": )" + nested(14, '[', ']') + R"(, "a.vpak": []}})", R"(runs["zz"][0] — )"},
        {R"({"runs": {"zz": )" + nested(15, '[', ']') + R"(, "a.vpak": []}})", tooDeep},
        {R"({"runs": {"zz": )" + nested(100000, '[', ']') + R"(, "a.vpak": []}})", tooDeep},
        {R"({"sha": )" + [] {
             // Each object level needs the text {"a": and not just one bracket, so nested cannot
             // build this value.
             std::string deep;
             for (int i = 0; i < 100000; ++i)
                 deep += R"({"a": )";
             return deep + "1" + std::string(100000, '}');
         }() + R"(, "game_dir": "x"})",
         tooDeep},
        // Deep, and broken further on: either error will do, but no crash.
        {R"({"runs": {"zz": )" + std::string(100000, '['), "ошибка JSON: "},
    };
    for (const Case& c : cases) {
        auto record = parse(c.text);
        // Only the first 40 characters are printed, since some of these texts run to hundreds of
        // thousands.
        ASSERT_FALSE(record) << c.text.substr(0, 40);
        // Cases that begin with "runs" hold only the path and get the common beginning here; the
        // others already include it.
        std::string expected = c.error.starts_with("runs") ? "ошибка JSON: " + c.error : c.error;
        EXPECT_TRUE(record.error().text.starts_with(expected)) << record.error().text;
    }
}

namespace {

// The record as the field readers take it from a parsed document: the rules that
// the reader on the JSON reader's events must keep.
Result<> readRunsFromDocument(const Json& value, const std::string& where, std::vector<run>& out)
{
    // A null gives false and leaves the list empty, while any other type that is not an array
    // leaves the function as an error through TRY.
    if (!TRY(expectArray(&value, where)))
        return {};
    for (std::size_t i = 0; i < value.size(); ++i) {
        const std::string at = where + "[" + std::to_string(i) + "]";
        run r;
        // A null element skips the reads but is still pushed below, as a zero run, so later
        // elements keep their index.
        if (TRY(expectObject(&value[i], at))) {
            // "o" is read before "l", so when both are wrong the error names .o, whatever their
            // order in the text.
            TRY(readInt64(findMember(value[i], "o"), at + ".o", r.Off));
            TRY(readInt64(findMember(value[i], "l"), at + ".l", r.Len));
        }
        out.push_back(r);
    }
    return {};
}

Result<> readTextMapFromDocument(const Json* value, std::string_view where, std::map<std::string, std::string>& out)
{
    if (!TRY(expectObject(value, where)))
        return {};
    // out[it.key()] creates the entry before readText runs, which is why a null value still leaves
    // its name in the map with an empty string.
    for (auto it = value->begin(); it != value->end(); ++it)
        TRY(readText(&it.value(), std::string(where) + "[\"" + it.key() + "\"]", out[it.key()]));
    return {};
}

Result<uninstallData> recordFromDocument(std::string_view text)
{
    // The whole text is parsed before any field is looked at, so a syntax error near the end is
    // reported ahead of a wrong type near the beginning.
    Json root = TRY(parseJson(std::as_bytes(std::span(text.data(), text.size()))));
    uninstallData record;
    if (!TRY(expectObject(&root, "uninstall.json")))
        return record;
    // The order of these reads decides which error is reported: with {"sha": {"s": 1}, "game_dir":
    // 4} it is the one for game_dir, although sha comes first in the text.
    TRY(readText(findMember(root, "game_dir"), "game_dir", record.GameDir));
    const Json* runs = findMember(root, "runs");
    // The check comes before the loop because runs may point to nothing when the member is
    // missing.
    if (TRY(expectObject(runs, "runs")))
        for (auto it = runs->begin(); it != runs->end(); ++it)
            TRY(readRunsFromDocument(it.value(), "runs[\"" + it.key() + "\"]", record.Runs[it.key()]));
    TRY(readTextMapFromDocument(findMember(root, "full"), "full", record.Full));
    TRY(readTextMapFromDocument(findMember(root, "sha"), "sha", record.Sha));
    return record;
}

} // namespace

// The record is read straight from the JSON reader's events, without a document;
// it must read every text exactly as the field readers read its document: the same
// record, or the same first error.
TEST(UninstallRecordRead, ReadsAsTheFieldReadersReadTheDocument)
{
    // No results are listed here, as both readers run on each text; a rule changed in one has to
    // change in the other. The hard cases for a reader on events are those where later text
    // overrules what it has met: in {"a": "wrong", "a": [...]} the first value's error must be
    // dropped, and with the two swapped the error must stand.
    const std::string texts[] = {
        // Repeated keys keep their first place and take their last value.
        R"({"runs": {"a": [{"o": 1, "l": 2}], "b": [], "a": [{"o": 3, "l": 4}, null]}})",
        R"({"runs": {"a": "wrong", "a": [{"o": 3, "l": 4}]}})",
        R"({"runs": {"a": [{"o": 3, "l": 4}], "a": "wrong"}})",
        R"({"runs": {"a": [{"o": 1, "o": 5, "l": 2}]}, "runs": {"b": [{"o": 7}]}})",
        R"({"GAME_DIR": "x", "Game_Dir": "y", "GAME_DIR": "z"})",
        R"({"GAME_DIR": "x", "game_dir": 5, "Game_Dir": "y"})",
        R"({"game_dir": 5, "GAME_DIR": "y", "game_dir": "z"})",
        R"({"Full": {"a": "x"}, "full": {"b": "y"}, "FULL": {"c": 1}})",
        R"({"FULL": {"c": 1}, "Full": {"a": "x"}})",
        // Letter case of "o" and "l", and members that name nothing.
        R"({"runs": {"a": [{"O": 1, "L": 2}, {"O": 9, "o": 3, "l": 4, "L": "no"}, {"x": {"o": "deep"}, "l": 6}]}})",
        R"({"runs": {"a": [{"O": "bad", "o": 1, "l": 2}, {"L": "bad", "l": 2}]}})",
        R"({"runs": {"a": [{"o": 1, "O": "bad"}, {"l": 1, "L": [1, 2]}]}})",
        // Nulls everywhere.
        R"({"game_dir": null, "runs": {"a": null, "b": [null, {"o": null, "l": null}]}, "full": {"x": null}})",
        R"({"runs": null, "full": null, "sha": null})",
        R"(null)",
        R"({})",
        // Errors, several at once: the first by the fields' order is reported.
        R"({"sha": {"s": 1}, "full": {"f": 2}, "runs": {"r": 3}, "game_dir": 4})",
        R"({"sha": {"s": 1}, "full": {"f": 2}, "runs": {"r": [{"o": 1.5}]}})",
        R"({"sha": {"s": 1}, "full": {"f": 2, "g": "ok"}})",
        R"({"runs": {"r": [{"o": 1}, {"o": 2, "l": true}, 7], "q": 3}})",
        R"({"runs": {"q": [{"o": 18446744073709551615}], "r": [{"o": 9223372036854775807, "l": -9223372036854775808}]}})",
        R"({"runs": {"r": [{"o": 9223372036854775808}]}})",
        R"({"runs": {"r": [{"l": 1e3}, {"o": "1"}]}})",
        R"({"runs": {"r": [[1], {"o": 1}]}})",
        R"({"runs": {"r": {"o": 1}}})",
        R"({"runs": [], "full": "x"})",
        R"({"full": [], "runs": {}})",
        R"({"sha": true})",
        R"([{"game_dir": "x"}])",
        R"("text")",
        R"(12)",
        // Deep values where nothing is read, and syntax errors.
        R"({"extra": [[[[{"runs": {"a": 1}}]]]], "runs": {"b": [{"o": 1, "x": [[[]]], "l": 2}]}})",
        R"({"runs": {"a": [{"o": 1, "l": 2}]}, "runs": )",
        R"({"runs": {"a": [{"o": 1, "l": 2},]}})",
        R"({"game_dir": "a"} x)",
        "{\"game_dir\": \"\xff\"}",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        auto expected = recordFromDocument(text);
        auto got = parse(text);
        // When only one reader fails, the message shown is that reader's error.
        ASSERT_EQ(bool(got), bool(expected)) << (got ? expected.error().text : got.error().text);
        if (expected)
            EXPECT_EQ(*got, *expected);
        else
            EXPECT_EQ(got.error().text, expected.error().text);
    }
}

// Long runs lists, as the largest archives have, and many entries.
TEST(UninstallRecordRead, LongRunsListsAndManyEntriesReadBack)
{
    uninstallData record;
    record.GameDir = "C:\\Игры\\Marrowtide";
    std::vector<run>& runs = record.Runs["DataPC_sound_eng.vpak"];
    // Offsets grow by about 70 while lengths reach 5000, so many runs overlap: i = 4999 gives
    // offset 349931 and length 5000, and the next run starts at 350002. The reader accepts this
    // and keeps the order of the list.
    for (std::int64_t i = 0; i < 300000; ++i)
        runs.push_back({i * 70 + (i % 7), 1 + i % 5000});
    for (int i = 0; i < 20000; ++i)
        record.Runs["entry " + std::to_string(i) + ".vpak"] = {{i, i}};
    record.Full["ui.vpak"] = "orig_ui.vpak.bin";
    record.Sha["ui.vpak"] = std::string(64, 'a');
    std::string text = writeUninstallRecord(record);
    auto read = parse(text);
    ASSERT_TRUE(read) << read.error().text;
    // A mismatch reports only that the comparison was false, without printing the two large
    // records.
    EXPECT_TRUE(*read == record);
}
