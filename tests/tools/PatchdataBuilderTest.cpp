/*
 * Tests how an original and a voiced game folder become patch data, and reads the result back
 * through the manifest and payload loaders. RunFinder compares two inputs and yields runs with
 * their replacement bytes, encodeRunsPayload packs them, manifestJson writes the list of archives,
 * and buildPatchData does the whole job for folders. The round trip at the end generates a demo
 * game, builds from it, loads everything through a TestStore, applies the payloads to the
 * originals and expects the voiced archives byte for byte.
 */
#include "patchdata/Builder.h"
#include "patchdata/DemoGame.h"

#include "TestFiles.h"
#include "patch/Manifest.h"
#include "patch/Payload.h"
#include "patch/Sha256.h"
#include "patch/TestStore.h"
#include "platform/File.h"
#include "platform/Path.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <map>

namespace {

// Gives the same bytes for the same size and seed on every system, since the unsigned arithmetic
// wraps at 32 bits by definition. A shorter pattern is the beginning of a longer one with the same
// seed.
std::vector<std::byte> pattern(std::size_t size, unsigned seed = 1)
{
    std::vector<std::byte> out(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::byte& b : out) {
        x = x * 1664525u + 1013904223u;
        // Takes the top byte, because the low bits of such a generator repeat after a short
        // period.
        b = static_cast<std::byte>(x >> 24);
    }
    return out;
}

// Reports a failed read and goes on with empty bytes: the ASSERT macros need a function that
// returns nothing, so only EXPECT fits here.
std::vector<std::byte> readAll(const std::string& path)
{
    Result<std::vector<std::byte>> content = readWholeFile(path);
    EXPECT_TRUE(content) << content.error().text;
    return content ? *content : std::vector<std::byte>{};
}

// A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
void writeAll(const std::string& path, std::span<const std::byte> data)
{
    Result<> written = writeWholeFile(path, data);
    ASSERT_TRUE(written) << written.error().text;
}

std::string shaOf(std::span<const std::byte> data)
{
    Sha256 sha;
    sha.update(data);
    return sha256Hex(sha.finish());
}

// Every file of a built patch-data folder, as the program's store names them.
TestStore storeOf(const std::string& dir)
{
    TestStore store;
    for (const auto& entry : std::filesystem::directory_iterator(fsPath(dir))) {
        std::string name = utf8Path(entry.path().filename());
        store.add("patchdata/" + name, readAll(utf8Path(entry.path())));
    }
    return store;
}

// Feeds original and voiced to a RunFinder in blocks of the given size.
struct FoundRuns {
    std::vector<run> runs;
    std::vector<std::byte> replacement;
};

// Both inputs must have the same length, because they are cut at the same offsets. finish() has to
// follow the last block before the runs and the replacement are read. An error from either call
// goes back to the caller instead of failing the test, so refusals can be tested too.
Result<FoundRuns> findInBlocks(std::span<const std::byte> original, std::span<const std::byte> voiced, std::size_t block,
                               RunLimits limits = {})
{
    RunFinder finder(limits);
    for (std::size_t i = 0; i < original.size(); i += block) {
        // The last block may be shorter: 300 bytes in blocks of 7 end with one of 6.
        std::size_t n = std::min(block, original.size() - i);
        TRY(finder.feed(original.subspan(i, n), voiced.subspan(i, n)));
    }
    TRY(finder.finish());
    return FoundRuns{finder.runs(), finder.replacement().joined()};
}

} // namespace

// --- the run rule -------------------------------------------------------------------

struct RunCase {
    const char* what;
    std::size_t size;
    std::vector<std::pair<std::size_t, std::size_t>> changed; // [from, to) ranges to alter
    // Offset and length, unlike the ranges above: the changed range {10, 11} is the run {10, 1}.
    std::vector<run> expected;
};

