// The restore: puts the original bytes back into the game's archives from a
// backup set ("uninstall.json" and the orig_ files in backupDir), and says it did
// only when the game is original afterwards. It changes nothing inside the set.
//
// It verifies before it writes, archive by archive: an archive that is already
// original needs nothing from the set; one of another size than the release is
// left alone; otherwise it writes only what BackupSet.h calls the original (the
// archive with the saved bytes written must hash to the manifest's "sha_orig").
// Archives that the manifest does not know are restored as the set says. A failing
// archive does not stop the others. Every byte written is flushed before success
// is reported, so the caller may then remove the set (removeBackupSet).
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

#include <cstdint>
#include <functional>
#include <string>

// 384 MiB: the release's runs entries together save about 290 MB (the largest
// 228 MB), so a genuine set is still planned all side by side; and it is a small
// share of the memory of any machine that runs the game (64-bit, several GB).
inline constexpr std::uint64_t restorePlanBudgetBytes = std::uint64_t{384} << 20;

// Restores whole-file entries first, then runs entries; store's manifest (the
// installer's own) tells the originals. Errors before any archive is touched
// (Texts.h):
//   noRestoreDataText       "uninstall.json" cannot be read
//   the JSON reader's error it is not a record
//   nothingToRestoreText    the record names no entry
//   noPatchDataText         the manifest cannot be loaded
// After the archives, when any archive that the record or the manifest names is
// not original: notRestoredText with the archives, then " (<reasons>)", the
// reasons naming their archives:
//     noAccessText  writingRefusedText  noBackupText
//     unreadableFileText (an orig_ file there but not readable now)
//     damagedBackupText[: decoder error]   noOriginalInBackupText
//     wrongVersionText   the system's write and flush errors
// The entries are judged as RestoreEntry.h tells.
// An exception from below (std::bad_alloc: outOfMemoryText) becomes an
// ordinary error, with every helper thread joined; the set is unchanged and only
// original bytes were written, so a restore that failed or stopped part-way can
// simply be started again.
//
// It holds the lock on the game folder that the record names (Install.h) from
// before it reads the archives until its last write; another copy working on the
// game is refused with anotherCopyText before anything is touched. Only plain
// file names (platform/FileName.h) go from the record into a path. lastWrites,
// when given, runs after success under the same lock: the caller's removal of the
// set (removeBackupSet), so that no install can start on the game in between.
// planBudgetBytes: the budget above.
Result<> Uninstall(const Store& store, const std::string& backupDir, const progressFn& progress,
                   const std::function<void()>& lastWrites = {},
                   std::uint64_t planBudgetBytes = restorePlanBudgetBytes);
