// The install and the restore stopped after each of their disk changes in turn
// (as a kill would stop them), then run again: the originals must never be lost.
#include "FakeGame.h"
#include "FolderImage.h"
#include "TwoVariantGame.h"
#include "patch/Install.h"
#include "patch/Replace.h"
#include "patch/Uninstall.h"
#include "patch/UninstallRecord.h"
#include "platform/DiskStops.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>

namespace {

const std::string voices = "DataPC_voice_eng.vpak";
const std::string loose = "DataPC_loose_eng.vpak";

// Runs archives with and without "sha_orig", and a whole-file one, with their
// originals on disk.
Store shapeStoppedGame(FakeGame& game)
{
    shapeGame(game);
    game.addRuns(loose, 3000, FakeGame::spacedRuns(4, 40, 10)).shaOrig = "";
    game.addRuns(voices, 8000, FakeGame::spacedRuns(6, 300, 7));
    game.writeOriginals();
    return game.store();
}

const std::vector<std::string>& names()
{
    static const std::vector<std::string> all = {FakeGame::marker, "ui.vpak", loose, voices};
    return all;
}

// Runs `work` with at most `count` disk changes admitted; the seam is open again afterwards.
template <class Work>
auto stoppedAfter(std::int64_t count, Work work)
{
    stopDiskChangesAfter(count);
    auto result = work();
    stopDiskChangesAfter(-1);
    return result;
}

enum class Next { goOn, done };

// Runs body(k, next) for the stop points k = 0, 1, 2 ..., each under a trace that
// names it, until body sets next to done or, where the number of changes is
// known, the last one has been tried. A fatal failure ends the loop, as it would
// end the test.
template <class Body>
void atEachStopPoint(std::int64_t total, Body body)
{
    Next next = Next::goOn;
    for (std::int64_t k = 0; total < 0 || k < total; ++k) {
        SCOPED_TRACE("stopped after " + std::to_string(k) + (total < 0 ? "" : " of " + std::to_string(total)) +
                     " changes");
        body(k, next);
        if (next == Next::done || testing::Test::HasFatalFailure())
            return;
    }
}

constexpr std::int64_t untilDone = -1;

std::string recordText(const FakeGame& game)
{
    auto text = readWholeFile(joinPath(game.backup(), "uninstall.json"));
    return text ? textOf(*text) : std::string();
}

bool allAre(FakeGame& game, bool voiced)
{
    for (const std::string& name : names()) {
        const FakeArchive& a = game.archive(name);
        if (game.onDisk(name) != (voiced ? a.voiced : a.original))
            return false;
    }
    return true;
}

// The game folder as it is, stray files and all, to go back to after trying
// something on it.
FolderImage imageOf(const FakeGame& game)
{
    return imageOf(game.dir.path(), TempFiles::kept);
}

// How many disk changes a whole operation makes, counted on a game of its own.
std::int64_t changesOfWholeInstall(const std::string& backup)
{
    FakeGame game;
    Store store = shapeStoppedGame(game);
    stopDiskChangesAfter(-1);
    auto done = Install(store, game.exe(), backup.empty() ? "" : game.backup(), quietProgress);
    EXPECT_TRUE(done) << done.error().text;
    return diskChangesAdmitted();
}

} // namespace

