// The install: confirms the game folder, verifies every target archive of the
// chosen variant, optionally keeps a backup set, and patches the archives in place
// from the payload store.
//
// Runs on the calling thread, the only one that calls progress or writes bytes
// into a file. It starts helper threads, which hash the archives, decode payloads,
// compress the backup and flush each patched archive while the next one is
// patched, and joins every one of them before it returns. At most one install or
// restore may run at a time (the callers see to that).
#pragma once

#include "base/Error.h"
#include "patch/BackupSet.h"
#include "patch/GameFolder.h"
#include "patch/Store.h"
#include "patch/Texts.h"
#include "platform/GameLock.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The progress callback: a complete status line (UTF-8) and a percent. Called
// synchronously between file operations; no call announces a failure.
using progressFn = std::function<void(std::string_view message, int percent)>;

// Patches the game whose executable is exePath with the variant that actorsOnly
// selects. backupDir empty: no new backup set; otherwise a set is asked for: the
// folder "ZELTO_backup" beside the game, which backupDir names (created with its
// parents). The set is always that folder, wherever the game is now; the
// record's "game_dir" is written as the game's folder and never read back. lastWrites, when given, runs after success
// while the game is still locked: the caller's own last writes into the game
// folder (the uninstaller copy); its failures are the caller's to report. It runs
// too, under the same lock, where every archive already holds the variant and the
// set beside the game is complete (the install then changes nothing else and
// still returns alreadyInstalledText), so that the caller may mend its own files;
// its argument tells which of the two it is. lastWritesBytes: what those writes need on the game's volume (bytes), which the
// pre-flight's free-space check counts with the rest. A backup set that already lies there (or,
// with backupDir empty, beside the game) is kept true as if a backup were asked.
// Returns the first error, whose text the caller shows unchanged (Texts.h):
//   damagedStoreText           the manifest (checked before it is parsed) or a
//                              payload of the variant differs from the build's digest,
//                              or the store lacks a payload that the manifest names
//   noPatchDataText            the manifest cannot be loaded
//   notGameFolderText          not a game folder
//   linkedSetText              the backup folder beside the game is a symbolic link
//                              or a junction (nothing is read or written through it)
//   damagedBackupText          two members of the set's record name one archive
//   nonUtf8GameDirText         a set is kept, but the game folder's name is not UTF-8
//   archiveMissingText         a target archive is missing
//   wrongVersionText           an archive of another size than the release
//   changedByAnotherModText    neither digest, and not our own patch stopped
//                              part-way (see below)
//   ourOtherInstallText        our own voice-over of another release or
//                              variant that the set names (Cause::ourVoiceOver:
//                              the replace, Replace.h, undoes it)
//   ourWithoutBackupText       the same where no set names it
//   damagedBackupText          (also) the set's record is longer than maxRecordBytes
//   alreadyInstalledText       every archive already patched
//   anotherCopyText            another copy works on this game
//   unreadableFileText         a file of the set is there but cannot be read now
//   noAccessText               an archive held against writing
//   readOnlyFileText           an archive is marked read-only
//   writingRefusedText         the system refuses writing there
//   noDiskSpaceText            too little free space for the changes
//   damagedPatchText           a payload that does not fit its archive
//   changedDuringInstallText   another program changed an archive after the pass read
//                              it: what its backup read is not what was verified (the
//                              archives before it are patched, and the set names them)
//   and the system's or the decoder's errors unchanged; an exception from below
//   becomes an ordinary error ("недостаточно памяти" for a failed allocation).
//
// Nothing on disk changes before every change can start: the game folder is
// locked against a second copy of the program, every payload of the variant is
// checked against the build's digest on a thread beside the verification pass
// (StoreCheck.h), before the survey reads one, the verification pass checks sizes
// and digests and that every file of the set it relies on can be read, the
// archives are opened for writing and stay open until each is patched (so a game
// started meanwhile cannot take one), and the free space is checked. The backup
// set follows the rules of BackupSet.h: a genuine orig_ file is never replaced by
// bytes that are not original, and an archive that is original now is backed up
// afresh. An archive that holds a variant while no original of it is provably on
// disk gets no orig_ file (an existing one stays as it is) and the record does not
// name it, so a restore names it for the game's integrity check. Before an archive's first byte changes, the backup folder
// (made with its parent synced), its orig_ file and the record "uninstall.json"
// naming it without a "sha" member are on stable storage; "sha" gets the entry's
// "sha_new" only in a record written after the archive is flushed, and every
// archive is flushed before success is returned (BackupSet.h tells the order). An archive that matches neither digest is our own stopped
// patch only when the payload's runs written over it give "sha_new" and, where a
// set is kept, the record names it so (or its orig_ proves its originals); such an
// archive is patched again. So an install stopped at any moment can be restored
// from the backup folder, or run again. From the first write to the last flush
// and lastWrites, the system is kept awake (platform/KeepAwake.h).
// Reading: the verification pass reads each device as ReadingPlan.h says (one
// stream at a time where it seeks). Where a set is kept, the pass keeps the
// runs' original bytes of as many runs archives as gatherBudgetBytes holds (in
// install order), so that their backups read nothing again, and compresses them
// as it reads (DeflateAhead.h), so that their backups only write; the backup of
// any other runs archive reads its runs in one ascending stream where the device
// seeks, as the parallel compressor's threads ask for them elsewhere. The bytes
// saved are the bytes verified, at every size: of the runs it does not keep the
// pass keeps each run's digest (RunDigests.h), and such a backup's own reading
// must give the same digests before its orig_ file is swapped in (without them,
// the archive must hash again as the pass found it); a whole-file archive read
// again for its backup must hash as the pass found it. So no byte is read twice
// for the proof.
//
// Memory: with the payload prefetch's budget and the mapped store, the bytes
// gathered, or their compressed streams, stay within the install's 600 MB at the
// full release's scale.
inline constexpr std::uint64_t gatherBudgetBytes = std::uint64_t{128} << 20;

// Why the caller's last writes run.
enum class LastWritesAfter {
    install,          // the install has just patched the game
    alreadyInstalled, // every archive held the variant already, and the set is complete
};

// The caller's own last writes into the game folder and what they need on its
// volume (bytes), as Install takes them.
struct LastWrites {
    std::function<void(LastWritesAfter after)> run;
    std::uint64_t bytes = 0;
};

Result<> Install(const Store& store, const std::string& exePath, const std::string& backupDir,
                 const progressFn& progress, const std::function<void(LastWritesAfter)>& lastWrites = {},
                 std::uint64_t lastWritesBytes = 0);
