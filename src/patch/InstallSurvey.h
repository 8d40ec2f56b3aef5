// The install's verification pass: what each archive of the chosen variant holds
// and, where a backup set is kept, what becomes of its orig_ file by the rules of
// BackupSet.h. Nothing here writes. Internal to the install, on its thread.
#pragma once

#include "base/Error.h"
#include "patch/BackupSet.h"
#include "patch/Install.h"
#include "patch/Manifest.h"
#include "patch/Payload.h"
#include "patch/ReadingPlan.h"
#include "patch/RunsGather.h"
#include "patch/Store.h"
#include "patch/UninstallRecord.h"
#include "platform/GameLock.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

// What the verification pass found an archive to hold.
enum class Found {
    original,    // the release as shipped (see BackupSet.h for an unknown "sha_orig")
    patched,     // the chosen variant's content already
    replaced,    // a whole-file archive holding another variant's content
    interrupted, // our own patch of the chosen variant, stopped part-way
};

// What the patch pass does with the entry's orig_ file when a backup set is kept.
enum class Backup {
    fresh,        // save the archive's bytes now, replacing any orig_ that is not genuine
    keepRecorded, // the record's member and its orig_ already hold the original: keep both
    adopt,        // an orig_ that the record does not name holds the original: name it
    noOriginal,   // the archive holds a variant and no original is provably on disk:
                  // no orig_ file is written or replaced, and the record forgets the
                  // entry (a restore then names the archive for the integrity check)
};

struct Verified {
    Found state = Found::original;
    Backup backup = Backup::fresh;
    RecordEntry recorded; // the set's member for the archive, if any
};

// Everything the verification pass knows of the game and of the backup set.
struct Survey {
    std::string game;
    std::string setDir;                 // where the backup set is or will be
    std::optional<uninstallData> set;   // the set's record, when a set lies there
    bool keepSet = false;               // a set exists or one is asked for
    std::vector<ArchiveFacts> facts;    // every variant's archives
    std::vector<Verified> verified;     // per entry of the chosen variant
};

// The start of every operation on the game of exePath: the manifest checked
// against the build's digest and read, the game folder confirmed and locked
// against a second copy of the program, and the set beside it read (the set is
// the one beside the game wherever the game has been moved or copied to; the
// record's "game_dir" is never read). Errors: the store's damage, noPatchData,
// those of gameDir, lockGame and readBackupSet.
struct OpenedGame {
    Manifest manifest;
    GameLock lock;
    Survey survey; // game, setDir and set filled in
};
Result<OpenedGame> openGame(const Store& store, const std::string& exePath);

// Install (Install.h) on a game that openGame opened, under the lock the caller
// holds through `opened`; the install's survey is filled in there.
Result<> installOpened(const Store& store, OpenedGame& opened, const std::string& backupDir,
                       const progressFn& progress, const LastWrites& last);

// The payload's runs must fit both its replacement bytes and its archive;
// checked before the archive is opened. Returns their total length in bytes.
Result<std::uint64_t> checkRuns(const RunsPayload& payload, const VpakInfo& entry);

// The archives' digests, hashed on every core before the entries are judged one
// by one in manifest order, read as `reading` plans (one stream at a time on a
// device that seeks). Hashing stops short of the first archive that is missing
// or of the wrong size, where the judging stops too. `gathers`, when not
// empty, holds one slot per entry; a gather there taps its archive's reading.
std::vector<Result<std::string>> archiveDigests(const std::string& game, const std::vector<VpakInfo>& entries,
                                                ReadingPlan& reading,
                                                std::span<std::optional<RunsGather>> gathers = {});

// Sorts one archive into its state and, where a set is kept, decides what becomes
// of its orig_ file; hashed is the archive's digest. Errors: the install's
// verification errors (Install.h).
Result<Verified> verifyArchive(const Store& store, const Survey& survey, const VpakInfo& entry,
                               Result<std::string> hashed);

// Whether the set's record is already what a complete install of these entries
// leaves: every entry named with its "sha_new", but for those whose original is
// nowhere (Backup::noOriginal), which it does not name.
bool recordComplete(const uninstallData& record, const std::vector<VpakInfo>& entries,
                    const std::vector<Verified>& verified);
