/*
 * Runs Install against a small game folder on disk and checks the archives' bytes, the progress
 * calls, the error text and the backup set it leaves. A test shapes a FakeGame, writes its
 * originals, takes a Store from it and calls Install, and where a backup set matters Uninstall
 * then proves what the set can bring back. Payload damage has to be set before store(), which
 * builds the patch files and manifest from memory at that moment; damage on disk does not affect
 * the store. Entries are patched in manifest order, so a failure at one leaves the earlier ones
 * voiced and the later ones original. The global actorsOnly selects the variant and has to be
 * cleared before an assertion can leave the test.
 */
#include "patch/Install.h"

#include "BothReadings.h"
#include "FakeGame.h"
#include "base/StampTime.h"
#include "patch/Uninstall.h"
#include "patch/UninstallRecord.h"
#include "patch/Zlib.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#ifndef _WIN32
#include <unistd.h>
#endif

#ifdef _WIN32
#include "platform/Unicode.h"

#include <windows.h>
#endif

namespace {

using Calls = std::vector<std::pair<std::string, int>>;

// Longer than the 26 bytes that progress messages show of a name, so its messages carry the cut
// form with an ellipsis, while errors and file names use it in full. The marker's name is exactly
// 26 bytes and stays whole.
const std::string longName = "DataPC_streamed_voices_eng_long.vpak"; // 36 bytes

// The three entries start at 5, 35 and 65: the 90 points after the first 5 are split evenly. Runs
// entries add lines with their own percentage, while the whole-file ui.vpak has only its name
// line. The list is compared exactly, so changing the shape of the game or the number of runs
// changes it too.
const Calls expectedCalls = {
    {"Проверка файлов игры", 3},
    {"Русификация: DataPC_boot_sound_eng.vpak", 5},
    {"Русификация: DataPC_boot_sound_eng.vpak  0%", 5},
    {"Русификация: ui.vpak", 35},
    {"Русификация: DataPC_streamed_voices_eng…", 65},
    {"Русификация: DataPC_streamed_voices_eng…  0%", 65},
    {"Русификация: DataPC_streamed_voices_eng…  99%", 91},
    {"Готово", 100},
};

// Whole seconds since the Unix epoch, the form in which stampTime is compared.
std::int64_t modifiedSeconds(const std::string& path)
{
    // The file clock's epoch differs between standard libraries, so the time is converted to the
    // system clock before it is counted. This overload of last_write_time throws if the file is
    // missing.
    auto written = std::filesystem::last_write_time(fsPath(path));
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::file_clock::to_sys(written).time_since_epoch())
        .count();
}

// The decoded content of a zlib file. A file that cannot be read or decoded gives an empty result,
// so a comparison with expected bytes fails instead of dereferencing nothing.
std::vector<std::byte> inflated(const std::string& path)
{
    auto stored = readWholeFile(path);
    if (!stored)
        return {};
    auto content = inflateZlib(*stored);
    return content ? std::vector<std::byte>(content->begin(), content->end()) : std::vector<std::byte>{};
}

// The original bytes of every run of an archive, back to back.
std::vector<std::byte> runBytes(const FakeArchive& a)
{
    // Offsets are used unchecked, so each run has to lie inside the original. For the marker's
    // runs {0, 2}, {100, 50} and {4000, 96} the result is 2 + 50 + 96 = 148 bytes.
    std::vector<std::byte> out;
    for (const TestRun& r : a.runs)
        out.insert(out.end(), a.original.begin() + r.off, a.original.begin() + r.off + r.len);
    return out;
}

// The backup set's record as Install left it. A missing or unparsable record reads as an empty
// one, so a count of zero alone does not show that a record exists; tests that need one also look
// for an entry that has to be in it.
uninstallData recordOnDisk(const FakeGame& game)
{
    auto text = readWholeFile(joinPath(game.backup(), "uninstall.json"));
    if (!text)
        return {};
    auto record = parseUninstallRecord(*text);
    return record ? *record : uninstallData{};
}

} // namespace

// Gives these tests a suite name of their own; set-up and parameters come from BothReadings.
class Installing : public BothReadings {};

// An empty backup path means that no set is kept: the archives are patched all the same and no
// backup folder appears.
TEST_P(Installing, PatchesInPlaceWithoutBackupAndReportsEachStep)
{
    FakeGame game;
    shapeGameWith(game, longName, 2001);
    game.writeOriginals();
    Store store = game.store();
    ProgressLog log;

    auto done = Install(store, game.exe(), "", log.callback());
    ASSERT_TRUE(done) << done.error().text;
    EXPECT_EQ(log.calls, expectedCalls);
    for (const char* name : {FakeGame::marker, "ui.vpak", longName.c_str()}) {
        EXPECT_EQ(game.onDisk(name), game.archive(name).voiced) << name;
        // The stamp is expected on runs archives and the whole-file archive alike, whichever way
        // their bytes were written.
        EXPECT_EQ(modifiedSeconds(game.path(name)), stampTime) << name;
    }
    EXPECT_FALSE(fileExists(game.backup()));
}

