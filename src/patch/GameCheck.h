// Where the game stands, for the player or whoever helps them: what each archive
// of the manifest holds and what the backup set beside the game can bring back,
// decided by the install's own survey (InstallSurvey.h) and the restore's own
// rules (BackupSet.h), so that it never says what the install or the restore
// would then decide otherwise. It reads only: it changes nothing on disk and
// opens nothing for writing (the restore's questions of its writes are asked
// without them: Writes in RestoreEntry.h), and it holds the game's lock while it
// reads, so that it never reports a moment in the middle of another copy's
// install or restore.
//
// Runs on the calling thread; the hashing threads it starts are joined before it
// returns. It reads every archive once, as the install's verification pass does.
// Memory: the payloads of both variants are read once to check them against the
// build's digests and then given back (platform/Memory.h), so that the restore's
// judgement of the set (its plan budget, Uninstall.h) comes on top of little.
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
    // The restore's reason where "uninstall.json" lies beside the game and the
    // restore refuses it (a damaged record): no set for the install, but no
    // "none" either.
    std::optional<std::string> setDamage;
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
// setDamagedText with the restore's reason, setNoneText, setRestoresAllText, or
// setShortText with each archive and, in brackets, its reason: the restore's
// own, or noBackupText where it gives none).
std::vector<std::string> reportLines(const GameReport& report);

// The state's words (Texts.h).
const char* archiveStateText(ArchiveState state);
