// Where the game stands, for the player or whoever helps them: what each archive
// of the manifest holds and what the backup set beside the game can bring back,
// decided by the install's own survey (InstallSurvey.h) and the restore's own
// rules (BackupSet.h), so that it never says what the install or the restore
// would then decide otherwise. It reads only: it changes nothing on disk, and it
// holds the game's lock while it reads, so that it never reports a moment in the
// middle of another copy's install or restore.
//
// Runs on the calling thread; the hashing threads it starts are joined before it
// returns. It reads every archive once, as the install's verification pass does.
#pragma once

#include "base/Error.h"
#include "patch/Store.h"
#include "patch/Uninstall.h"

#include <optional>
#include <string>
#include <vector>

// What one archive holds.
enum class ArchiveState {
    original,    // the release as shipped
    full,        // the voice-over, variant "full"
    actors,      // the voice-over, variant "actors"
    interrupted, // our own install of a variant, stopped part-way
    ourOther,    // our own voice-over of another release or variant, which the set beside the game undoes
    other,       // another size or content: another release of the game, or another mod
    missing,     // no file there
};

struct ArchiveReport {
    std::string name; // as the manifest writes it
    ArchiveState state = ArchiveState::original;
};

struct GameReport {
    std::vector<ArchiveReport> archives; // every archive of the manifest, in install order
    bool setPresent = false;             // a backup set that names an archive lies beside the game
    std::vector<Shortfall> shortfalls;   // what a restore from it would not bring back (Uninstall.h)
};

// Checks the game of exePath. Errors: the install's own, unchanged (Install.h):
// damagedStoreText, "нет встроенных данных патча: %v", "рядом с exe нет
// DataPC_boot_sound_eng.vpak", anotherCopyText, "резервная копия %s повреждена",
// unreadableFileText, an archive held even against reading, nonUtf8GameDirText is
// not one (nothing is written).
Result<GameReport> checkGame(const Store& store, const std::string& exePath);

// The lines that tell the report, each without its line break: "%s: %s" for each
// archive (its name and archiveStateText), then one about the set (Texts.h:
// setNoneText, setRestoresAllText, or setShortText with each archive and, in
// brackets, its reason: the restore's own, or noBackupText where it gives none).
std::vector<std::string> reportLines(const GameReport& report);

// The state's words (Texts.h).
const char* archiveStateText(ArchiveState state);