// Equal bytes between two differences are taken into the run when there are fewer than 66 of them.
// Changes at 10 and 76 have 65 equal bytes between them, 11 to 75, and give one run of 67 bytes.
// Changes at 10 and 77 have 66 between them and stay two runs. The gap counts from the latest
// difference, so a chain of short gaps can grow one long run.
TEST(RunFinder, MergesRangesCloserThan66EqualBytesWhateverTheBlockSize)
{
    const RunCase cases[] = {
        {"no difference", 300, {}, {}},
        {"first byte", 300, {{0, 1}}, {{0, 1}}},
        {"last byte", 300, {{299, 300}}, {{299, 1}}},
        {"first and last byte", 300, {{0, 1}, {299, 300}}, {{0, 1}, {299, 1}}},
        {"everything", 300, {{0, 300}}, {{0, 300}}},
        {"gap of 65 merges", 300, {{10, 11}, {76, 77}}, {{10, 67}}},
        {"gap of 66 separates", 300, {{10, 11}, {77, 78}}, {{10, 1}, {77, 1}}},
        {"chain of short gaps is one run", 300, {{10, 20}, {85, 90}, {155, 156}}, {{10, 146}}},
        {"stretches 66 apart", 300, {{20, 30}, {96, 100}}, {{20, 10}, {96, 4}}},
        {"gap of 65 before the last byte", 300, {{234, 235}, {299, 300}}, {{234, 66}}},
        {"gap of 66 after the first byte", 300, {{0, 1}, {67, 68}}, {{0, 1}, {67, 1}}},
    };
    for (const RunCase& c : cases) {
        std::vector<std::byte> original = pattern(c.size);
        std::vector<std::byte> voiced = original;
        // XOR with a value other than zero changes every byte of the range, so none of them can be
        // equal by chance.
        for (auto [from, to] : c.changed)
            for (std::size_t i = from; i < to; ++i)
                voiced[i] ^= std::byte{0x5A};
        // The replacement holds the voiced bytes of all runs in order, including the equal bytes
        // inside a merged gap.
        std::vector<std::byte> expectedBytes;
        for (const run& r : c.expected)
            expectedBytes.insert(expectedBytes.end(), voiced.begin() + r.Off, voiced.begin() + r.Off + r.Len);

        // A gap may straddle a block boundary anywhere: around 66 matters most.
        for (std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{65}, std::size_t{66},
                                  std::size_t{67}, std::size_t{128}, c.size}) {
            Result<FoundRuns> found = findInBlocks(original, voiced, block);
            ASSERT_TRUE(found) << c.what << ": " << found.error().text;
            EXPECT_EQ(found->runs, c.expected) << c.what << ", blocks of " << block;
            EXPECT_EQ(found->replacement, expectedBytes) << c.what << ", blocks of " << block;
        }
    }
}

// Ten changed bytes with a limit of 4 become pieces of 4, 4 and 2. The pieces touch, so the
// distance of 66 bytes holds only between separate runs. The replacement bytes are the same as
// without a split.
TEST(RunFinder, SplitsARunLongerThanTheLengthField)
{
    std::vector<std::byte> original = pattern(100);
    std::vector<std::byte> voiced = original;
    for (std::size_t i = 5; i < 15; ++i)
        voiced[i] ^= std::byte{1};
    Result<FoundRuns> found = findInBlocks(original, voiced, 3, RunLimits{.maxRunBytes = 4});
    ASSERT_TRUE(found) << found.error().text;
    EXPECT_EQ(found->runs, (std::vector<run>{{5, 4}, {9, 4}, {13, 2}}));
    EXPECT_EQ(found->replacement, std::vector<std::byte>(voiced.begin() + 5, voiced.begin() + 15));
}

TEST(RunFinder, RefusesMoreRunsOrBytesThanThePayloadHolds)
{
    std::vector<std::byte> original = pattern(400);
    std::vector<std::byte> voiced = original;
    // Three single bytes with 99 equal ones between them make three runs and three replacement
    // bytes, so a limit of 3 is just enough for either count and 2 is too low.
    voiced[0] ^= std::byte{1};
    voiced[100] ^= std::byte{1};
    voiced[200] ^= std::byte{1};
    EXPECT_TRUE(findRuns(original, voiced, RunLimits{.maxRuns = 3}));
    EXPECT_FALSE(findRuns(original, voiced, RunLimits{.maxRuns = 2}));
    EXPECT_TRUE(findRuns(original, voiced, RunLimits{.maxReplacementBytes = 3}));
    EXPECT_FALSE(findRuns(original, voiced, RunLimits{.maxReplacementBytes = 2}));
    // A split that would pass the run count is refused too.
    std::vector<std::byte> longRun = original;
    // Ten bytes in pieces of at most 4 need three runs, one more than the limit allows.
    for (std::size_t i = 0; i < 10; ++i)
        longRun[i] ^= std::byte{1};
    EXPECT_FALSE(findRuns(original, longRun, RunLimits{.maxRunBytes = 4, .maxRuns = 2}));
}

// --- the payload ----------------------------------------------------------------------

