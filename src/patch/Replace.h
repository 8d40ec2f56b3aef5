// The replace: our own voice-over of another release or variant, which the
// backup set beside the game undoes, gives way to this installer's chosen
// variant in one run, under one lock on the game. Asked for by the player
// (the command line's "--replace", the window's "Да"); without it the install
// refuses such an archive with ourOtherInstallText (Cause::ourVoiceOver).
//
// The run, in order:
//   1. proof, before any change: the restore's own survey (restoreShortfalls,
//      the one the game check uses) must find that the set brings every archive
//      back to this release's original, and every archive of the chosen
//      variant must be there with the release's size; otherwise
//      replaceRefusedText names each archive with the restore's reason;
//   2. the restore, by the restore's own code (verified as ever), then the old
//      set's own files removed (removeBackupSet);
//   3. the install of the chosen variant, with a new set where backupDir asks
//      for one, lastWrites (the new uninstaller copy) at its end.
// Progress: the restore's lines fill the bar up to restoreSharePercent, the
// install's the rest; the restore's own "Готово" is not passed on.
//
// Every step is one that a run of the same command finishes when it was stopped
// there: while the old set's record is there the run restores from it (an
// archive that is original already needs nothing), and once it is gone the run
// is the install's own, which finishes a stopped install. A game whose set is
// this install's own (or that has none) is simply installed.
//
// Runs on the calling thread, as Install and Uninstall do; their helper threads
// are joined before it returns.
#pragma once

#include "base/Error.h"
#include "patch/BackupSet.h"
#include "patch/Install.h"
#include "patch/Store.h"

#include <string>

inline constexpr int restoreSharePercent = 40;

// What the replace has to tell beside the install's success.
struct ReplaceReport {
    bool replaced = false; // an old set was restored from and removed
    SetRemoval removal;    // what that removal left (the player's own files keep the folder)
};

// Install (Install.h) of the variant that actorsOnly selects into the game of
// exePath, replacing what a set of another release's or variant's install
// beside it undoes. Errors: those of Install and of Uninstall (before any
// change), replaceRefusedText, and replaceSetLeftText when the old set could
// not be removed after the restore (the game is then original, and the same
// run finishes once the files are free).
Result<ReplaceReport> InstallReplacing(const Store& store, const std::string& exePath, const std::string& backupDir,
                                       const progressFn& progress, const LastWrites& last = {});
