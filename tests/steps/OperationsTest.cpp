// The install as the player starts it: the uninstaller copy after the engine's
// success, and what the outcome says when the copy cannot be made.
#include "steps/Operations.h"

#include "TestFiles.h"
#include "patch/BackupSet.h"
#include "patch/FakeGame.h"
#include "patch/Texts.h"
#include "patch/TwoVariantGame.h"
#include "patch/Uninstall.h"
#include "platform/Folder.h"
#include "platform/Path.h"
#include "steps/SelfRemoval.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

} // namespace

TEST(InstallGame, PlacesTheUninstallerCopyWithNoNote)
{
    FakeGame game;
    shapeGame(game);
    game.writeOriginals();
    Store store = game.store();
    auto done = installGame(store, game.exe(), game.backup(), quietProgress);
    ASSERT_TRUE(done) << done.error().text;
    EXPECT_TRUE(done->notes.empty());
    std::string copy = game.path(uninstallerName);
    ASSERT_TRUE(fileExists(copy));
    EXPECT_EQ(fileSize(copy), fileSize(*executablePath()));

    // Without a backup no copy is made, and nothing is said of one.
    FakeGame plain;
    shapeGame(plain);
    plain.writeOriginals();
    Store plainStore = plain.store();
    auto installed = installGame(plainStore, plain.exe(), "", quietProgress);
    ASSERT_TRUE(installed);
    EXPECT_TRUE(installed->notes.empty());
    EXPECT_FALSE(fileExists(plain.path(uninstallerName)));
}

// A copy that fails after the pre-flight passed (a disk filled meanwhile, a
// folder in its place) leaves the install done and the set whole; the outcome
// says that the uninstaller is missing, why, and how to restore without it.
TEST(InstallGame, CopyThatFailsAfterThePreFlightIsReported)
{
    struct Case {
        const char* what;
        std::function<void(FakeGame&)> spoil;
        CopyMaker makeCopy;
        std::string reason; // the start of the note's reason
    };
    const Case cases[] = {
        {"disk full during the copy", [](FakeGame&) {},
         [](const std::string&, const std::string& to) {
             return fail("write " + to + ".tmp: No space left on device");
         },
         "write "},
        {"a folder where the copy goes",
         [](FakeGame& g) { ASSERT_TRUE(createDirectories(g.path(uninstallerName))); }, {}, "rename "},
    };
    for (const Case& c : cases) {
        FakeGame game;
        shapeGame(game);
        game.writeOriginals();
        c.spoil(game);
        Store store = game.store();
        auto done = installGame(store, game.exe(), game.backup(), quietProgress, c.makeCopy);
        ASSERT_TRUE(done) << c.what << ": " << done.error().text;
        ASSERT_EQ(done->notes.size(), 1u) << c.what;
        const std::string& note = done->notes[0];
        const std::string start = "не удалось создать «Удалить русификацию.exe»: ";
        EXPECT_TRUE(note.starts_with(start + c.reason)) << c.what << ": " << note;
        EXPECT_TRUE(note.ends_with("— резервная копия на месте, оригинал вернёт команда rusifikator --uninstall \"" +
                                   game.backup() + "\""))
            << note;
        EXPECT_EQ(note.find('\n'), std::string::npos) << "one line";
        EXPECT_EQ(game.onDisk("ui.vpak"), game.archive("ui.vpak").voiced) << c.what;
        EXPECT_FALSE(fileExists(game.path(std::string(uninstallerName) + ".tmp"))) << c.what;
        // The set the note speaks of restores the game.
        auto restored = restoreGame(store, game.backup(), quietProgress);
        ASSERT_TRUE(restored) << c.what << ": " << restored.error().text;
        EXPECT_EQ(game.onDisk("ui.vpak"), game.archive("ui.vpak").original) << c.what;
    }
}