TEST(RunsPayload, WithoutRunsIsTheSixteenByteStream)
{
    Result<std::vector<std::byte>> payload = encodeRunsPayload({}, {});
    ASSERT_TRUE(payload) << payload.error().text;
    // The run count and the replacement length, four zero bytes each, then the zlib stream of
    // empty input: the header 78 9C, an empty final block 03 00 and the checksum 1. Unchanged
    // archives get exactly these bytes.
    const std::vector<std::byte> expected = {
        std::byte{0x00}, std::byte{0x00}, std::byte{0x00}, std::byte{0x00}, std::byte{0x00}, std::byte{0x00},
        std::byte{0x00}, std::byte{0x00}, std::byte{0x78}, std::byte{0x9C}, std::byte{0x03}, std::byte{0x00},
        std::byte{0x00}, std::byte{0x00}, std::byte{0x00}, std::byte{0x01},
    };
    EXPECT_EQ(*payload, expected);
}

TEST(RunsPayload, StreamIsLevelSixOfRecordsThenBytesAndReadsBack)
{
    // Enough bytes to pass through the compressor's output buffer several times.
    std::vector<std::byte> replacement = pattern(700000, 7);
    // The second offset does not fit into 32 bits, which shows that offsets keep their full eight
    // bytes. The lengths add up to the 700000 replacement bytes.
    std::vector<run> runs = {{0, 2}, {5000000000, 699998}};
    Result<std::vector<std::byte>> payload = encodeRunsPayload(runs, replacement);
    ASSERT_TRUE(payload) << payload.error().text;

    // Each run is a record of 12 bytes, eight for the offset and four for the length, low byte
    // first. All records come before the first replacement byte.
    std::vector<std::byte> content;
    appendLe(content, 0, 8);
    appendLe(content, 2, 4);
    appendLe(content, 5000000000, 8);
    appendLe(content, 699998, 4);
    content.insert(content.end(), replacement.begin(), replacement.end());
    // The payload is compared with this stream byte for byte, so a change of the compression level
    // fails the test even though the content would still read back.
    Bytes stream = deflateZlib(content, 6);
    std::vector<std::byte> expected;
    // The two counts stand in front of the stream, uncompressed.
    appendLe(expected, 2, 4);
    appendLe(expected, 700000, 4);
    expected.insert(expected.end(), stream.begin(), stream.end());
    EXPECT_EQ(*payload, expected);

    TestStore files;
    // readPatch is given the bare name and finds the file under the patchdata/ prefix.
    files.add("patchdata/p", *payload);
    Result<RunsPayload> read = readPatch(files.store(), "p");
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(read->runs, runs);
    EXPECT_TRUE(std::ranges::equal(read->replacement(), replacement));
}

// --- the manifest ---------------------------------------------------------------------

TEST(ManifestJson, WritesTwoSpaceIndentedMembersInFixedOrder)
{
    // The second variant has no archives, to show that an empty list is written as [] on one line.
    std::vector<ManifestVariant> variants = {
        {"full", {{.name = "a.vpak", .mode = "full", .size = 3, .shaOrig = "", .shaNew = "ab", .runs = 0,
                   .patch = "full_a.vpak.patch"}}},
        {"actors", {}},
    };
    EXPECT_EQ(manifestJson(variants),
              "{\n"
              "  \"version\": 2,\n"
              "  \"variants\": {\n"
              "    \"full\": [\n"
              "      {\n"
              "        \"name\": \"a.vpak\",\n"
              "        \"mode\": \"full\",\n"
              "        \"size\": 3,\n"
              "        \"sha_orig\": \"\",\n"
              "        \"sha_new\": \"ab\",\n"
              "        \"runs\": 0,\n"
              "        \"patch\": \"full_a.vpak.patch\"\n"
              "      }\n"
              "    ],\n"
              "    \"actors\": []\n"
              "  }\n"
              "}\n");
}

TEST(ManifestJson, EscapedTextReadsBackUnchanged)
{
    // Quote, backslash and control characters must be escaped in JSON, while the Cyrillic letters
    // may stay as they are. The space after \x1f is needed: without it the e of "end" would be
    // read as one more hex digit.
    const std::string awkward = "кв\"о\\та\n\t\x01\x1f end";
    std::vector<ManifestVariant> variants = {
        {"full", {{.name = awkward, .mode = "runs", .size = 1836711936, .shaOrig = "x", .shaNew = "y", .runs = 21506,
                   .patch = awkward + ".patch"}}},
    };
    std::string text = manifestJson(variants);
    // Read by a general JSON parser first and by loadManifest after that, so the text must be
    // valid JSON and also suit the program's own reader.
    nlohmann::json parsed = nlohmann::json::parse(text);
    EXPECT_EQ(parsed["variants"]["full"][0]["name"], awkward);
    EXPECT_EQ(parsed["variants"]["full"][0]["size"], 1836711936);

    TestStore files;
    files.add("patchdata/manifest.json", text);
    Result<Manifest> manifest = loadManifest(files.store());
    ASSERT_TRUE(manifest) << manifest.error().text;
    const VpakInfo& entry = manifest->Variants.at("full").at(0);
    EXPECT_EQ(entry.Name, awkward);
    EXPECT_EQ(entry.Patch, awkward + ".patch");
    EXPECT_EQ(entry.Runs, 21506);
}