// Takes an install with a backup set all the way round: the orig_ files, the record that names
// them, then a restore from both.
TEST_P(Installing, BackupSetRestoresEveryOriginalByte)
{
    FakeGame game;
    shapeGameWith(game, longName, 2001);
    game.writeOriginals();
    Store store = game.store();
    ProgressLog log;

    auto done = Install(store, game.exe(), game.backup(), log.callback());
    ASSERT_TRUE(done) << done.error().text;
    // The same list as without a backup: saving originals adds no progress calls and shifts no
    // percentages.
    EXPECT_EQ(log.calls, expectedCalls);

    // orig_ files: a plain copy for the whole-file entry, the run bytes zlib'd for runs entries.
    EXPECT_EQ(*readWholeFile(joinPath(game.backup(), "orig_ui.vpak.bin")), game.archive("ui.vpak").original);
    auto storedRuns = readWholeFile(joinPath(game.backup(), "orig_" + longName + ".bin"));
    ASSERT_TRUE(storedRuns);
    // 0x78 0x9C is the usual two-byte header of a zlib stream at the default level. Checking it
    // pins the stored form, which the inflated comparison below would not.
    EXPECT_EQ((*storedRuns)[0], std::byte{0x78});
    EXPECT_EQ((*storedRuns)[1], std::byte{0x9C});
    EXPECT_EQ(inflated(joinPath(game.backup(), "orig_" + longName + ".bin")), runBytes(game.archive(longName)));

    auto text = readWholeFile(joinPath(game.backup(), "uninstall.json"));
    ASSERT_TRUE(text);
    auto record = parseUninstallRecord(*text);
    ASSERT_TRUE(record) << record.error().text;
    EXPECT_EQ(record->GameDir, game.dir.path());
    EXPECT_EQ(record->Full, (std::map<std::string, std::string>{{"ui.vpak", "orig_ui.vpak.bin"}}));
    // The map sizes are checked before operator[] is used on them, because operator[] adds an
    // empty entry for a missing name and would change the count.
    ASSERT_EQ(record->Runs.size(), 2u);
    EXPECT_EQ(record->Runs[FakeGame::marker], (std::vector<run>{{0, 2}, {100, 50}, {4000, 96}}));
    EXPECT_EQ(record->Runs[longName].size(), 2001u);
    EXPECT_EQ(record->Sha.size(), 3u);
    // The record's digest is that of the voiced content, the state in which the install leaves the
    // archive, not that of the original.
    EXPECT_EQ(record->Sha["ui.vpak"], shaHex(game.archive("ui.vpak").voiced));
    // The record is written to a temporary file and swapped in, so a finished install leaves no
    // temporary behind.
    EXPECT_FALSE(fileExists(joinPath(game.backup(), "uninstall.json.tmp")));

    // Uninstall is given the store and the set's folder but no path to the executable.
    auto restored = Uninstall(store, game.backup(), quietProgress);
    ASSERT_TRUE(restored) << restored.error().text;
    for (const char* name : {FakeGame::marker, "ui.vpak", longName.c_str()})
        EXPECT_EQ(game.onDisk(name), game.archive(name).original) << name;
}