TEST(Stop, InstallWithBackupStoppedAtEveryStepIsRestoredOrFinished)
{
    const std::int64_t total = changesOfWholeInstall("backup");
    ASSERT_GT(total, 20);
    int withRecord = 0, restoresExact = 0, retriesDone = 0;
    atEachStopPoint(total, [&](std::int64_t k, Next&) {
        FakeGame game;
        Store store = shapeStoppedGame(game);
        auto stopped = stoppedAfter(k, [&] { return Install(store, game.exe(), game.backup(), quietProgress); });
        ASSERT_FALSE(stopped);

        // The restore from the stopped state. Without a record nothing may have changed yet.
        const FolderImage atStop = imageOf(game);
        if (fileExists(joinPath(game.backup(), "uninstall.json"))) {
            ++withRecord;
            auto restored = Uninstall(store, game.backup(), quietProgress);
            ASSERT_TRUE(restored) << restored.error().text;
        }
        EXPECT_TRUE(allAre(game, false));
        restoresExact += allAre(game, false);
        putBack(game.dir.path(), atStop);

        // The same install again finishes the job and leaves a complete backup set
        // (a stop at the last folder sync leaves the job done already).
        auto retried = Install(store, game.exe(), game.backup(), quietProgress);
        ASSERT_TRUE(retried || retried.error().text == "русификация уже установлена") << retried.error().text;
        EXPECT_TRUE(allAre(game, true));
        auto record = parseUninstallRecord(bytesOf(recordText(game)));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->Sha.size() + record->Runs.size() + record->Full.size(), 2 * names().size());
        auto restored = Uninstall(store, game.backup(), quietProgress);
        ASSERT_TRUE(restored) << restored.error().text;
        EXPECT_TRUE(allAre(game, false));
        for (const std::string& name : names())
            EXPECT_EQ(game.onDisk(name), game.archive(name).original) << name;
        retriesDone += allAre(game, false);
    });
    std::printf("install with backup: %lld stop points, %d with a record, %d restores from the stop "
                "byte-exact, %d retries completed and restored byte-exact\n",
                static_cast<long long>(total), withRecord, restoresExact, retriesDone);
}

TEST(Stop, InstallWithoutBackupStoppedAtEveryStepCanBeRetried)
{
    const std::int64_t total = changesOfWholeInstall("");
    int retriesDone = 0;
    atEachStopPoint(total, [&](std::int64_t k, Next&) {
        FakeGame game;
        Store store = shapeStoppedGame(game);
        // The last changes (flush, times) are ones whose failure the install ignores.
        (void)stoppedAfter(k, [&] { return Install(store, game.exe(), "", quietProgress); });
        // A stop after the last archive's last write leaves nothing to do.
        auto retried = Install(store, game.exe(), "", quietProgress);
        ASSERT_TRUE(retried || retried.error().text == "русификация уже установлена") << retried.error().text;
        EXPECT_TRUE(allAre(game, true));
        retriesDone += allAre(game, true);
    });
    std::printf("install without backup: %lld stop points, %d retries completed\n", static_cast<long long>(total),
                retriesDone);
}

TEST(Stop, RestoreStoppedAtEveryStepCompletesWhenStartedAgain)
{
    FakeGame game;
    Store store = shapeStoppedGame(game);
    ASSERT_TRUE(Install(store, game.exe(), game.backup(), quietProgress));
    const FolderImage installed = imageOf(game);
    stopDiskChangesAfter(-1);
    ASSERT_TRUE(Uninstall(store, game.backup(), quietProgress));
    const std::int64_t total = diskChangesAdmitted();
    int restoresExact = 0;
    atEachStopPoint(total, [&](std::int64_t k, Next&) {
        putBack(game.dir.path(), installed);
        (void)stoppedAfter(k, [&] { return Uninstall(store, game.backup(), quietProgress); });
        // No whole-file archive is ever left cut short.
        EXPECT_EQ(game.onDisk("ui.vpak").size(), 3000u);
        auto again = Uninstall(store, game.backup(), quietProgress);
        ASSERT_TRUE(again) << again.error().text;
        EXPECT_TRUE(allAre(game, false));
        restoresExact += allAre(game, false);
    });
    std::printf("restore: %lld stop points, %d second restores byte-exact\n", static_cast<long long>(total),
                restoresExact);
}

