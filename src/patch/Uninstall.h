// The restore: puts the original bytes back into the game's archives from a
// backup set ("uninstall.json" and the orig_ files in backupDir), and says it did
// only when the game is original afterwards. It changes nothing inside the set.
//
// The game is the folder that holds the set: backupDir's parent. The set travels
// with its game (a moved or copied game folder restores itself), so the record's
// "game_dir", which names the folder the install ran in, plays no part.
//
// It verifies before it writes, archive by archive: an archive that is already
// original needs nothing from the set; one of another size than the release is
// left alone; otherwise it writes only what BackupSet.h calls the original (the
// archive with the saved bytes written must hash to the manifest's "sha_orig").
// Archives that the manifest does not know are restored as the set says. A failing
// archive does not stop the others. Every byte written is flushed before success
// is reported, so the caller may then remove the set (removeBackupSet). From the
// first entry to the end of lastWrites the system is kept awake
// (platform/KeepAwake.h).
//
// Runs on the calling thread, the only one that calls progress or writes bytes
// into a file. It starts helper threads, which decode the orig_ files and hash the
// archives on every core, and joins every one of them before it returns, on every
// path.
//
// Memory: the saved bytes of the runs entries being planned and of those planned
// and waiting for the writer come from one budget, restorePlanBudgetBytes; an
// entry whose bytes do not fit waits for the writer to finish others. One entry
// larger than the whole budget is planned alone. So the peak is the budget or the
// largest entry's saved bytes, whichever is more (each bounded by its archive's
// size), plus a fixed few MiB per core, whatever the number of entries, the speed
// of the disk or the lengths a record claims.
#pragma once

#include "base/Error.h"
#include "patch/Install.h"
#include "patch/UninstallRecord.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// 384 MiB: the release's runs entries together save about 290 MB (the largest
// 228 MB), so a genuine set is still planned all side by side; and it is a small
// share of the memory of any machine that runs the game (64-bit, several GB).
inline constexpr std::uint64_t restorePlanBudgetBytes = std::uint64_t{384} << 20;

// What a successful restore has to tell.
struct RestoreReport {
    std::string game;                  // the game folder: backupDir's parent
    std::vector<std::string> leftAsIs; // archives left as they are (see below), in byte order of their names
    std::vector<std::string> setFiles; // the set's own files (setOwnFiles), for removeBackupSet
};

// Restores whole-file entries first, then runs entries; store's manifest (the
// installer's own) tells the originals. Errors before any archive is touched
// (Texts.h):
//   noRestoreDataText       there is no "uninstall.json"
//   unreadableFileText      it is there but cannot be read now (held, refused)
//   damagedBackupText       it is longer than maxRecordBytes (BackupSet.h); it
//                           is not read
//   the JSON reader's error it is not a record
//   setOutsideGameText      backupDir's parent holds no marker archive: the set
//                           was taken out of its game folder
//   nothingToRestoreText    the record names no entry
//   damagedStoreText        the manifest differs from the build's digest
//   noPatchDataText         the manifest cannot be loaded
// An archive that the set cannot bring back (its orig_ file is missing, damaged
// or not the original, or it has another size than the release, or the record
// does not name it) and that holds none of the voice-over (holdsVoiceOver in
// RestoreEntry.h: a game update or another program replaced it) is left as it
// is, with the progress line leftAsIsText, and named in RestoreReport::leftAsIs;
// it does not fail the restore. So success means: every archive that the set
// or the manifest names is original, or holds none of the voice-over and is
// named. After the archives, when any other archive is not original:
// notRestoredText with the archives (notRestoredHeldText where every one of them
// is held by another program for now), then " (<reasons>)", the reasons naming
// their archives:
//     noAccessText  writingRefusedText  readOnlyFileText  noBackupText
//     unreadableFileText (an orig_ file there but not readable now)
//     damagedBackupText[: decoder error]   noOriginalInBackupText
//     wrongVersionText   the system's write and flush errors
// The entries are judged as RestoreEntry.h tells.
// An exception from below (std::bad_alloc: outOfMemoryText) becomes an
// ordinary error, with every helper thread joined; the set is unchanged and only
// original bytes were written, so a restore that failed or stopped part-way can
// simply be started again.
//
// It holds the lock on the game folder (GameFolder.h) from before it reads the
// archives until its last write; another copy working on the
// game is refused with anotherCopyText before anything is touched. Only plain
// file names (platform/FileName.h) go from the record into a path. lastWrites,
// when given, runs after success under the same lock: the caller's removal of the
// set (removeBackupSet), so that no install can start on the game in between.
// lastWrites gets the report that the restore then returns. planBudgetBytes: the
// budget above.
Result<RestoreReport> Uninstall(const Store& store, const std::string& backupDir, const progressFn& progress,
                                const std::function<void(const RestoreReport&)>& lastWrites = {},
                                std::uint64_t planBudgetBytes = restorePlanBudgetBytes);

// A set whose game the caller has locked: the backup folder, its record as read
// under the lock, and the game folder that holds it.
struct LockedSet {
    const std::string& backupDir;
    const uninstallData& record;
    const std::string& game;
};

// Uninstall's work after its lock: for a caller that holds the game's lock
// already and has read the set's record under it (the replace, which restores
// and then installs under one lock). The same errors but those of reading the
// record, of the set's place and of the lock.
Result<RestoreReport> restoreLocked(const Store& store, const LockedSet& set, const progressFn& progress,
                                    const std::function<void(const RestoreReport&)>& lastWrites = {},
                                    std::uint64_t planBudgetBytes = restorePlanBudgetBytes);

// One archive that a restore would not bring back, with the restore's own reason
// (empty: the archive is not original and the record names no copy of it).
struct Shortfall {
    std::string name;
    std::string reason;
    // The restore leaves it as it is and still succeeds: it holds none of the
    // voice-over (reason: leftAsIsText).
    bool leftAsIs = false;
};

// What a restore from the set in backupDir, whose record is `record`, would leave
// not original in the game folder `game`, judged by the restore's own code entry
// by entry without writing anything, announcing nothing and taking no lock (the
// caller holds the game's), the archives it would leave as they are included. In
// byte order of the names. Errors: damagedStoreText,
// noPatchDataText; an exception becomes an ordinary error.
Result<std::vector<Shortfall>> restoreShortfalls(const Store& store, const std::string& backupDir,
                                                const uninstallData& record, const std::string& game);