// Covers faults that stop Install before the first archive is touched: each has its error text,
// the progress calls made up to that point, and a folder that has to stay as the fault left it.
TEST_P(Installing, FailuresBeforePatchingLeaveEverythingAsItWas)
{
    struct Case {
        const char* what;
        std::function<void(FakeGame&)> spoil;
        std::string error;
        Calls calls;
    };
    // One call and no archive line: the verification pass has begun, but no entry has had its
    // turn. A missing marker is noticed even earlier, before any progress is reported.
    const Calls checking = {{"Проверка файлов игры", 3}};
    // An empty error means that only the failure is checked and not its wording, as for the backup
    // folder that cannot be made.
    const Case cases[] = {
        {"marker missing", [](FakeGame& g) { std::filesystem::remove(fsPath(g.path(FakeGame::marker))); },
         "рядом с exe нет DataPC_boot_sound_eng.vpak", {}},
        {"archive missing", [](FakeGame& g) { std::filesystem::remove(fsPath(g.path("ui.vpak"))); },
         "не найден ui.vpak", checking},
        {"archive of another size", [](FakeGame& g) { (void)writeWholeFile(g.path(longName), bytesOf("short")); },
         "не та версия игры: " + longName + " весит 5, ожидалось 140070", checking},
        {"archive changed by another mod",
         [](FakeGame& g) {
             // Byte 7 lies between the marker's runs at 0 to 1 and 100 to 149, so the archive
             // keeps its size but matches neither the original nor the voiced digest.
             auto bytes = g.archive(FakeGame::marker).original;
             bytes[7] ^= std::byte{1};
             (void)writeWholeFile(g.path(FakeGame::marker), bytes);
         },
         "файл DataPC_boot_sound_eng.vpak изменён другим модом — сначала верните оригинал", checking},
        {"everything already patched",
         [](FakeGame& g) {
             // All three have to be voiced for this answer; with only some of them voiced the
             // install goes ahead, as the mixed-folder test shows.
             for (const char* name : {FakeGame::marker, "ui.vpak", longName.c_str()})
                 g.writeVoiced(name);
         },
         "русификация уже установлена", checking},
        {"backup folder cannot be made",
         [](FakeGame& g) { (void)writeWholeFile(g.backup(), bytesOf("a file where the folder goes")); },
         "", checking},
    };
    for (const Case& c : cases) {
        FakeGame game;
        shapeGameWith(game, longName, 2001);
        game.writeOriginals();
        Store store = game.store();
        c.spoil(game);
        // Taken after the fault is in place, so it holds the spoiled state. A missing archive
        // reads as empty bytes both before and after.
        std::map<std::string, std::vector<std::byte>> before;
        for (const char* name : {FakeGame::marker, "ui.vpak", longName.c_str()})
            before[name] = game.onDisk(name);
        ProgressLog log;

        auto done = Install(store, game.exe(), game.backup(), log.callback());
        ASSERT_FALSE(done) << c.what;
        if (!c.error.empty()) {
            EXPECT_EQ(done.error().text, c.error) << c.what;
        }
        EXPECT_EQ(log.calls, c.calls) << c.what;
        for (const auto& [name, bytes] : before)
            EXPECT_EQ(game.onDisk(name), bytes) << c.what << ": " << name;
        EXPECT_FALSE(fileExists(joinPath(game.backup(), "uninstall.json"))) << c.what;
        // Only here is the folder itself checked, because in another case the test has put a file
        // at that path.
        if (c.error == "русификация уже установлена") {
            EXPECT_FALSE(fileExists(game.backup())) << "no folder when nothing is to be done";
        }
    }
}

// The game folder is in order and only the store is empty, so the error can come from nothing but
// the manifest, and it comes before the first progress call.
TEST_P(Installing, ManifestThatCannotBeLoadedIsReportedFirst)
{
    FakeGame game;
    shapeGameWith(game, longName, 2001);
    game.writeOriginals();
    TestStore empty;
    ProgressLog log;
    auto done = Install(empty.store(), game.exe(), "", log.callback());
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().text, "нет встроенных данных патча: нет файла patchdata/manifest.json во встроенных данных");
    EXPECT_TRUE(log.calls.empty());
}

// Each payload decodes but describes runs that cannot be applied. Nothing may be written for that
// archive: no patched bytes, no orig_ file and no entry in the record.
TEST_P(Installing, PayloadsThatDoNotFitTheirArchiveAreRefusedBeforeItOpens)
{
    struct Case {
        const char* what;
        std::vector<TestRun> runs;
        std::string data;
        // The length of the replacement bytes as declared in the payload's header.
        std::uint32_t d;
    };
    // The archive is 140070 bytes long, so its last valid offset is 140069. The runs of the first
    // case need 4 + 4 = 8 bytes and find 6; 140060 + 11 and 140069 + 2 both end at 140071, one
    // byte too far.
    const Case cases[] = {
        {"runs longer than the replacement bytes", {{0, 4}, {100, 4}}, "abcdef", 6},
        {"run past the end of the archive", {{140060, 11}}, "0123456789a", 11},
        {"run ending one byte past the end", {{140069, 2}}, "ab", 2},
        {"negative offset", {{-1, 2}}, "ab", 2},
    };
    for (const Case& c : cases) {
        FakeGame game;
        shapeGameWith(game, longName, 2001);
        game.writeOriginals();
        // Replaces only the stored patch file. The size, digests and run count in the manifest
        // still come from the archive itself.
        game.archive(longName).storedPayload =
            runsPayload(static_cast<std::uint32_t>(c.runs.size()), c.d, runsContent(c.runs, c.data));
        game.archive(FakeGame::marker).runs = {{0, 2}};  // keeps the marker patchable
        Store store = game.store();
        auto before = game.onDisk(longName);

        auto done = Install(store, game.exe(), game.backup(), quietProgress);
        ASSERT_FALSE(done) << c.what;
        // The name in the error is the patch file's, which the store forms from the variant, an
        // underscore, the archive's name and ".patch".
        EXPECT_EQ(done.error().text, "патч full_" + longName + ".patch повреждён") << c.what;
        EXPECT_EQ(game.onDisk(longName), before) << c.what;
        EXPECT_FALSE(fileExists(joinPath(game.backup(), "orig_" + longName + ".bin"))) << c.what;
        EXPECT_EQ(recordOnDisk(game).Runs.count(longName), 0u) << c.what;
    }
}