// --- building from folders ------------------------------------------------------------

TEST(ArchiveNames, MarkerFirstThenByteOrderOfEveryVpak)
{
    // The marker comes first although A.vpak sorts before it. The rest follows by byte value:
    // capitals before small letters, and Cyrillic last because its UTF-8 bytes lie above ASCII.
    // The extension matches in either case, but a bare "vpak" without the dot does not count.
    TempDir dir;
    for (const char* name : {"b.vpak", "DataPC_boot_sound_eng.vpak", "Z.VPAK", "звук.vpak", "A.vpak", "notes.txt",
                             "vpak", "MTGrimsail.exe"})
        writeAll(dir / name, pattern(4));
    // A folder with a fitting name must not be taken for an archive.
    std::filesystem::create_directories(fsPath(dir / "folder.vpak"));
    Result<std::vector<std::string>> names = archiveNames(dir.path());
    ASSERT_TRUE(names) << names.error().text;
    EXPECT_EQ(*names, (std::vector<std::string>{"DataPC_boot_sound_eng.vpak", "A.vpak", "Z.VPAK", "b.vpak",
                                                "звук.vpak"}));
}

// A hand-made game: the marker and one other archive, each with its voiced copy.
struct SmallGame {
    // Must stay the first member: the paths below are built from it, and members are initialised
    // in the order of their declaration.
    TempDir dir{"rus builder игра"};
    std::string original = dir / "оригинал";
    std::string voiced = dir / "озвучка";
    // The constructor leaves this folder out, so a test can tell from its absence that nothing was
    // written.
    std::string out = dir / "patchdata";

    SmallGame()
    {
        std::filesystem::create_directories(fsPath(original));
        std::filesystem::create_directories(fsPath(voiced));
    }
    // Stores both versions under one name, as the builder pairs the archives of the two folders by
    // name. Their sizes must be equal for a build to succeed.
    void put(const std::string& name, std::span<const std::byte> before, std::span<const std::byte> after)
    {
        writeAll(joinPath(original, name), before);
        writeAll(joinPath(voiced, name), after);
    }
    BuildOptions options(std::uint64_t wholeFileMax = 65536) const
    {
        return BuildOptions{.originalDir = original, .variants = {{"full", voiced}}, .outDir = out,
                            .wholeFileMax = wholeFileMax};
    }
};

// The limit is inclusive: with 100, the marker of 100 bytes is stored whole and the archive of 101
// bytes goes as runs.
TEST(BuildPatchData, ArchivesUpToTheThresholdGoWhole)
{
    SmallGame game;
    std::vector<std::byte> marker = pattern(100, 1);
    std::vector<std::byte> markerVoiced = pattern(100, 2);
    std::vector<std::byte> other = pattern(101, 3);
    std::vector<std::byte> otherVoiced = other;
    // One changed byte, so exactly one run is expected below.
    otherVoiced[50] ^= std::byte{0xFF};
    game.put("DataPC_boot_sound_eng.vpak", marker, markerVoiced);
    game.put("other.vpak", other, otherVoiced);

    Result<std::vector<ManifestVariant>> built = buildPatchData(game.options(100));
    ASSERT_TRUE(built) << built.error().text;
    const std::vector<ManifestEntry>& entries = built->at(0).entries;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].mode, "full");
    EXPECT_EQ(entries[0].shaOrig, "");
    EXPECT_EQ(entries[0].runs, 0u);
    EXPECT_EQ(entries[0].shaNew, shaOf(markerVoiced));
    EXPECT_EQ(entries[1].mode, "runs");
    EXPECT_EQ(entries[1].runs, 1u);
    EXPECT_EQ(entries[1].shaOrig, shaOf(other));
    EXPECT_EQ(entries[1].shaNew, shaOf(otherVoiced));

    std::vector<std::byte> whole = readAll(joinPath(game.out, "full_DataPC_boot_sound_eng.vpak.patch"));
    ASSERT_GE(whole.size(), 2u);
    // A whole-file payload is a bare zlib stream: its header stands at byte 0, with no counts in
    // front as in a runs payload.
    EXPECT_EQ(whole[0], std::byte{0x78});
    EXPECT_EQ(whole[1], std::byte{0x9C});
    Result<RawBytes> content = inflateZlib(whole);
    ASSERT_TRUE(content) << content.error().text;
    EXPECT_TRUE(std::ranges::equal(*content, markerVoiced));
}

