// A damaged installer (one flipped byte in any store file) is refused before
// anything on disk changes, with or without a backup, and so is a restore whose
// manifest is damaged; the payloads are checked even where the survey of a
// stopped patch reads one.
#include "patch/Install.h"

#include "FakeGame.h"
#include "base/Text.h"
#include "patch/Uninstall.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace {

using Snapshot = std::map<std::string, std::vector<std::byte>>;

// Every file below folder (relative name → content).
Snapshot snapshot(const std::string& folder)
{
    Snapshot files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(fsPath(folder))) {
        std::string name = utf8Path(std::filesystem::relative(item.path(), fsPath(folder)));
        if (item.is_directory()) {
            files[name + "/"] = {};
        } else {
            auto bytes = readWholeFile(utf8Path(item.path()));
            files[name] = bytes ? *bytes : bytesOf("<unreadable>");
        }
    }
    return files;
}

std::string damaged(std::string_view file)
{
    return fill(damagedStoreText, {file});
}

} // namespace

TEST(StoreDamage, EveryDamagedFileIsRefusedBeforeAnyChange)
{
    struct Case {
        std::string file;      // inside "patchdata/"
        std::ptrdiff_t at;     // the byte flipped, from the end when negative
    };
    const Case cases[] = {
        {"manifest.json", 0},
        {"manifest.json", -1},
        {"full_DataPC_boot_sound_eng.vpak.patch", 0},  // the header: counts
        {"full_DataPC_boot_sound_eng.vpak.patch", -1}, // the zlib stream's check value
        {"full_ui.vpak.patch", 5},
        {"full_voice.vpak.patch", -2},
    };
    enum class Stopped { no, yes };
    for (const Case& c : cases) {
        for (bool backup : {false, true}) {
            for (Stopped stopped : {Stopped::no, Stopped::yes}) {
                std::string what = c.file + " at " + std::to_string(c.at) + (backup ? ", backup" : "") +
                    (stopped == Stopped::yes ? ", over a stopped patch" : "");
                FakeGame game;
                shapeGameWith(game, "voice.vpak", 40);
                game.writeOriginals();
                if (stopped == Stopped::yes) {
                    // The first run of voice.vpak written: the survey reads its
                    // payload to recognise our own stopped patch.
                    auto bytes = game.archive("voice.vpak").original;
                    const auto& voiced = game.archive("voice.vpak").voiced;
                    std::copy_n(voiced.begin(), 3, bytes.begin());
                    ASSERT_TRUE(writeWholeFile(game.path("voice.vpak"), bytes));
                }
                Store store = game.store();
                ASSERT_TRUE(game.damageStore("patchdata/" + c.file, c.at)) << what;
                Snapshot before = snapshot(game.dir.path());
                ProgressLog log;

                auto done = Install(store, game.exe(), backup ? game.backup() : "", log.callback());
                ASSERT_FALSE(done) << what;
                EXPECT_EQ(done.error().text, damaged(c.file)) << what;
                EXPECT_EQ(snapshot(game.dir.path()), before) << what;
                EXPECT_FALSE(fileExists(game.backup())) << what;
            }
        }
    }
}

TEST(StoreDamage, RestoreWithADamagedManifestChangesNothing)
{
    FakeGame game;
    shapeGameWith(game, "voice.vpak", 40);
    game.writeOriginals();
    {
        Store store = game.store();
        ASSERT_TRUE(Install(store, game.exe(), game.backup(), quietProgress));
    }
    Store store = game.store();
    ASSERT_TRUE(game.damageStore("patchdata/manifest.json", 10));
    Snapshot before = snapshot(game.dir.path());
    auto done = Uninstall(store, game.backup(), quietProgress);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().text, damaged("manifest.json"));
    EXPECT_EQ(snapshot(game.dir.path()), before);
}

// One bit flipped in the table that the build writes beside the store's files: in
// a payload's name the store no longer holds what the manifest names, which is as
// much the store's damage as a flipped byte of the payload or its digest. The
// install refuses each before any change, and the restore (the uninstaller copy
// carries the store too) a name it lacks; it reads no payload where every archive
// comes back, so a damaged payload or digest does not keep the originals away.
TEST(StoreDamage, DamagedTableOrPayloadIsRefusedBeforeAnyChange)
{
    using Part = TestStore::Part;
    struct Case {
        const char* what;
        Part part;
        std::ptrdiff_t at;
        bool restoreRefuses;
    };
    const Case cases[] = {
        {"the payload's name", Part::name, -1, true},
        {"the payload's name, inside \"patchdata/\"", Part::name, 3, true},
        {"the payload's digest", Part::digest, 0, false},
        {"a byte of the payload", Part::bytes, -2, false},
    };
    const std::string payload = "full_voice.vpak.patch"; // the last archive patched
    for (const Case& c : cases) {
        for (bool backup : {false, true}) {
            std::string what = std::string(c.what) + (backup ? ", backup" : "");
            FakeGame game;
            shapeGameWith(game, "voice.vpak", 40);
            game.writeOriginals();
            Store store = game.store();
            ASSERT_TRUE(game.damageStore("patchdata/" + payload, c.at, c.part)) << what;
            Snapshot before = snapshot(game.dir.path());
            auto done = Install(store, game.exe(), backup ? game.backup() : "", quietProgress);
            ASSERT_FALSE(done) << what;
            EXPECT_EQ(done.error().text, damaged(payload)) << what;
            EXPECT_EQ(snapshot(game.dir.path()), before) << what;
        }

        std::string what = std::string(c.what) + ", restore";
        FakeGame game;
        shapeGameWith(game, "voice.vpak", 40);
        game.writeOriginals();
        {
            Store good = game.store();
            ASSERT_TRUE(Install(good, game.exe(), game.backup(), quietProgress)) << what;
        }
        Store store = game.store();
        ASSERT_TRUE(game.damageStore("patchdata/" + payload, c.at, c.part)) << what;
        Snapshot before = snapshot(game.dir.path());
        auto done = Uninstall(store, game.backup(), quietProgress);
        if (c.restoreRefuses) {
            ASSERT_FALSE(done) << what;
            EXPECT_EQ(done.error().text, damaged(payload)) << what;
            EXPECT_EQ(snapshot(game.dir.path()), before) << what;
        } else {
            ASSERT_TRUE(done) << what << ": " << done.error().text;
            for (std::string name : {std::string(FakeGame::marker), std::string("ui.vpak"), std::string("voice.vpak")})
                EXPECT_EQ(game.onDisk(name), game.archive(name).original) << what << ": " << name;
        }
    }
}