TEST_P(Installing, PayloadThatFailsToDecodeIsReportedAtItsEntrysTurn)
{
    // Payloads may be decoded ahead of time, but a broken one must still stop the
    // install only where decoding it on the spot would have: after the earlier
    // entries are patched, after its own whole-file backup, and never before a
    // failing verification pass.
    // Eight header bytes, then no zlib stream.
    const std::vector<std::byte> notZlib = bytesOf("HEADER..not a zlib stream");
    struct Case {
        const char* what;
        std::string broken;
        bool missingArchive;
        std::vector<std::string> patchedBefore;
        Calls calls;
        bool uiBackedUp; // a whole-file backup is written before its payload is decoded
    };
    // Prefixes of the full list, each ending with the name line of the entry that fails. The first
    // four calls are the check, the marker's two lines and the ui.vpak line at 35; the fifth is
    // the long name at 65.
    const Calls upToUi(expectedCalls.begin(), expectedCalls.begin() + 4);
    const Calls upToLong(expectedCalls.begin(), expectedCalls.begin() + 5);
    // The third case breaks the first payload and also removes ui.vpak: the error has to be the
    // missing archive, so a payload decoded early must not speak before verification has finished.
    const Case cases[] = {
        {"whole-file entry", "ui.vpak", false, {FakeGame::marker}, upToUi, true},
        {"last runs entry", longName, false, {FakeGame::marker, "ui.vpak"}, upToLong, true},
        {"first entry, verification failing", FakeGame::marker, true, {}, {{"Проверка файлов игры", 3}}, false},
    };
    for (const Case& c : cases) {
        FakeGame game;
        shapeGameWith(game, longName, 2001);
        game.writeOriginals();
        game.archive(c.broken).storedPayload = notZlib;
        Store store = game.store();
        // Removed after the originals are written, so the manifest still lists the archive.
        if (c.missingArchive)
            std::filesystem::remove(fsPath(game.path("ui.vpak")));
        ProgressLog log;

        auto done = Install(store, game.exe(), game.backup(), log.callback());
        ASSERT_FALSE(done) << c.what;
        if (c.missingArchive)
            EXPECT_EQ(done.error().text, "не найден ui.vpak") << c.what;
        else
            EXPECT_TRUE(done.error().text.starts_with("поток zlib повреждён")) << done.error().text;
        EXPECT_EQ(log.calls, c.calls) << c.what;
        for (const std::string& name : c.patchedBefore)
            EXPECT_EQ(game.onDisk(name), game.archive(name).voiced) << c.what << ": " << name;
        // The entry whose payload is broken keeps its original bytes even where its backup has
        // already been written.
        if (!c.missingArchive) {
            EXPECT_EQ(game.onDisk(c.broken), game.archive(c.broken).original) << c.what;
        }
        EXPECT_EQ(fileExists(joinPath(game.backup(), "orig_ui.vpak.bin")), c.uiBackedUp) << c.what;
        // The record goes ahead of each change, so it names what was backed up.
        EXPECT_EQ(fileExists(joinPath(game.backup(), "uninstall.json")), c.uiBackedUp) << c.what;
    }
}

// The record has to be on disk before the first archive changes; otherwise an interrupted install
// could leave patched archives that no record names.
TEST_P(Installing, RecordThatCannotBeWrittenStopsBeforeItsArchiveChanges)
{
    struct Case {
        const char* what;
        // A folder at the temporary's own path stops the file from being created. A folder at the
        // record's path, with another inside so that it is not empty, lets the temporary be
        // written but refuses the rename over it.
        const char* folder; // a folder in the way of the record's write or of its swap
        bool temporaryLeft;
    };
    const Case cases[] = {
        {"temporary file cannot be created", "uninstall.json.tmp", true},
        {"swap fails", "uninstall.json/x", false},
    };
    for (const Case& c : cases) {
        FakeGame game;
        shapeGameWith(game, longName, 2001);
        game.writeOriginals();
        Store store = game.store();
        ASSERT_TRUE(createDirectories(joinPath(game.backup(), c.folder)));
        ProgressLog log;
        auto done = Install(store, game.exe(), game.backup(), log.callback());
        ASSERT_FALSE(done) << c.what;
        EXPECT_NE(log.calls.back().first, "Готово");
        for (const char* name : {FakeGame::marker, "ui.vpak", longName.c_str()})
            EXPECT_EQ(game.onDisk(name), game.archive(name).original) << c.what << ": " << name;
        // Only a temporary file of its own is removed, never a folder it did not make.
        EXPECT_EQ(fileExists(joinPath(game.backup(), "uninstall.json.tmp")), c.temporaryLeft) << c.what;
    }
}