// An install over a game that holds the voice-over and its complete set: a copy
// that is missing, empty or not this program is made again and said so; a whole
// one leaves "русификация уже установлена" as it was, and so does a game
// installed without a set, beside which a copy could restore nothing.
TEST(InstallGame, InstallOverAnInstalledGameMendsItsUninstallerCopy)
{
    const std::string self = *executablePath();
    const auto whole = *readWholeFile(self);
    struct Case {
        const char* what;
        std::function<void(const std::string& copy)> spoil;
        bool mended;
    };
    const Case cases[] = {
        {"missing", [](const std::string& copy) { ASSERT_TRUE(removeFile(copy)); }, true},
        {"empty", [](const std::string& copy) { ASSERT_TRUE(writeWholeFile(copy, {})); }, true},
        {"cut short", [&](const std::string& copy) { ASSERT_TRUE(writeWholeFile(copy, std::span(whole).first(4096))); },
         true},
        {"another program of the same size",
         [&](const std::string& copy) {
             auto other = whole;
             other[other.size() / 2] ^= std::byte{1};
             ASSERT_TRUE(writeWholeFile(copy, other));
         },
         true},
        {"whole", [](const std::string&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeGame game;
        shapeGame(game);
        game.writeOriginals();
        Store store = game.store();
        ASSERT_TRUE(installGame(store, game.exe(), game.backup(), quietProgress));
        const std::string copy = game.path(uninstallerName);
        c.spoil(copy);
        auto again = installGame(store, game.exe(), game.backup(), quietProgress);
        if (c.mended) {
            ASSERT_TRUE(again) << again.error().text;
            EXPECT_EQ(again->notes, std::vector<std::string>{uninstallerRepairedText});
        } else {
            EXPECT_EQ(again ? "OK" : again.error().text, "русификация уже установлена");
        }
        EXPECT_EQ(readWholeFile(copy), whole);
        EXPECT_FALSE(fileExists(copy + ".tmp"));
    }

    // A copy that cannot be made again is said so, as after any install.
    FakeGame game;
    shapeGame(game);
    game.writeOriginals();
    Store store = game.store();
    ASSERT_TRUE(installGame(store, game.exe(), game.backup(), quietProgress));
    ASSERT_TRUE(removeFile(game.path(uninstallerName)));
    auto failing = [](const std::string&, const std::string& to) { return fail("write " + to + ".tmp: диск полон"); };
    auto noted = installGame(store, game.exe(), game.backup(), quietProgress, failing);
    ASSERT_TRUE(noted) << noted.error().text;
    ASSERT_EQ(noted->notes.size(), 1u);
    EXPECT_TRUE(noted->notes[0].starts_with("не удалось создать «Удалить русификацию.exe»: write ")) << noted->notes[0];

    // Installed without a set: nothing for a copy to restore, so none is made.
    FakeGame plain;
    shapeGame(plain);
    plain.writeOriginals();
    Store plainStore = plain.store();
    ASSERT_TRUE(installGame(plainStore, plain.exe(), "", quietProgress));
    auto asked = installGame(plainStore, plain.exe(), plain.backup(), quietProgress);
    EXPECT_EQ(asked ? "OK" : asked.error().text, "русификация уже установлена");
    EXPECT_FALSE(fileExists(plain.path(uninstallerName)));
}

// What the restore could not do as usual reaches the player as notes before "OK":
// the archives it left as they are, and a backup folder that the player's own
// files keep.
TEST(Operations, RestoreNotesNameWhatItLeft)
{
    TwoVariantGame game;
    game.writeOriginals();
    actorsOnly = false;
    ASSERT_TRUE(installGame(game.store(), game.exe(), game.backup(), quietProgress));
    ASSERT_TRUE(writeWholeFile(game.path(TwoVariantGame::sound), noise(8000, 99))); // a game update
    ASSERT_TRUE(createDirectories(joinPath(game.backup(), "saves")));
    ASSERT_TRUE(writeWholeFile(joinPath(game.backup(), "saves/slot1.sav"), bytesOf("slot 1")));

    auto done = restoreGame(game.store(), game.backup(), quietProgress);
    ASSERT_TRUE(done) << done.error().text;
    EXPECT_EQ(done->notes, (std::vector<std::string>{
                               "оставлены как есть, русской озвучки в них нет (файлы заменены обновлением игры или "
                               "другой программой): sound.vpak",
                               "в папке " + game.backup() +
                                   " есть и другие файлы, не от русификатора — они оставлены на месте вместе с папкой",
                           }));
    EXPECT_FALSE(done->setRemains);
    EXPECT_FALSE(fileExists(joinPath(game.backup(), "uninstall.json")));
    EXPECT_TRUE(fileExists(joinPath(game.backup(), "saves/slot1.sav")));

    // Nothing to say after an ordinary restore.
    game.writeOriginals();
    ASSERT_TRUE(std::filesystem::remove_all(fsPath(game.backup())));
    ASSERT_TRUE(installGame(game.store(), game.exe(), game.backup(), quietProgress));
    auto plain = restoreGame(game.store(), game.backup(), quietProgress);
    ASSERT_TRUE(plain) << plain.error().text;
    EXPECT_TRUE(plain->notes.empty());
    EXPECT_FALSE(fileExists(game.backup()));
}

// A backup folder named from inside it or with a trailing separator is removed by
// its full path, and a note names that path; the process, working inside the
// folder, is moved out to the game folder first (Windows keeps a process's
// working folder from being removed).
TEST(Operations, SetNamedFromInsideIsRemovedByItsFullPath)
{
    const std::string sep(1, nativePathStyle == PathStyle::windows ? '\\' : '/');
    const struct {
        const char* what;
        bool fromInside; // working in the backup folder, else in the game folder
        std::string spelling;
    } cases[] = {
        {"dot", true, "."},
        {"dot and separator", true, "." + sep},
        {"up and back in, separator", true, ".." + sep + "ZELTO_backup" + sep},
        {"relative with separator", false, "ZELTO_backup" + sep},
    };
    for (const auto& c : cases) {
        for (bool playersFile : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (playersFile ? ", with a file of the player's" : ""));
            FakeGame game;
            game.addRuns(FakeGame::marker, 4096, {{0, 2}, {100, 50}});
            game.writeOriginals();
            actorsOnly = false;
            ASSERT_TRUE(installGame(game.store(), game.exe(), game.backup(), quietProgress));
            if (playersFile) {
                ASSERT_TRUE(writeWholeFile(joinPath(game.backup(), "mine.txt"), bytesOf("mine")));
            }
            Result<Outcome> done = fail("not run");
            std::string full, workedIn;
            {
                WorkingFolder in(c.fromInside ? game.backup() : game.dir.path());
                // As the system names the working folder, links resolved.
                const std::string here = *fullPath(".");
                full = c.fromInside ? here : joinPath(here, "ZELTO_backup");
                done = restoreGame(game.store(), c.spelling, quietProgress);
                workedIn = *fullPath(".");
                EXPECT_EQ(workedIn, dirPart(full)) << "the process works in the game folder now";
            }
            ASSERT_TRUE(done) << done.error().text;
            EXPECT_EQ(game.onDisk(FakeGame::marker), game.archive(FakeGame::marker).original);
            if (playersFile) {
                EXPECT_EQ(done->notes, std::vector<std::string>{otherFilesKept(full)});
                EXPECT_TRUE(fileExists(joinPath(game.backup(), "mine.txt")));
            } else {
                EXPECT_TRUE(done->notes.empty()) << done->notes.front();
                EXPECT_FALSE(fileExists(game.backup()));
            }
            EXPECT_FALSE(done->setRemains);
        }
    }
}

// A full path is made without the disk: "." and ".." resolved, separators
// repeated or trailing dropped; an absolute path only cleaned.
TEST(Operations, FullPathIsLexical)
{
    TempDir dir;
    WorkingFolder inside(dir.path());
    const std::string here = *fullPath(".");
    const std::string sep(1, nativePathStyle == PathStyle::windows ? '\\' : '/');
    const std::pair<std::string, std::string> cases[] = {
        {".", here},
        {"." + sep, here},
        {"a" + sep + sep + "b" + sep, joinPath(here, "a/b")},
        {"a" + sep + ".." + sep + "b", joinPath(here, "b")},
        {"missing" + sep + "..", here},
        {here + sep + "x" + sep + "." + sep, joinPath(here, "x")},
    };
    for (const auto& [path, full] : cases)
        EXPECT_EQ(*fullPath(path), full) << path;
}
