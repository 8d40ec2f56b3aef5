/*
 * Checks how stored payloads are decoded, from the zlib stream up to the prefetch that decodes
 * ahead of its caller. A payload is either a whole file's zlib stream, read by readFull, or an
 * eight-byte header with two counts followed by a stream of run records and replacement bytes,
 * read by readPatch. The tests put such bytes, good or damaged, into a TestStore and compare the
 * content or the error text that comes back. The zlib tests hold each way of decoding against a
 * plain inflateZlib call, and the prefetch tests vary the budget and the moment of release.
 */
#include "patch/Payload.h"
#include "patch/PayloadPrefetch.h"

#include "TestFiles.h"
#include "TestStore.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The cast is needed because an int does not convert to std::byte by itself.
std::vector<std::byte> bytes(std::initializer_list<int> values)
{
    std::vector<std::byte> out;
    for (int v : values)
        out.push_back(static_cast<std::byte>(v));
    return out;
}

// The stored payload without runs: N = 0, D = 0, the zlib stream of nothing.
const std::vector<std::byte> emptyPayload =
    bytes({0, 0, 0, 0, 0, 0, 0, 0, 0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});

} // namespace

TEST(ReadPatch, DecodesRecordsAndReplacementBytes)
{
    // The lengths 2 + 3 + 1 + 0 add up to the 6 replacement bytes declared in the header. The
    // offsets include a negative one and one above 32 bits, and the last run is empty; each must
    // come back as it was stored.
    std::vector<TestRun> runs = {{0, 2}, {100, 3}, {-5, 1}, {static_cast<std::int64_t>(0x1'0000'0010), 0}};
    TestStore files;
    // Stored under patchdata/, while readPatch is given the bare name and adds the directory
    // itself.
    files.add("patchdata/full_a.patch", runsPayload(4, 6, runsContent(runs, "abcdef")));
    auto payload = readPatch(files.store(), "full_a.patch");
    ASSERT_TRUE(payload) << payload.error().text;
    std::vector<run> expected = {{0, 2}, {100, 3}, {-5, 1}, {0x1'0000'0010, 0}};
    EXPECT_EQ(payload->runs, expected);
    EXPECT_EQ(textOf(payload->replacement()), "abcdef");
}