TEST(BuildPatchData, UnchangedArchiveGetsTheEmptyPayload)
{
    SmallGame game;
    // 70000 bytes are above the default limit of 65536; a smaller archive would be stored whole
    // and never reach the comparison.
    std::vector<std::byte> marker = pattern(70000, 4);
    game.put("DataPC_boot_sound_eng.vpak", marker, marker);
    Result<std::vector<ManifestVariant>> built = buildPatchData(game.options());
    ASSERT_TRUE(built) << built.error().text;
    const ManifestEntry& entry = built->at(0).entries.at(0);
    EXPECT_EQ(entry.mode, "runs");
    EXPECT_EQ(entry.runs, 0u);
    EXPECT_EQ(entry.shaNew, entry.shaOrig);
    EXPECT_EQ(readAll(joinPath(game.out, "full_DataPC_boot_sound_eng.vpak.patch")), *encodeRunsPayload({}, {}));
}

// A way to spoil a valid build. arrange runs after the folders and the options are set up and may
// change either of them.
struct BuildErrorCase {
    const char* what;
    std::function<void(SmallGame&, BuildOptions&)> arrange;
    std::vector<std::string> mentions; // texts the error must name
};

TEST(BuildPatchData, RefusesBadInputBeforeWritingAnything)
{
    const BuildErrorCase cases[] = {
        {"voiced archive of another size",
         [](SmallGame& g, BuildOptions&) { writeAll(joinPath(g.voiced, "other.vpak"), pattern(201)); },
         {"other.vpak", "201", "200"}},
        {"voiced archive missing",
         [](SmallGame& g, BuildOptions&) { std::filesystem::remove(fsPath(joinPath(g.voiced, "other.vpak"))); },
         {"other.vpak", "full"}},
        {"voiced folder with an archive the original lacks",
         [](SmallGame& g, BuildOptions&) { writeAll(joinPath(g.voiced, "extra.vpak"), pattern(5)); },
         {"extra.vpak"}},
        {"original folder without the marker",
         [](SmallGame& g, BuildOptions&) {
             // Removed from both folders, so the missing marker is the only fault; left in the
             // voiced folder, it would also be an archive that the original lacks.
             std::filesystem::remove(fsPath(joinPath(g.original, "DataPC_boot_sound_eng.vpak")));
             std::filesystem::remove(fsPath(joinPath(g.voiced, "DataPC_boot_sound_eng.vpak")));
         },
         {"DataPC_boot_sound_eng.vpak"}},
        {"original folder missing",
         [](SmallGame& g, BuildOptions& o) { o.originalDir = g.dir / "нет такой"; },
         {"нет такой"}},
        {"variant folder missing",
         [](SmallGame& g, BuildOptions& o) { o.variants[0].dir = g.dir / "нет такой"; },
         {"нет такой"}},
        {"variant named twice",
         [](SmallGame& g, BuildOptions& o) { o.variants.push_back({"full", g.voiced}); },
         {"full"}},
        {"variant name unfit for a file name",
         [](SmallGame&, BuildOptions& o) { o.variants[0].name = "a/b"; },
         {"a/b"}},
        {"no variant", [](SmallGame&, BuildOptions& o) { o.variants.clear(); }, {}},
    };
    for (const BuildErrorCase& c : cases) {
        // A new game for each case, because arrange damages the folders on disk.
        SmallGame game;
        game.put("DataPC_boot_sound_eng.vpak", pattern(100), pattern(100, 9));
        game.put("other.vpak", pattern(200), pattern(200, 9));
        BuildOptions options = game.options();
        c.arrange(game, options);
        Result<std::vector<ManifestVariant>> built = buildPatchData(options);
        ASSERT_FALSE(built) << c.what;
        for (const std::string& text : c.mentions)
            EXPECT_NE(built.error().text.find(text), std::string::npos) << c.what << ": " << built.error().text;
        // Not even the output folder may exist, so every check has to come before the first write.
        EXPECT_FALSE(fileExists(game.out)) << c.what;
    }
}