// An archive may change only once its original is saved. The whole-file entry and the last runs
// entry are blocked in turn, with the marker patched ahead of both.
TEST_P(Installing, BackupThatCannotBeWrittenStopsBeforeItsArchiveChanges)
{
    for (const std::string& blocked : {std::string("ui.vpak"), longName}) {
        FakeGame game;
        shapeGameWith(game, longName, 2001);
        game.writeOriginals();
        Store store = game.store();
        // A folder where the orig_ file goes makes its write fail.
        ASSERT_TRUE(createDirectories(joinPath(game.backup(), "orig_" + blocked + ".bin")));
        auto done = Install(store, game.exe(), game.backup(), quietProgress);
        ASSERT_FALSE(done) << blocked;
        EXPECT_NE(done.error().text.find("orig_" + blocked + ".bin"), std::string::npos) << done.error().text;
        EXPECT_EQ(game.onDisk(FakeGame::marker), game.archive(FakeGame::marker).voiced) << "entries before it are done";
        EXPECT_EQ(game.onDisk(blocked), game.archive(blocked).original) << blocked;
        EXPECT_EQ(game.onDisk(longName), game.archive(longName).original) << "entries after it are untouched";
        uninstallData record = recordOnDisk(game);
        // A whole-file entry would stand in Full and a runs entry in Runs, so the sum covers both
        // kinds. The record must not name an original that was never saved.
        EXPECT_EQ(record.Runs.count(blocked) + record.Full.count(blocked), 0u) << blocked;
        // Shows that the record exists and kept the earlier entry, which the zero above would not
        // show by itself.
        EXPECT_EQ(record.Runs.count(FakeGame::marker), 1u) << blocked;
    }
}

// With the marker already voiced and the other two original, the install neither refuses nor
// skips: it completes the folder, but the set can cover only what was still original.
TEST_P(Installing, MixedFolderRewritesEveryEntryAndSavesNoPatchedBytesAsOriginal)
{
    FakeGame game;
    shapeGameWith(game, longName, 2001);
    game.writeOriginals();
    game.writeVoiced(FakeGame::marker);
    Store store = game.store();
    auto done = Install(store, game.exe(), game.backup(), quietProgress);
    ASSERT_TRUE(done) << done.error().text;
    for (const char* name : {FakeGame::marker, "ui.vpak", longName.c_str()})
        EXPECT_EQ(game.onDisk(name), game.archive(name).voiced) << name;
    // The patched entry's original is nowhere: its bytes are not saved as one, and
    // the record does not name it.
    EXPECT_FALSE(fileExists(joinPath(game.backup(), std::string("orig_") + FakeGame::marker + ".bin")));
    uninstallData record = recordOnDisk(game);
    // The name is absent from Sha as well as from Runs, so nothing in the record claims that the
    // marker can be restored.
    EXPECT_EQ(record.Runs.count(FakeGame::marker) + record.Sha.count(FakeGame::marker), 0u);

    // The restore brings back the others and names that one for the integrity check.
    auto restored = Uninstall(store, game.backup(), quietProgress);
    // The restore counts as failed because one archive stays voiced, yet it still has to bring
    // back the other two, as the checks below show.
    ASSERT_FALSE(restored);
    EXPECT_TRUE(restored.error().text.starts_with(std::string("не удалось вернуть оригинал: ") + FakeGame::marker))
        << restored.error().text;
    EXPECT_EQ(game.onDisk("ui.vpak"), game.archive("ui.vpak").original);
    EXPECT_EQ(game.onDisk(longName), game.archive(longName).original);
}

// The second attempt meets voiced archives whose originals exist only in the first attempt's set.
// Overwriting those orig_ files, or dropping their entries from the record, would lose the
// originals.
TEST_P(Installing, RetryAfterAFailurePartWayKeepsTheOriginals)
{
    FakeGame game;
    shapeGameWith(game, longName, 2001);
    game.writeOriginals();
    // The header declares 3 replacement bytes but the content carries 4, so the last entry is
    // refused after the marker and ui.vpak have been patched.
    game.archive(longName).storedPayload = runsPayload(1, 3, runsContent({{0, 3}}, "abcd"));  // broken
    Store broken = game.store();
    auto first = Install(broken, game.exe(), game.backup(), quietProgress);
    ASSERT_FALSE(first);
    EXPECT_EQ(game.onDisk(FakeGame::marker), game.archive(FakeGame::marker).voiced) << "patched before the failure";
    EXPECT_EQ(game.onDisk("ui.vpak"), game.archive("ui.vpak").voiced);

    // With the override empty, store() builds the real payload again. It has to be called anew,
    // since the broken store was built earlier.
    game.archive(longName).storedPayload.clear();
    Store fixed = game.store();
    auto second = Install(fixed, game.exe(), game.backup(), quietProgress);
    ASSERT_TRUE(second) << second.error().text;

    // The orig_ files of the first attempt survived: the restore brings back English.
    auto restored = Uninstall(fixed, game.backup(), quietProgress);
    ASSERT_TRUE(restored) << restored.error().text;
    for (const char* name : {FakeGame::marker, "ui.vpak", longName.c_str()})
        EXPECT_EQ(game.onDisk(name), game.archive(name).original) << name;
}

