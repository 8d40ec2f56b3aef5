// The uninstaller copy in the backup set's truth: missing or damaged before an
// install with backup, over each state of the game that matters to it.
#include "TwoVariantGame.h"
#include "patch/Install.h"
#include "patch/Uninstall.h"
#include "platform/DiskStops.h"
#include "steps/Operations.h"
#include "steps/SelfRemoval.h"

#include <gtest/gtest.h>

namespace {

// The disk changes after which an install of the full variant with backup has
// named sound.vpak in its record, ahead of changing it.
std::int64_t stopAheadOfSound()
{
    for (std::int64_t k = 0; k < 200; ++k) {
        TwoVariantGame game;
        game.writeOriginals();
        actorsOnly = false;
        stopDiskChangesAfter(k);
        (void)Install(game.store(), game.exe(), game.backup(), quietProgress);
        stopDiskChangesAfter(-1);
        auto record = game.record();
        if (record && record->Runs.contains(TwoVariantGame::sound) && !record->Sha.contains(TwoVariantGame::sound))
            return k;
    }
    return -1;
}

Result<> restore(const TwoVariantGame& game)
{
    TRY(Uninstall(game.store(), game.backup(), quietProgress));
    return {};
}

} // namespace

// The uninstaller copy missing or damaged before an install with backup, over
// each state of the game that matters to it: the copy is made again where the
// game holds the voice-over and its complete set (said in a note), placed by an
// install that has work to do, and left alone where the install is refused or
// no set could use it.
TEST(BackupTruth, UninstallerCopyMissingOrDamagedBeforeAnInstall)
{
    TempDir selfDir("rus truth self");
    const std::string selfPath = selfDir / "rusifikator.exe";
    const std::vector<std::byte> self = noise(10000, 43);
    ASSERT_TRUE(writeWholeFile(selfPath, self));
    pretendExecutablePath(selfPath);
    enum class Game { installedWithSet, installedWithoutSet, stoppedWithSet, otherVariantWithSet };
    enum class Then { mended, placed, alreadyInstalled, refused };
    struct Row {
        const char* what;
        Game game;
        const char* copy; // what the copy is before the install
        Then then;
    };
    const Row table[] = {
        {"installed with its set, copy missing", Game::installedWithSet, "missing", Then::mended},
        {"installed with its set, copy empty", Game::installedWithSet, "empty", Then::mended},
        {"installed with its set, copy cut short", Game::installedWithSet, "cut short", Then::mended},
        {"installed with its set, another program as the copy", Game::installedWithSet, "foreign", Then::mended},
        {"installed with its set, copy whole", Game::installedWithSet, "whole", Then::alreadyInstalled},
        {"installed without a set, copy missing", Game::installedWithoutSet, "missing", Then::alreadyInstalled},
        {"install stopped ahead of sound.vpak, copy missing", Game::stoppedWithSet, "missing", Then::placed},
        {"the other variant installed, copy cut short", Game::otherVariantWithSet, "cut short", Then::refused},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        TwoVariantGame game;
        game.writeOriginals();
        const std::string copy = game.path(uninstallerName);
        actorsOnly = row.game == Game::otherVariantWithSet;
        if (row.game == Game::stoppedWithSet) {
            stopDiskChangesAfter(stopAheadOfSound());
            (void)installGame(game.store(), game.exe(), game.backup(), quietProgress);
            stopDiskChangesAfter(-1);
        } else {
            std::string backup = row.game == Game::installedWithoutSet ? "" : game.backup();
            ASSERT_TRUE(installGame(game.store(), game.exe(), backup, quietProgress));
        }
        const std::string spoil = row.copy;
        if (spoil == "missing") {
            ASSERT_TRUE(removeFile(copy));
        } else if (spoil == "empty") {
            ASSERT_TRUE(writeWholeFile(copy, {}));
        } else if (spoil == "cut short") {
            ASSERT_TRUE(writeWholeFile(copy, std::span(self).first(4096)));
        } else if (spoil == "foreign") {
            ASSERT_TRUE(writeWholeFile(copy, noise(self.size(), 44)));
        }
        const auto copyBefore = readWholeFile(copy);
        const FolderImage before = imageOf(game);

        actorsOnly = false;
        auto done = installGame(game.store(), game.exe(), game.backup(), quietProgress);
        switch (row.then) {
        case Then::mended:
            ASSERT_TRUE(done) << done.error().text;
            EXPECT_EQ(done->notes, std::vector<std::string>{uninstallerRepairedText});
            EXPECT_EQ(readWholeFile(copy), self);
            break;
        case Then::placed:
            ASSERT_TRUE(done) << done.error().text;
            EXPECT_TRUE(done->notes.empty());
            EXPECT_EQ(readWholeFile(copy), self);
            EXPECT_TRUE(game.allVoiced(Variant::full));
            break;
        case Then::alreadyInstalled:
        case Then::refused:
            EXPECT_EQ(done ? "OK" : done.error().text,
                      row.then == Then::refused ? std::string("файл ") + TwoVariantGame::marker +
                              ": установлена другая версия или другой вариант русификации — чтобы заменить её этой, "
                              "запустите установку с ключом --replace (в окне ответьте «Да» на вопрос о замене)"
                                                : std::string("русификация уже установлена"));
            EXPECT_EQ(imageOf(game), before) << "nothing changes, the copy included";
            EXPECT_EQ(readWholeFile(copy).has_value(), copyBefore.has_value());
            break;
        }
        // Whatever the copy, the set restores the game.
        if (row.game != Game::installedWithoutSet) {
            EXPECT_TRUE(restore(game));
            EXPECT_TRUE(game.allOriginal());
        }
    }
    pretendExecutablePath(std::nullopt);
}