// --- the demo game and the round trip -------------------------------------------------

namespace {

// A demo game small enough to build in a moment, with the shapes of the real one.
DemoGameShape tinyShape()
{
    DemoGameShape shape;
    shape.seed = 42;
    shape.exeBytes = 64;
    // The sizes serve the cases below. The 3000-byte archive lies right at the limit that one case
    // sets and one byte above that of another. The 50001 bytes leave a last block of a single byte
    // when they are compared in blocks of 1000.
    shape.archives = {
        {.name = "DataPC_boot_sound_eng.vpak", .size = 20000, .runs = 12, .actorsPerMille = 500, .minRunBytes = 2,
         .maxRunBytes = 300, .meanRunBytes = 60},
        {.name = "DataPC_ui_sound_eng.vpak", .size = 3000, .wholeFile = true},
        {.name = "DataPC_dlc_voice_eng.vpak", .size = 9000, .runs = 30, .actorsPerMille = 0, .minRunBytes = 2,
         .maxRunBytes = 100, .meanRunBytes = 30},
        {.name = "DataPC_sound_eng.vpak", .size = 50001, .runs = 80, .actorsPerMille = 1000, .minRunBytes = 3,
         .maxRunBytes = 2000, .meanRunBytes = 200},
    };
    return shape;
}

struct RoundTripCase {
    const char* what;
    DemoGameShape shape;
    // Archives up to this size, itself included, are expected whole and larger ones as runs.
    std::uint64_t wholeFileMax;
    std::size_t blockBytes;
};

// Takes one shape through generating, building, loading and patching. A failed ASSERT leaves only
// this function, so the remaining cases still run.
void expectRoundTrip(const RoundTripCase& c)
{
    SCOPED_TRACE(c.what);
    TempDir dir{"rus demo игра"};
    std::string demo = dir / "демо";
    std::string out = dir / "patchdata";
    Result<std::vector<DemoArchiveLayout>> layouts = generateDemoGame(c.shape, demo);
    ASSERT_TRUE(layouts) << layouts.error().text;
    EXPECT_TRUE(fileExists(joinPath(joinPath(demo, "game"), "MTGrimsail.exe")));

    BuildOptions options{
        .originalDir = joinPath(demo, "game"),
        .variants = {{"full", joinPath(demo, "voiced-full")}, {"actors", joinPath(demo, "voiced-actors")}},
        .outDir = out,
        .wholeFileMax = c.wholeFileMax,
        .blockBytes = c.blockBytes,
    };
    Result<std::vector<ManifestVariant>> built = buildPatchData(options);
    ASSERT_TRUE(built) << built.error().text;

    // Read everything back the way the installer does: manifest and payloads from a store.
    TestStore files = storeOf(out);
    Store store = files.store();
    Result<Manifest> manifest = loadManifest(store);
    ASSERT_TRUE(manifest) << manifest.error().text;
    EXPECT_EQ(manifest->Version, 2);
    ASSERT_EQ(manifest->Variants.size(), 2u);

    // The pointers lead into *layouts, which must not change while the map is in use.
    std::map<std::string, const DemoArchiveLayout*> layoutOf;
    for (const DemoArchiveLayout& l : *layouts)
        layoutOf[l.name] = &l;
    std::vector<std::string> order;
    for (const DemoArchiveLayout& l : *layouts)
        order.push_back(l.name);
    // Rebuilds the order that archiveNames gives: byte order with the marker in front. The
    // partition has to be the stable one, since the plain one may shuffle the other names.
    std::sort(order.begin(), order.end());
    std::stable_partition(order.begin(), order.end(), [](const std::string& n) { return n == markerArchive; });

    for (const char* variant : {"full", "actors"}) {
        const std::vector<VpakInfo>& entries = manifest->Variants.at(variant);
        ASSERT_EQ(entries.size(), order.size()) << variant;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const VpakInfo& entry = entries[i];
            SCOPED_TRACE(std::string(variant) + " " + entry.Name);
            EXPECT_EQ(entry.Name, order[i]);
            EXPECT_EQ(entry.Patch, std::string(variant) + "_" + entry.Name + ".patch");
            const DemoArchiveLayout& layout = *layoutOf.at(entry.Name);
            std::vector<std::byte> original = readAll(joinPath(options.originalDir, entry.Name));
            std::vector<std::byte> voiced =
                readAll(joinPath(joinPath(demo, std::string("voiced-") + variant), entry.Name));
            EXPECT_EQ(entry.Size, static_cast<std::int64_t>(original.size()));
            EXPECT_EQ(entry.ShaNew, shaOf(voiced));

            std::vector<std::byte> patched;
            // Repeats the builder's inclusive limit, so the mode is predicted from the size alone
            // and not taken from the entry.
            if (original.size() <= c.wholeFileMax) {
                EXPECT_EQ(entry.Mode, "full");
                EXPECT_EQ(entry.ShaOrig, "");
                EXPECT_EQ(entry.Runs, 0);
                Result<RawBytes> content = readFull(store, entry.Patch);
                ASSERT_TRUE(content) << content.error().text;
                patched.assign(content->begin(), content->end());
            } else {
                EXPECT_EQ(entry.Mode, "runs");
                EXPECT_EQ(entry.ShaOrig, shaOf(original));
                Result<RunsPayload> payload = readPatch(store, entry.Patch);
                ASSERT_TRUE(payload) << payload.error().text;
                EXPECT_EQ(entry.Runs, static_cast<std::int64_t>(payload->runs.size()));
                // The planned runs are compared only for archives laid out with runs. With a limit
                // of 2999 the 3000-byte archive gets here as well, and then its patched content is
                // what counts.
                if (!layout.wholeFile) {
                    EXPECT_EQ(payload->runs, std::string(variant) == "full" ? layout.fullRuns : layout.actorsRuns);
                }
                patched = original;
                std::span<const std::byte> bytes = payload->replacement();
                for (const run& r : payload->runs) {
                    // Stops before the copy, so a wrong run cannot write past the end of the
                    // archive.
                    ASSERT_LE(static_cast<std::size_t>(r.Off + r.Len), patched.size());
                    std::copy_n(bytes.begin(), r.Len, patched.begin() + r.Off);
                    // The replacement bytes lie back to back in run order, so each run uses up its
                    // length from the front. After runs of 2 and 5 bytes, the third run starts at
                    // byte 7.
                    bytes = bytes.subspan(static_cast<std::size_t>(r.Len));
                }
                // Bytes left over would mean that the run lengths and the replacement disagree.
                EXPECT_TRUE(bytes.empty());
                if (payload->runs.empty()) {
                    EXPECT_EQ(entry.ShaNew, entry.ShaOrig);
                    EXPECT_TRUE(std::ranges::equal(*store.read("patchdata/" + entry.Patch), *encodeRunsPayload({}, {})));
                }
            }
            EXPECT_TRUE(patched == voiced);
        }
    }
}

} // namespace