// orig_ files that prove nothing, over archives that are already patched, may
// still be all the player has of the originals: they stay as they are, and the
// record does not vouch for them.
TEST_P(Installing, OrigFilesThatCannotBeProvedStayOverPatchedEntries)
{
    FakeGame game;
    shapeGameWith(game, longName, 2001);
    game.writeOriginals();
    game.writeVoiced("ui.vpak");
    ASSERT_TRUE(createDirectories(game.backup()));
    ASSERT_TRUE(writeWholeFile(joinPath(game.backup(), "orig_ui.vpak.bin"), bytesOf("torn")));
    // This file is a valid zlib stream, so it fails on its content and not on decoding: it holds
    // no runs and three characters, where the marker's real one inflates to 148 bytes.
    std::vector<std::byte> tornRuns = runsContent({}, "xyz");
    Bytes tornZ = deflateZlib(tornRuns);
    ASSERT_TRUE(writeWholeFile(joinPath(game.backup(), std::string("orig_") + FakeGame::marker + ".bin"), tornZ));
    game.writeVoiced(FakeGame::marker);
    Store store = game.store();
    // The long archive is still original, so there is work to do and the install does not stop as
    // already installed.
    ASSERT_TRUE(Install(store, game.exe(), game.backup(), quietProgress));
    EXPECT_EQ(*readWholeFile(joinPath(game.backup(), "orig_ui.vpak.bin")), bytesOf("torn"));
    EXPECT_EQ(*readWholeFile(joinPath(game.backup(), std::string("orig_") + FakeGame::marker + ".bin")), tornZ);
    uninstallData record = recordOnDisk(game);
    EXPECT_EQ(record.Full.count("ui.vpak") + record.Runs.count(FakeGame::marker), 0u);
    EXPECT_EQ(record.Runs.count(longName), 1u) << "the original archive is saved as ever";
}

// An archive without runs has the same original and voiced bytes, so it matches the patched digest
// from the start. It still takes its turn: it gets the time stamp, a progress line and an orig_
// file.
TEST_P(Installing, UnchangedEntryWithoutRunsCountsAsPatchedAndIsStillStamped)
{
    FakeGame game;
    game.addRuns(FakeGame::marker, 2048, {{10, 5}});
    game.addRuns("same.vpak", 1024, {});
    game.writeOriginals();
    // The store's only variant is named "actors" but carries the full content, so no archive needs
    // an actors' version of its own.
    Store store = game.store("actors");
    actorsOnly = true;
    ProgressLog log;
    auto done = Install(store, game.exe(), game.backup(), log.callback());
    // Cleared before the assertion, because a failed ASSERT returns from the test at once and
    // would leave the flag set for the tests after it.
    actorsOnly = false;
    ASSERT_TRUE(done) << done.error().text;
    EXPECT_EQ(game.onDisk("same.vpak"), game.archive("same.vpak").original);
    EXPECT_EQ(modifiedSeconds(game.path("same.vpak")), stampTime);
    auto orig = readWholeFile(joinPath(game.backup(), "orig_same.vpak.bin"));
    ASSERT_TRUE(orig);
    // There are no run bytes to save, so the orig_ file is a zlib stream of nothing. The file
    // still has to exist, unlike for a voiced archive whose original is unknown.
    EXPECT_TRUE(inflateZlib(*orig)->empty());
    EXPECT_EQ(*orig, deflateZlib({}));
    // Two entries share the 90 points, so they start at 5 and 5 + 45 = 50. An entry with no runs
    // adds no percentage line.
    Calls expected = {{"Проверка файлов игры", 3},
                      {"Русификация: DataPC_boot_sound_eng.vpak", 5},
                      {"Русификация: DataPC_boot_sound_eng.vpak  0%", 5},
                      {"Русификация: same.vpak", 50},
                      {"Готово", 100}};
    EXPECT_EQ(log.calls, expected);
}

// The store holds only the full variant while the actors' one is asked for. With no entry to patch
// there is nothing to do, which gives the same answer as a finished install and makes no backup
// folder.
TEST_P(Installing, VariantMissingFromTheManifestIsAlreadyInstalled)
{
    FakeGame game;
    shapeGameWith(game, longName, 2001);
    game.writeOriginals();
    Store store = game.store("full");
    actorsOnly = true;
    auto done = Install(store, game.exe(), game.backup(), quietProgress);
    actorsOnly = false;
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().text, "русификация уже установлена");
    EXPECT_FALSE(fileExists(game.backup()));
}