TEST(Stop, RecordOnDiskNamesEveryArchiveThatMayHaveChanged)
{
    // Each record the install writes, as it stands on disk while the stop points of
    // its row are hit: the archives named under "runs" or "full" are the only ones
    // that may differ from their originals; "sha" lists those patched so far.
    const std::string head = "{\n \"game_dir\": \"%DIR%\",\n \"runs\": {\n  \"DataPC_boot_sound_eng.vpak\": [\n"
                             "   {\n    \"o\": 0,\n    \"l\": 2\n   },\n   {\n    \"o\": 100,\n    \"l\": 50\n   }\n  ]";
    const std::string voiceRuns = ",\n  \"DataPC_voice_eng.vpak\": [\n   {\n    \"o\": 7,\n    \"l\": 9\n   }\n  ]";
    struct Row {
        const char* stops;
        std::vector<std::string> mayChange;
        std::string record; // empty: no record yet
    };
    const std::vector<Row> table = {
        {"before the marker's backup is complete", {}, ""},
        {"while the marker's runs are written", {FakeGame::marker},
         head + "\n },\n \"full\": {},\n \"sha\": {}\n}"},
        // The marker goes to disk while ui.vpak is replaced, so its "sha_new"
        // comes only with the last record.
        {"while ui.vpak is replaced", {FakeGame::marker, "ui.vpak"},
         head + "\n },\n \"full\": {\n  \"ui.vpak\": \"orig_ui.vpak.bin\"\n },\n \"sha\": {}\n}"},
        {"while the voices' runs are written and after", {FakeGame::marker, "ui.vpak", voices},
         head + voiceRuns + "\n },\n \"full\": {\n  \"ui.vpak\": \"orig_ui.vpak.bin\"\n },\n"
                " \"sha\": {\n  \"ui.vpak\": \"%SHA_U%\"\n }\n}"},
        {"once the install is done", {FakeGame::marker, "ui.vpak", voices},
         head + voiceRuns + "\n },\n \"full\": {\n  \"ui.vpak\": \"orig_ui.vpak.bin\"\n },\n"
                " \"sha\": {\n  \"DataPC_boot_sound_eng.vpak\": \"%SHA_M%\",\n  \"DataPC_voice_eng.vpak\": \"%SHA_V%\",\n"
                "  \"ui.vpak\": \"%SHA_U%\"\n }\n}"},
    };
    auto shape = [](FakeGame& game) {
        game.addRuns(FakeGame::marker, 4096, {{0, 2}, {100, 50}});
        game.addWhole("ui.vpak", 3000);
        game.addRuns(voices, 800, {{7, 9}});
    };
    auto expected = [](FakeGame& game, std::string text) {
        auto put = [&](const std::string& key, const std::string& value) {
            text.replace(text.find(key), key.size(), value);
        };
        std::string dir = game.dir.path();
        for (std::size_t at = dir.find('\\'); at != std::string::npos; at = dir.find('\\', at + 2))
            dir.replace(at, 1, "\\\\");
        put("%DIR%", dir);
        while (text.find("%SHA_M%") != std::string::npos)
            put("%SHA_M%", shaHex(game.archive(FakeGame::marker).voiced));
        if (text.find("%SHA_U%") != std::string::npos)
            put("%SHA_U%", shaHex(game.archive("ui.vpak").voiced));
        if (text.find("%SHA_V%") != std::string::npos)
            put("%SHA_V%", shaHex(game.archive(voices).voiced));
        return text;
    };

    std::size_t row = 0;
    atEachStopPoint(untilDone, [&](std::int64_t k, Next& next) {
        FakeGame game("rus stop record");
        shape(game);
        game.writeOriginals();
        Store store = game.store();
        bool finished =
            stoppedAfter(k, [&] { return Install(store, game.exe(), game.backup(), quietProgress); }).has_value();
        std::string onDisk = recordText(game);
        while (row < table.size() && onDisk != (table[row].record.empty() ? "" : expected(game, table[row].record)))
            ++row;
        ASSERT_LT(row, table.size()) << "record not in the table, or out of order:\n" << onDisk;
        for (const char* name : {FakeGame::marker, "ui.vpak", voices.c_str()}) {
            bool named = std::find(table[row].mayChange.begin(), table[row].mayChange.end(), name) !=
                table[row].mayChange.end();
            if (!named) {
                EXPECT_EQ(game.onDisk(name), game.archive(name).original) << table[row].stops << ": " << name;
            }
        }
        if (finished) {
            EXPECT_EQ(row, table.size() - 1);
            next = Next::done;
        }
    });
}