TEST(ReadPatch, OffsetWithTopBitSetIsNegativeAndLengthIsUnsigned)
{
    std::vector<std::byte> content;
    // One record is 12 bytes, little-endian: 8 of offset, then 4 of length. This offset is -2 in
    // two's complement, and the length below must read as 4294967295, where a signed reading would
    // give -1.
    appendLe(content, 0xFFFF'FFFF'FFFF'FFFEull, 8);
    appendLe(content, 0xFFFF'FFFFull, 4);
    TestStore files;
    files.add("patchdata/p", runsPayload(1, 0, content));
    // D = 0 but Len = 4 GiB - 1: the size rule holds, the run list is passed on as read.
    auto payload = readPatch(files.store(), "p");
    ASSERT_TRUE(payload) << payload.error().text;
    EXPECT_EQ(payload->runs[0].Off, -2);
    EXPECT_EQ(payload->runs[0].Len, 4294967295);
}

TEST(ReadPatch, PayloadWithoutRuns)
{
    TestStore files;
    files.add("patchdata/actors_x.patch", emptyPayload);
    auto payload = readPatch(files.store(), "actors_x.patch");
    ASSERT_TRUE(payload) << payload.error().text;
    // No runs is a valid payload, not an error: both the list and the replacement bytes are simply
    // empty.
    EXPECT_TRUE(payload->runs.empty());
    EXPECT_TRUE(payload->replacement().empty());
}

TEST(ReadPatch, SizeRuleNamesThePayload)
{
    // The decoded size must be 12 bytes for each run plus the replacement bytes. One run and 3
    // bytes make 15, so 16, 14, or a header asking for two runs (27) must be refused.
    std::vector<std::byte> content = runsContent({{0, 3}}, "abc");
    std::vector<std::byte> longer = content;
    longer.push_back(std::byte{'d'});
    std::vector<std::byte> shorter(content.begin(), content.end() - 1);
    struct Case {
        std::vector<std::byte> stored;
    };
    const Case cases[] = {
        {runsPayload(1, 3, longer)},
        {runsPayload(1, 3, shorter)},
        {runsPayload(2, 3, content)},
        {runsPayload(0xFFFFFFFF, 0xFFFFFFFF, content)},  // a header that lies by gigabytes
        {bytes({})},
        {bytes({1, 0, 0, 0, 3, 0, 0})},                   // shorter than its header
    };
    for (const Case& c : cases) {
        TestStore files;
        files.add("patchdata/full_a.vpak.patch", c.stored);
        auto payload = readPatch(files.store(), "full_a.vpak.patch");
        ASSERT_FALSE(payload);
        // The same message serves each case, and it carries the name as the caller gave it,
        // without patchdata/.
        EXPECT_EQ(payload.error().text, "патч full_a.vpak.patch повреждён");
    }
}

TEST(Payload, BytesAfterTheStreamAreIgnored)
{
    Bytes whole = deflateZlib(bytesOf("new archive content"));
    // Extra bytes follow the finished stream here, and one more is added to the runs payload
    // below; a zlib stream marks its own end, so neither may reach the content or cause an error.
    whole.insert(whole.end(), {std::byte{1}, std::byte{2}, std::byte{3}});
    std::vector<std::byte> runs = runsPayload(1, 2, runsContent({{4, 2}}, "zz"));
    runs.push_back(std::byte{0xFF});
    TestStore files;
    files.add("patchdata/w", std::vector<std::byte>(whole.begin(), whole.end())).add("patchdata/r", runs);
    auto full = readFull(files.store(), "w");
    ASSERT_TRUE(full) << full.error().text;
    EXPECT_EQ(textOf(*full), "new archive content");
    auto patch = readPatch(files.store(), "r");
    ASSERT_TRUE(patch) << patch.error().text;
    EXPECT_EQ(textOf(patch->replacement()), "zz");
}

TEST(Payload, DecoderErrorsComeBackUnchangedFromBothReaders)
{
    Bytes good = deflateZlib(bytesOf(std::string(5000, 'q') + "tail"));
    // Works on a copy, so each case carries just its own damage and the good stream stays whole
    // for the next.
    auto altered = [&](auto change) {
        std::vector<std::byte> copy(good.begin(), good.end());
        change(copy);
        return copy;
    };
    struct Case {
        const char* what;
        std::vector<std::byte> stream;
    };
    // The two header bytes, read as one big-endian number, must divide by 31: 0x789C is 31 * 996,
    // so 0x789D fails. 0x78BB passes that check but asks for a preset dictionary. Setting the
    // third byte to 0xFF selects the reserved deflate block type. Cutting 6 bytes removes the
    // 4-byte Adler-32 and the last 2 bytes of data.
    const Case cases[] = {
        {"not zlib", bytesOf("PK\x03\x04 not a zlib stream")},
        {"header check", altered([](auto& s) { s[1] = std::byte{0x9D}; })},
        {"preset dictionary", bytes({0x78, 0xBB, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00})},
        {"corrupt data", altered([](auto& s) { s[2] = std::byte{0xFF}; })},
        {"ends early", altered([](auto& s) { s.erase(s.end() - 6, s.end()); })},
        {"adler-32", altered([](auto& s) { s.back() ^= std::byte{1}; })},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        TestStore files;
        // A header of zero runs and zero bytes goes before the same stream, so both readers hand
        // identical bytes to the decoder and their errors can be compared.
        std::vector<std::byte> runs = bytes({0, 0, 0, 0, 0, 0, 0, 0});
        runs.insert(runs.end(), c.stream.begin(), c.stream.end());
        files.add("patchdata/whole", c.stream).add("patchdata/runs", runs);
        auto full = readFull(files.store(), "whole");
        ASSERT_FALSE(full) << c.what;
        // Only the start of the message is fixed here; the rest may differ from case to case, but
        // readPatch must then repeat it exactly.
        EXPECT_TRUE(full.error().text.starts_with("поток zlib повреждён")) << c.what << ": " << full.error().text;
        auto patch = readPatch(files.store(), "runs");
        ASSERT_FALSE(patch) << c.what;
        EXPECT_EQ(patch.error().text, full.error().text) << c.what;
    }
}

TEST(Payload, MissingPayloadIsTheStoresError)
{
    TestStore files;
    auto patch = readPatch(files.store(), "gone.patch");
    ASSERT_FALSE(patch);
    // The error names the path inside the store, which shows that it comes from there and is not
    // reworded as a damaged patch.
    EXPECT_NE(patch.error().text.find("patchdata/gone.patch"), std::string::npos);
    EXPECT_FALSE(readFull(files.store(), "gone.patch"));
}

TEST(Zlib, LargeContentRoundTripsAtLevelSix)
{
    std::vector<std::byte> data(3 << 20);
    std::uint32_t x = 12345;
    for (auto& b : data) {
        // A linear congruential generator whose unsigned overflow is well defined, so the data is
        // the same on each run. Six bits of each state are kept: the first state is 3554416254,
        // which gives the byte 28.
        x = x * 1103515245 + 12345;
        b = static_cast<std::byte>((x >> 16) & 0x3F);
    }
    Bytes z = deflateZlib(data);
    ASSERT_GE(z.size(), 2u);
    EXPECT_EQ(z[0], std::byte{0x78});
    EXPECT_EQ(z[1], std::byte{0x9C});
    auto back = inflateZlib(z, 10);  // a hint far too small still decodes whole
    ASSERT_TRUE(back);
    EXPECT_TRUE(std::ranges::equal(*back, data));
    // Empty content still makes a complete stream of 8 bytes, the same that ends emptyPayload.
    EXPECT_EQ(deflateZlib({}), bytes({0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
}

// Whatever the size hint, and whichever decoder takes the stream, the content and
// the error are the same: a hint that fits, one too small, none at all.
TEST(Zlib, HintNeverChangesTheContentOrTheError)
{
    std::string text = std::string(70000, 'a') + "middle" + std::string(5000, 'z');
    Bytes good = deflateZlib(bytesOf(text));
    auto altered = [&](auto change) {
        Bytes copy = good;
        change(copy);
        return copy;
    };
    Bytes trailing = good;
    trailing.insert(trailing.end(), {std::byte{1}, std::byte{2}, std::byte{3}});
    // The first two must decode, the second with bytes after its end. The others are damaged
    // copies, except for the hand-made one that asks for a dictionary. For the last, one bit
    // flipped midway, no outcome is written down: the call without a hint decides what is
    // expected.
    const Bytes streams[] = {
        good,
        trailing,
        altered([](Bytes& s) { s[1] = std::byte{0x9D}; }),
        bytes({0x78, 0xBB, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00}),
        altered([](Bytes& s) { s[2] = std::byte{0xFF}; }),
        altered([](Bytes& s) { s.erase(s.end() - 6, s.end()); }),
        altered([](Bytes& s) { s.back() ^= std::byte{1}; }),
        altered([](Bytes& s) { s[s.size() / 2] ^= std::byte{0x10}; }),
    };
    for (std::size_t i = 0; i < std::size(streams); ++i) {
        auto reference = inflateZlib(streams[i]);
        // The text has 70000 + 6 + 5000 = 75006 bytes, so the hints are exact, 100 too large, one
        // too small and far too small.
        for (std::size_t hint : {text.size(), text.size() + 100, text.size() - 1, std::size_t{1}}) {
            SCOPED_TRACE("stream " + std::to_string(i) + ", hint " + std::to_string(hint));
            auto decoded = inflateZlib(streams[i], hint);
            ASSERT_EQ(bool(decoded), bool(reference));
            if (reference)
                EXPECT_TRUE(std::ranges::equal(*decoded, *reference));
            else
                EXPECT_EQ(decoded.error().text, reference.error().text);
        }
    }
    // The loop above only compares decodings with each other; this ties the good stream to the
    // original text.
    EXPECT_EQ(textOf(*inflateZlib(good, text.size())), text);

    // Decoding in pieces into a buffer of any size gives the same content, as far
    // as the buffer reaches, the same length and the same error; the filled mark
    // only grows and ends where the content or the buffer does.
    for (std::size_t i = 0; i < std::size(streams); ++i) {
        auto reference = inflateZlib(streams[i]);
        for (std::size_t room : {std::size_t{0}, std::size_t{1}, text.size() - 1, text.size(), text.size() + 100}) {
            SCOPED_TRACE("stream " + std::to_string(i) + ", room " + std::to_string(room));
            std::size_t at = 0;
            // Hands out at most 1000 bytes a call, so the decoder has to resume in mid-stream, and
            // returns 0 once the stream is used up. With 2500 bytes left the calls give 1000,
            // 1000, 500, then 0.
            auto source = [&](std::span<std::byte> into) -> Result<std::size_t> {
                std::size_t n = std::min<std::size_t>({into.size(), streams[i].size() - at, 1000});
                std::copy_n(streams[i].begin() + static_cast<std::ptrdiff_t>(at), n, into.begin());
                at += n;
                return n;
            };
            // The filler makes writes past the decoded content visible.
            Bytes into(room, std::byte{0xEE});
            std::vector<std::size_t> marks;
            auto length = inflateZlibInto(source, into, [&](std::size_t filled) { marks.push_back(filled); });
            ASSERT_EQ(bool(length), bool(reference));
            if (!reference) {
                EXPECT_EQ(length.error().text, reference.error().text);
                // After an error neither the buffer nor the marks are checked; only the message is
                // promised.
                continue;
            }
            // The length is that of the whole content even when the buffer cannot hold it: with
            // room for 1 byte it is still 75006, while kept is 1.
            EXPECT_EQ(*length, reference->size());
            std::size_t kept = std::min(room, reference->size());
            EXPECT_TRUE(std::equal(into.begin(), into.begin() + static_cast<std::ptrdiff_t>(kept), reference->begin()));
            EXPECT_TRUE(std::all_of(into.begin() + static_cast<std::ptrdiff_t>(kept), into.end(),
                                    [](std::byte b) { return b == std::byte{0xEE}; }));
            EXPECT_TRUE(std::is_sorted(marks.begin(), marks.end()));
            // No mark at all counts as 0, which covers a buffer without room.
            EXPECT_EQ(marks.empty() ? 0 : marks.back(), kept);
        }
    }
}

// The prefetch hands every payload over in entry order, each as decoding it on the
// spot would, whatever its budget: one smaller than any payload (each then
// decodes alone, once the one before is given back), one that takes them all
// ahead; with the owner releasing each payload early, or only by taking the next.
TEST(PayloadPrefetch, HandsEveryPayloadInOrderWithinAnyBudget)
{
    TestStore files;
    std::vector<VpakInfo> entries;
    // The texts are 9 + 100 * i bytes long, from 9 to 509, so a budget of 1 is below each of them
    // and 1 << 30 is above their sum. Even entries are whole files and odd ones runs, so the two
    // kinds alternate.
    for (int i = 0; i < 6; ++i) {
        std::string text = "archive " + std::to_string(i) + std::string(100 * i, 'x');
        if (i % 2 == 0) {
            Bytes whole = deflateZlib(bytesOf(text));
            files.add("patchdata/w" + std::to_string(i), std::vector<std::byte>(whole.begin(), whole.end()));
            entries.push_back({.Name = "a" + std::to_string(i), .Mode = "full", .Kind = PayloadKind::wholeFile,
                               .Size = static_cast<std::int64_t>(text.size()), .Patch = "w" + std::to_string(i)});
        } else {
            auto size = static_cast<std::uint32_t>(text.size());
            // A single run as long as the text, so the run list and the replacement bytes agree.
            files.add("patchdata/r" + std::to_string(i), runsPayload(1, size, runsContent({{i, size}}, text)));
            entries.push_back({.Name = "a" + std::to_string(i), .Mode = "runs", .Patch = "r" + std::to_string(i)});
        }
    }
    // Declared, like the entries, outside the loops, so it outlives each prefetch made from it.
    Store store = files.store();
    for (std::uint64_t budget : {std::uint64_t{1}, std::uint64_t{1} << 30}) {
        for (bool releaseEarly : {false, true}) {
            SCOPED_TRACE("budget " + std::to_string(budget) + (releaseEarly ? ", released early" : ""));
            PayloadPrefetch prefetch(store, entries, budget);
            for (std::size_t i = 0; i < entries.size(); ++i) {
                std::string expected = "archive " + std::to_string(i) + std::string(100 * i, 'x');
                // The caller has to ask for the kind the next entry holds, so the calls follow the
                // same even and odd pattern as the entries.
                if (i % 2 == 0) {
                    auto full = prefetch.nextFull();
                    ASSERT_TRUE(full) << full.error().text;
                    EXPECT_EQ(textOf(*full), expected);
                } else {
                    auto runs = prefetch.nextRuns();
                    ASSERT_TRUE(runs) << runs.error().text;
                    EXPECT_EQ(textOf(runs->replacement()), expected);
                }
                // The early release comes after the last use of the payload's content.
                if (releaseEarly)
                    prefetch.release();
            }
        }
    }
}

// Destroyed with payloads decoded ahead and one still waiting for its part of
// the budget, the prefetch ends its thread and gives every part back.
TEST(PayloadPrefetch, DestroyedBeforeEveryPayloadIsTaken)
{
    TestStore files;
    std::vector<VpakInfo> entries;
    for (int i = 0; i < 4; ++i) {
        Bytes whole = deflateZlib(bytesOf(std::string(1000, static_cast<char>('a' + i))));
        const std::string number = std::to_string(i);
        files.add(std::string("patchdata/w").append(number), std::vector<std::byte>(whole.begin(), whole.end()));
        entries.push_back({.Name = std::string("a").append(number), .Mode = "full", .Kind = PayloadKind::wholeFile, .Size = 1000,
                           .Patch = std::string("w").append(number)});
    }
    Store store = files.store();
    // Fewer than the four payloads are taken in each pass, so the prefetch is destroyed with work
    // left.
    for (std::size_t taken : {0, 1, 3}) {
        SCOPED_TRACE("taken: " + std::to_string(taken));
        // Counted by content, two payloads of 1000 bytes fit into 2500 and a third would need
        // 3000, so decoding ahead has to stop and wait. The destructor at the end of the pass must
        // wake that wait, or the test hangs.
        PayloadPrefetch prefetch(store, entries, 2500);
        for (std::size_t i = 0; i < taken; ++i)
            ASSERT_TRUE(prefetch.nextFull());
    }
}