// A name of up to 26 bytes stays as it is; a longer one keeps its first 26 and gains an ellipsis,
// so the result can be longer than 26 bytes.
TEST_P(Installing, ShortNameCutsAt26Bytes)
{
    EXPECT_EQ(shortName("ui.vpak"), "ui.vpak");
    EXPECT_EQ(shortName("abcdefghijklmnopqrstuvwxyz"), "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(shortName("abcdefghijklmnopqrstuvwxyz1"), "abcdefghijklmnopqrstuvwxyz…");
    // Bytes, not characters: 13 Cyrillic letters are 26 bytes; one more is cut mid-way.
    EXPECT_EQ(shortName("абвгдеёжзийкл"), "абвгдеёжзийкл");
    // Fourteen letters take 28 bytes, and the cut after 26 falls between the thirteenth and
    // fourteenth, leaving whole characters.
    EXPECT_EQ(shortName("абвгдеёжзийклм"), "абвгдеёжзийкл…");
    // Folders are dropped before the length is measured, so the 26 bytes are counted from the file
    // name and not from the path.
    EXPECT_EQ(shortName("x/y/" + longName), "DataPC_streamed_voices_eng…");
}

TEST_P(Installing, ShaFileStreamsTheWholeFile)
{
    TempDir dir;
    // 5 MiB and 17 bytes: too much for a small buffer, and not a round size, so the digest also
    // depends on a short last read.
    std::vector<std::byte> big = noise((5 << 20) + 17, 99);
    ASSERT_TRUE(writeWholeFile(dir / "big", big));
    EXPECT_EQ(*shaFile(dir / "big"), shaHex(big));
    ASSERT_TRUE(writeWholeFile(dir / "empty", {}));
    // The SHA-256 of no input at all. An empty file is a success with this digest, while a missing
    // one is a failure.
    EXPECT_EQ(*shaFile(dir / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_FALSE(shaFile(dir / "missing"));
}

// The archives are hashed all at once, but the entries are still judged in
// manifest order: with two faults, the earlier entry's is the one reported.
TEST_P(Installing, FirstFaultInManifestOrderIsReportedWhateverIsHashedFirst)
{
    // Also the manifest order, since the archives are added in this order below. The last is by
    // far the largest at 3145733 bytes, so its hash is likely to finish last.
    const std::vector<std::string> names = {FakeGame::marker, "b.vpak", "c.vpak", "d.vpak"};
    auto otherMod = [](FakeGame& g, const std::string& name) {
        auto bytes = g.archive(name).original;
        // In these shapes the runs end well before the last byte: in b.vpak the tenth starts at 9
        // * 166 = 1494 and ends at 1593 of 70000 bytes.
        bytes.back() ^= std::byte{1}; // outside every run
        (void)writeWholeFile(g.path(name), bytes);
    };
    auto missing = [](FakeGame& g, const std::string& name) { std::filesystem::remove(fsPath(g.path(name))); };
    auto resized = [](FakeGame& g, const std::string& name) { (void)writeWholeFile(g.path(name), bytesOf("x")); };
    struct Case {
        const char* what;
        std::function<void(FakeGame&)> spoil;
        std::string error;
    };
    // Each case spoils two archives. A missing file or a wrong size can be seen without hashing,
    // yet it must not overtake a digest mismatch in an earlier entry.
    const Case cases[] = {
        {"another mod before a missing archive",
         [&](FakeGame& g) {
             otherMod(g, "b.vpak");
             missing(g, "d.vpak");
         },
         "файл b.vpak изменён другим модом — сначала верните оригинал"},
        {"another mod before an archive of another size",
         [&](FakeGame& g) {
             otherMod(g, FakeGame::marker);
             resized(g, "c.vpak");
         },
         "файл DataPC_boot_sound_eng.vpak изменён другим модом — сначала верните оригинал"},
        {"a missing archive before another mod",
         [&](FakeGame& g) {
             missing(g, "b.vpak");
             otherMod(g, "d.vpak");
         },
         "не найден b.vpak"},
        {"the largest archive changed after a smaller one",
         [&](FakeGame& g) {
             otherMod(g, "c.vpak");
             otherMod(g, "d.vpak");
         },
         "файл c.vpak изменён другим модом — сначала верните оригинал"},
    };
    for (const Case& c : cases) {
        FakeGame game;
        game.addRuns(names[0], 4096, {{0, 2}, {100, 50}});
        game.addRuns(names[1], 70000, FakeGame::spacedRuns(10, 100));
        game.addRuns(names[2], 9000, FakeGame::spacedRuns(3, 40));
        game.addRuns(names[3], (3 << 20) + 5, FakeGame::spacedRuns(10, 1000));
        game.writeOriginals();
        Store store = game.store();
        c.spoil(game);
        ProgressLog log;
        auto done = Install(store, game.exe(), game.backup(), log.callback());
        ASSERT_FALSE(done) << c.what;
        EXPECT_EQ(done.error().text, c.error) << c.what;
    }
}

#ifdef _WIN32
// The running game keeps its archives open for reading without letting others
// write: the verification pass finds such an archive before anything changes,
// with the same sharing that the patch pass needs. A program that only reads and
// lets others write (a launcher, a scanner) does not stand in the way.
TEST_P(Installing, ArchiveHeldAgainstWritingIsReportedAsNoAccess)
{
    FakeGame game;
    shapeGameWith(game, longName, 2001);
    game.writeOriginals();
    Store store = game.store();

    U16 path = u16(game.path(longName));
    // Stands for the harmless program: it shares writing, and it stays open through both installs.
    HANDLE reader = CreateFileW(path.w(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // Stands for the running game: sharing only reading makes Windows refuse any open for writing
    // while this handle lives. It can be opened beside the first because both only read.
    HANDLE gameHandle = CreateFileW(path.w(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(gameHandle, INVALID_HANDLE_VALUE);

    auto done = Install(store, game.exe(), game.backup(), quietProgress);
    // Closed before the assertions, so that a failed one does not leave the archive held.
    CloseHandle(gameHandle);
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().text.starts_with("нет доступа к " + longName + " (закройте игру): open "))
        << done.error().text;
    EXPECT_EQ(game.onDisk(FakeGame::marker), game.archive(FakeGame::marker).original);
    EXPECT_EQ(game.onDisk(longName), game.archive(longName).original);
    EXPECT_FALSE(fileExists(game.backup()));

    // Only the sharing reader is left, and the same install now completes.
    auto again = Install(store, game.exe(), game.backup(), quietProgress);
    CloseHandle(reader);
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_EQ(game.onDisk(longName), game.archive(longName).voiced);
}
#endif

#ifndef _WIN32
// Linux lets a folder name hold bytes that are not UTF-8. The record could only
// write them as U+FFFD, and a restore would then look in another folder; so an
// install that is to keep a backup set stops before anything changes, and one
// without a backup set has nothing to record and goes ahead.
TEST_P(Installing, GameFolderNameThatIsNotUtf8)
{
    for (bool withBackup : {true, false}) {
        SCOPED_TRACE(withBackup ? "with a backup set" : "without");
        // The bytes 0xFF and 0xFE never occur in UTF-8, and 0xD0 starts a two-byte character whose
        // second byte is not in the name.
        FakeGame game("rus test \xff\xfe папка \xd0");
        shapeGameWith(game, longName, 2001);
        game.writeOriginals();
        Store store = game.store();
        ProgressLog log;

        auto done = Install(store, game.exe(), withBackup ? game.backup() : "", log.callback());
        for (const char* name : {FakeGame::marker, "ui.vpak", longName.c_str()}) {
            const FakeArchive& a = game.archive(name);
            EXPECT_EQ(game.onDisk(name), withBackup ? a.original : a.voiced) << name;
        }
        EXPECT_FALSE(fileExists(game.backup()));
        if (withBackup) {
            EXPECT_EQ(done ? "<success>" : done.error().text, nonUtf8GameDirText);
            // The name is refused before the verification pass, so not even the first progress
            // call is made.
            EXPECT_TRUE(log.calls.empty());
        } else {
            EXPECT_TRUE(done) << done.error().text;
        }
    }
}
#endif

// An archive marked read-only (copied from a disc, say) is named as such, before
// any change; the mark is the player's to clear, and the install then goes on.
TEST_P(Installing, ReadOnlyArchiveIsNamedBeforeAnyChange)
{
#ifndef _WIN32
    // The superuser's writes ignore the permission bits, so the mark would refuse nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes read-only files; the engine's side runs in truth_tests through the seam";
#endif
    FakeGame game;
    shapeGameWith(game, longName, 2001);
    game.writeOriginals();
    Store store = game.store();
    // A whole-file entry and a runs entry in turn: both have to be refused for the mark, and
    // ui.vpak, second in the manifest, before the marker ahead of it is patched.
    for (const char* name : {"ui.vpak", FakeGame::marker}) {
        namespace fs = std::filesystem;
        // On POSIX this clears the write bits; on Windows the library sets the read-only attribute
        // when no write permission is left.
        fs::permissions(fsPath(game.path(name)), fs::perms::owner_write | fs::perms::group_write |
                            fs::perms::others_write, fs::perm_options::remove);
        auto done = Install(store, game.exe(), game.backup(), quietProgress);
        // Lifted before the assertions, so the next round meets only its own marked archive and a
        // failed check leaves no read-only file behind.
        fs::permissions(fsPath(game.path(name)), fs::perms::owner_write, fs::perm_options::add);
        ASSERT_FALSE(done) << name;
        EXPECT_EQ(done.error().text, std::string("файл ") + name +
                      " только для чтения — снимите этот атрибут в свойствах файла и запустите русификатор снова");
        EXPECT_EQ(game.onDisk(name), game.archive(name).original);
        EXPECT_FALSE(fileExists(game.backup())) << name;
    }
    EXPECT_TRUE(Install(store, game.exe(), game.backup(), quietProgress));
}

// GoogleTest runs a TEST_P body only for the parameters that an instantiation supplies, and
// nothing else in these tests supplies them for this suite.
READ_BOTH_WAYS(Installing);