TEST(DemoGame, BuiltPayloadsTurnEveryOriginalIntoItsVoicedArchive)
{
    // The last two cases differ by one byte in the limit: at 3000 the 3000-byte archive is stored
    // whole, at 2999 it must go as runs. The block sizes differ too, and neither may show in the
    // result.
    const RoundTripCase cases[] = {
        {"shipped demo", smallDemoShape(), 65536, std::size_t{1} << 20},
        {"tiny game, blocks of 1000 bytes", tinyShape(), 3000, 1000},
        {"tiny game, whole-file archive built as runs", tinyShape(), 2999, 4096},
    };
    for (const RoundTripCase& c : cases)
        expectRoundTrip(c);
}

TEST(DemoGame, ShippedShapeHasTheRealReleasesFeatures)
{
    // planDemoGame takes no folder and returns only the layout, so the shape can be checked
    // without generating the archives.
    Result<std::vector<DemoArchiveLayout>> layouts = planDemoGame(smallDemoShape());
    ASSERT_TRUE(layouts) << layouts.error().text;
    ASSERT_EQ(layouts->size(), 5u);
    int wholeFiles = 0;
    int unchangedForActors = 0;
    bool shortest = false;
    bool tightGap = false;
    for (const DemoArchiveLayout& l : *layouts) {
        if (l.wholeFile) {
            ++wholeFiles;
            EXPECT_EQ(l.size, 65536u);
            continue;
        }
        // The whole-file archive has exactly 65536 bytes and the others have more, so the
        // builder's limit of 65536 splits them as planned.
        EXPECT_GT(l.size, 65536u) << l.name;
        // Adds 1 for an archive that differs in the full variant only; in the actors variant it
        // gets the empty payload.
        unchangedForActors += l.actorsRuns.empty();
        for (std::size_t i = 0; i < l.fullRuns.size(); ++i) {
            shortest |= l.fullRuns[i].Len == 2;
            if (i > 0) {
                // From the end of one run to the start of the next: runs {0, 1} and {67, 1} give
                // 67 - 0 - 1 = 66.
                std::int64_t gap = l.fullRuns[i].Off - l.fullRuns[i - 1].Off - l.fullRuns[i - 1].Len;
                // A smaller gap would be merged by RunFinder, and the built runs would no longer
                // equal the planned ones.
                EXPECT_GE(gap, 66) << l.name;
                // At least one gap must be exactly 66, the closest at which two runs stay apart.
                tightGap |= gap == 66;
            }
        }
    }
    EXPECT_EQ(wholeFiles, 1);
    EXPECT_EQ(unchangedForActors, 1);
    EXPECT_TRUE(shortest);
    EXPECT_TRUE(tightGap);
}

