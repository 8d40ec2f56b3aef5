#include "steps/Operations.h"

#include "patch/TwoVariantGame.h"
#include "patch/BackupSet.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

void quiet(std::string_view, int) {}

} // namespace

// What the restore could not do as usual reaches the player as notes before "OK":
// the archives it left as they are, and a backup folder that the player's own
// files keep.
TEST(Operations, RestoreNotesNameWhatItLeft)
{
    TwoVariantGame game;
    game.writeOriginals();
    actorsOnly = false;
    ASSERT_TRUE(installGame(game.store(), game.exe(), game.backup(), quiet));
    ASSERT_TRUE(writeWholeFile(game.path(TwoVariantGame::sound), noise(8000, 99))); // a game update
    ASSERT_TRUE(createDirectories(joinPath(game.backup(), "saves")));
    ASSERT_TRUE(writeWholeFile(joinPath(game.backup(), "saves/slot1.sav"), bytesOf("slot 1")));

    auto done = restoreGame(game.store(), game.backup(), quiet);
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
    ASSERT_TRUE(installGame(game.store(), game.exe(), game.backup(), quiet));
    auto plain = restoreGame(game.store(), game.backup(), quiet);
    ASSERT_TRUE(plain) << plain.error().text;
    EXPECT_TRUE(plain->notes.empty());
    EXPECT_FALSE(fileExists(game.backup()));
}
