// One entry of a restore: what brings one archive back from the backup set, by
// the rules of BackupSet.h, and why not where nothing does. Internal to the
// restore (Uninstall.cpp).
//
// Every entry passes the same gates in the same order. First the refusals that
// no state of the archive lifts: a name that cannot go into a path or that two
// members share (the set is damaged), an archive on which the variants disagree,
// an archive of another size than the release. Then one guard over everything
// that the set was needed for: an archive that is original already needs nothing
// from the set, whatever stood in the way of bringing it back (a missing or
// damaged orig_ file, an archive held against writing, a failed write).
//
// restoreWholeFile and writeRuns write, on the restore's calling thread only;
// planRuns only reads files and may run on any thread, side by side with others.
#pragma once

#include "base/Error.h"
#include "patch/BackupSet.h"
#include "patch/Manifest.h"
#include "patch/Install.h"
#include "patch/ReadingPlan.h"
#include "patch/SavedRuns.h"
#include "patch/UninstallRecord.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Why one archive could not be brought back; an archive without a reason is
// simply not original and the set has nothing that makes it so.
struct Failure {
    // lasting: the set holds nothing that makes the archive original (no orig_,
    // a damaged or not genuine one, another size than the release), so running
    // the restore again cannot help; held: another program holds a file for now;
    // other: anything else (a damaged record, a refusal, a failed write).
    enum class Kind { lasting, held, other };

    std::string name;
    std::string reason;
    Kind kind = Kind::lasting;
};

using Outcome = std::optional<Failure>; // nothing: the archive is original now

Outcome failed(std::string_view name, std::string reason = {}, Failure::Kind kind = Failure::Kind::lasting);

// The failure of archive `name` for error: lasting where the orig_ file is
// missing or damaged, held where the system says another program holds the file,
// other otherwise.
Outcome failedWith(std::string_view name, const Error& error);

// Whether the archive at path holds any of the voice-over of any variant that
// the manifest has for `name`: a variant's whole content ("sha_new"), or, for a
// runs entry, any run of at least one byte holding that variant's bytes at its
// offsets. Reads the archive and the payloads; errors: the store's, the
// decoder's and the system's (a caller that cannot tell takes it as holding).
Result<bool> holdsVoiceOver(const Store& store, const Manifest& manifest, const std::string& path,
                            std::string_view name);

// How many "runs" and "full" members name each archive, by folded name: counted
// once, so that checking every entry costs no look over the whole record.
std::unordered_map<std::string, int> membersByName(const uninstallData& record);

// A NUL would cut the path short at the system call, so the file named would be
// another one.
bool usableFolder(std::string_view folder);

// Whether the restore writes, or only judges every entry as it would (the game
// check's question of what the set can bring back): an entry whose original
// would go in then counts as brought back, and nothing is written.
enum class Writes { yes, none };

struct RestoreContext {
    const std::string& backupDir;
    const std::string& game; // the folder that holds the archives
    const uninstallData& record;
    std::span<const ArchiveFacts> facts;
    const progressFn& progress;
    std::size_t total;
    std::uint64_t planBudgetBytes;
    std::unordered_map<std::string, int> members = membersByName(record);
    ReadingPlan* reading = nullptr; // how the archives' devices are read
    std::size_t begun = 0;
    Writes writes = Writes::yes;

    // The progress line of the next entry.
    void announce(std::string_view name);
    // The record's "sha" member for the entry `name` (as the record writes it), or empty.
    std::string_view recordedSha(std::string_view name) const;
};

// Whether the archive at path is already the original, as the manifest tells it:
// of the release's size, and original by its digest (BackupSet.h); false where
// the manifest does not know the archive or its variants disagree, and where it
// holds what the set's own install wrote there (recordedSha, the record's "sha"
// member) unless that is "sha_orig": with an empty "sha_orig" the voice-over of
// another release than this installer's would pass for the original.
bool alreadyOriginal(const std::string& path, const ArchiveFacts* facts, std::string_view recordedSha = {});

// Announces and restores one whole-file entry: origName's bytes swapped in whole
// when they are the original.
Outcome restoreWholeFile(RestoreContext& ctx, const std::string& name, const std::string& origName);

// What the checks before writing found for one runs entry: either the entry is
// settled (original already, or failed), or its saved bytes are the original and
// go in.
struct RunsPlan {
    Outcome outcome;   // a failure found before writing
    bool write = false;
    SavedBytes saved;  // the bytes to write, when write is set, and their share of the budget
};

// Reads and checks one runs entry without writing: its size, its saved bytes
// (their buffers from budget), and that the archive with them written is the
// original. With `turn` (the entry's stream on the archive's device, held for
// the whole plan) and a device read one stream at a time, the orig_ file is
// decoded first and the archive read after it, so that the two files' reads do
// not alternate on the device; otherwise side by side.
RunsPlan planRuns(const RestoreContext& ctx, const std::string& name, const std::vector<run>& runs,
                  MemoryBudget& budget, ReadingPlan::Turn* turn = nullptr);

// Writes a planned entry's saved bytes at its runs and flushes them.
Outcome writeRuns(const RestoreContext& ctx, const std::string& name, const std::vector<run>& runs,
                  const RunsPlan& plan);