TEST(Stop, HalfPatchedArchiveWithoutItsOriginalsIsRefusedBeforeAnyChange)
{
    FakeGame game;
    Store store = shapeStoppedGame(game);
    // A stop in the voices' runs, with no backup asked for: their originals are gone.
    atEachStopPoint(untilDone, [&](std::int64_t k, Next& next) {
        game.writeOriginals();
        (void)stoppedAfter(k, [&] { return Install(store, game.exe(), "", quietProgress); });
        auto now = game.onDisk(voices);
        if (now != game.archive(voices).original && now != game.archive(voices).voiced)
            next = Next::done;
    });
    const FolderImage halfDone = imageOf(game);

    // Nothing on disk proves the change to be ours alone: the same bytes could be
    // another variant's or another mod's, so it is not taken for our own.
    auto refused = Install(store, game.exe(), game.backup(), quietProgress);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "файл " + voices + " изменён другим модом — сначала верните оригинал");
    EXPECT_FALSE(fileExists(game.backup())) << "nothing changes before the verification pass has passed";

    // An archive changed anywhere else is another mod's work, half-patched or not.
    auto bytes = game.onDisk(voices);
    bytes[1] ^= std::byte{1};
    ASSERT_TRUE(writeWholeFile(game.path(voices), bytes));
    auto other = Install(store, game.exe(), game.backup(), quietProgress);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().text, "файл " + voices + " изменён другим модом — сначала верните оригинал");

    // Without a backup the half-done patch is simply finished.
    putBack(game.dir.path(), halfDone);
    ASSERT_TRUE(Install(store, game.exe(), "", quietProgress));
    EXPECT_TRUE(allAre(game, true));
}

// Release B replacing release A, stopped after each of its disk changes in turn
// (the proof, the restore, the old set's removal, the new install), then run
// again: the same command ends as an unstopped one, and at every stop the copy
// of release A's uninstaller beside the game (the new one is placed only after
// success) still brings back every original from the set that is there.
TEST(Stop, ReplaceStoppedAtEveryStepIsFinishedByTheSameCommand)
{
    for (bool backup : {true, false}) {
        SCOPED_TRACE(backup ? "with backup" : "without backup");
        TwoVariantGame a;
        a.writeOriginals();
        actorsOnly = false;
        ASSERT_TRUE(Install(a.store(), a.exe(), a.backup(), quietProgress));
        TwoVariantGame b(Release::b);
        b.relocate(a.folder());
        const FolderImage installedA = imageOf(a.folder(), TempFiles::kept);
        auto run = [&] { return InstallReplacing(b.store(), b.exe(), backup ? b.backup() : "", quietProgress); };

        stopDiskChangesAfter(-1);
        auto whole = run();
        ASSERT_TRUE(whole) << whole.error().text;
        const std::int64_t total = diskChangesAdmitted();
        const FolderImage replaced = imageOf(a.folder());
        ASSERT_TRUE(b.allVoiced(Variant::full));

        int copiesRestored = 0, rerunsDone = 0;
        atEachStopPoint(total, [&](std::int64_t k, Next&) {
            putBack(a.folder(), installedA);
            // The last changes (times) are ones whose failure the install ignores.
            if (stoppedAfter(k, run)) {
                EXPECT_EQ(imageOf(a.folder()), replaced) << "OK means done";
                return;
            }
            const FolderImage atStop = imageOf(a.folder(), TempFiles::kept);

            if (backup) {
                if (fileExists(joinPath(a.backup(), "uninstall.json"))) {
                    auto restored = Uninstall(a.store(), a.backup(), quietProgress);
                    ASSERT_TRUE(restored) << restored.error().text;
                }
                EXPECT_TRUE(a.allOriginal()) << "the uninstaller copy beside the game brings back every original";
                copiesRestored += a.allOriginal();
                putBack(a.folder(), atStop);
            }

            // Stopped after its last archive's last write, it has nothing left to do.
            auto again = run();
            ASSERT_TRUE(again || again.error().text == "русификация уже установлена") << again.error().text;
            EXPECT_EQ(imageOf(a.folder()), replaced) << "ends as an unstopped replace";
            rerunsDone += imageOf(a.folder()) == replaced;
        });
        std::printf("replace %s: %lld stop points, %d restores by the old uninstaller complete, %d runs again "
                    "ending as an unstopped one\n",
                    backup ? "with backup" : "without backup", static_cast<long long>(total), copiesRestored,
                    rerunsDone);
    }
}