TEST(DemoGame, FullScaleShapeMatchesTheRealRelease)
{
    // Only the plan: generating it writes 7.8 GB, which is a benchmark's business.
    Result<std::vector<DemoArchiveLayout>> layouts = planDemoGame(fullScaleDemoShape());
    ASSERT_TRUE(layouts) << layouts.error().text;
    // Needs 64 bits: the sum is beyond the range of a signed 32-bit number.
    std::uint64_t total = 0;
    for (const DemoArchiveLayout& l : *layouts)
        total += l.size;
    EXPECT_GT(total, 2'500'000'000u);
    EXPECT_LT(total, 2'700'000'000u);
    auto largest = std::ranges::max_element(*layouts, {}, &DemoArchiveLayout::size);
    EXPECT_EQ(largest->size, 1'836'711'936u);
    // An ASSERT because the minimum and maximum below need at least one run; on an empty range
    // they are undefined.
    ASSERT_EQ(largest->fullRuns.size(), 21'506u);
    std::int64_t replacement = 0;
    for (const run& r : largest->fullRuns)
        replacement += r.Len;
    EXPECT_EQ(std::ranges::min(largest->fullRuns, {}, &run::Len).Len, 2);
    EXPECT_EQ(std::ranges::max(largest->fullRuns, {}, &run::Len).Len, 1'959'557);
    EXPECT_GT(replacement, 200'000'000);
    EXPECT_LT(replacement, 260'000'000);
}

// Comparing the folders a and b shows that two runs in one process agree. The fixed hash at the
// end extends this to other systems and later builds.
TEST(DemoGame, SameBytesOnEveryRunAndEverySystem)
{
    TempDir dir{"rus demo дважды"};
    ASSERT_TRUE(generateDemoGame(smallDemoShape(), dir / "a"));
    ASSERT_TRUE(generateDemoGame(smallDemoShape(), dir / "b"));
    Sha256 all;
    for (const char* folder : {"game", "voiced-full", "voiced-actors"}) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(fsPath(joinPath(dir / "a", folder))))
            names.push_back(utf8Path(entry.path().filename()));
        // Directory iteration has no fixed order, and the hash depends on the order in which the
        // files are fed to it.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            std::vector<std::byte> a = readAll(joinPath(joinPath(dir / "a", folder), name));
            EXPECT_TRUE(a == readAll(joinPath(joinPath(dir / "b", folder), name))) << folder << "/" << name;
            // The name goes into the hash before the content, so a renamed file shows as well as a
            // changed one.
            all.update(std::as_bytes(std::span(name)));
            all.update(a);
        }
    }
    // The repository's patch data was built from these very bytes: a generator that
    // drifts (another system, another library) would no longer match it.
    EXPECT_EQ(sha256Hex(all.finish()), "9add3146afedb8cc6e2729536a98f3538c6adb8c310e60bd7ce634cc43d5f30f");
}

TEST(DemoGame, RefusesAnArchiveTooSmallForItsRuns)
{
    DemoGameShape shape;
    // Eleven runs of 2 bytes with ten gaps of 66 need 22 + 660 = 682 bytes. The size given here is
    // 681, one too few.
    shape.archives = {{.name = "x.vpak", .size = 10 * 66 + 11 * 2 - 1, .runs = 11, .minRunBytes = 2,
                       .maxRunBytes = 2, .meanRunBytes = 2}};
    EXPECT_FALSE(planDemoGame(shape));
    // With 682 bytes just one layout is possible: the first run starts at 0 and the last one at
    // 680, two bytes before the end.
    shape.archives[0].size += 1;
    Result<std::vector<DemoArchiveLayout>> fits = planDemoGame(shape);
    ASSERT_TRUE(fits) << fits.error().text;
    EXPECT_EQ(fits->at(0).fullRuns.front().Off, 0);
    EXPECT_EQ(fits->at(0).fullRuns.back().Off, static_cast<std::int64_t>(shape.archives[0].size) - 2);
}
