// The two operations as the player starts them, the same from the command line
// and from the window: the install with the uninstaller copy, and the restore
// with the removal of its backup set. The follow-up steps run while the engine
// still holds the game's lock, so that no second copy of the program starts
// between the operation and them.
//
// Runs on the caller's thread (the command line's, or the window's worker); the
// engine's own threads are started and joined inside.
#pragma once

#include "base/Error.h"
#include "patch/Install.h"
#include "patch/Store.h"

#include <string>
#include <vector>

// What a finished operation has to tell beside its success: whole sentences that
// the command line prints before its "OK" line and the window shows in its final
// box, in that order.
struct Outcome {
    std::vector<std::string> notes;
    // After a restore: part of the backup set is still there, so the uninstaller
    // copy stays beside it rather than removing itself.
    bool setRemains = false;
};

// Install (Install.h) into the game of exePath. With backupDir given (the set
// "ZELTO_backup" beside exePath), the running executable is then copied into the
// game folder as uninstallerName. Errors: those of Install; a failed copy does
// not fail the install.
Result<Outcome> installGame(const Store& store, const std::string& exePath, const std::string& backupDir,
                            const progressFn& progress);

// Restore (Uninstall.h) from backupDir, then remove the set (removeBackupSet).
// Errors: those of Uninstall; a failed removal does not fail the restore.
Result<Outcome> restoreGame(const Store& store, const std::string& backupDir, const progressFn& progress);
