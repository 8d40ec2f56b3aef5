// What a backup set can prove. The install and the restore make every decision
// about the player's originals through this unit, so the rules stand in one place:
//
// - A backup set is the backup folder beside the game holding a readable
//   "uninstall.json"; a folder without one is no set. A record's member names an
//   archive when it equals the manifest's name ignoring ASCII letter case (as
//   Windows file names do); two members naming one archive make the set damaged.
//
// - An orig_ file is genuine when it brings its archive back to the original:
//   * runs entry, "sha_orig" known: the archive as it is now, with the orig_ bytes
//     written at the runs that the record names, hashes to "sha_orig";
//   * runs entry, "sha_orig" empty: bytes prove nothing; it is trusted because
//     the record names it, since our install puts an orig_ on disk before the
//     record names it and before the archive changes (it must still decode and
//     cover its runs);
//   * whole-file entry, "sha_orig" known: the file hashes to it;
//   * whole-file entry, "sha_orig" empty: the record names it, it holds exactly
//     the archive's size and it is no variant's "sha_new". It then is the
//     original of the archive as our install found it; where that install
//     finished the entry (the record has its "sha"), an archive that now holds
//     other bytes that are no variant's (nor what it wrote) changed after it (a
//     game update of its size), and those bytes are its original from then on:
//     the install saves them afresh, the restore leaves them as they are.
//
// - An archive is original when it hashes to a known "sha_orig"; where that is
//   empty, any content that is no variant's "sha_new" counts as original.
//
// The install keeps a set true (genuine orig_ files are never replaced by bytes
// that are not original; an archive that is original now is backed up afresh),
// and the restore writes only what these rules call original.
//
// - What the set relies on is on stable storage first (platform/File.h), so that a
//   power cut at any moment leaves a set that is true: the backup folder (its
//   parent synced) before any archive's first byte changes; each orig_ file,
//   flushed and then renamed into place with its folder synced, before the record
//   names it; each record likewise before the archive it names changes; an
//   archive flushed before a record gives its "sha" and before the install says
//   OK; the restore's archives flushed, and the set's removal synced, before the
//   restore says OK. A flush or sync that fails is the operation's error; none is
//   tried again.
//
// How the saved bytes of a runs entry are read and checked against the archive
// is SavedRuns.h's; this unit says what they must prove.
//
// Thread-safe: no shared state. Every function reads files only, except
// removeBackupSet.
#pragma once

#include "base/Error.h"
#include "patch/Manifest.h"
#include "patch/Texts.h"
#include "patch/UninstallRecord.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* backupFolderName = "ZELTO_backup";

// The orig_ file of an entry inside the backup folder.
std::string origFileName(std::string_view entryName);

// A file of the set that is there but cannot be opened or read now (another
// program holds it, a permission, an I/O error) is not "missing" and not "not
// genuine": nothing is known of it, so the install stops before any change and
// the restore counts that archive as not restored. The error names the file:
// unreadableFile (Texts.h), for the file at path, from the system's error;
// Cause::held, or Cause::refused where the system refuses the access.
// Whether error is such an error rather than "not there" or "damaged".
bool isUnreadable(const Error& error);
inline constexpr const char* uninstallRecordName = "uninstall.json";

// Whether a and b name the same archive: equal but for ASCII letter case.
bool sameArchiveName(std::string_view a, std::string_view b);

// What the manifest knows of one archive, over every variant that names it.
struct ArchiveFacts {
    std::string name;                 // as the first variant naming it writes it
    bool whole = false;               // mode "full"
    std::int64_t size = 0;            // bytes
    std::string shaOrig;              // empty: the manifest cannot tell the original
    bool agreed = true;               // false: the variants give other sizes, modes or "sha_orig"
    std::vector<std::string> shaNews; // every variant's "sha_new"

    bool isShaNew(std::string_view digest) const;
    // Whether an archive with this digest is the original by the rules above.
    bool isOriginal(std::string_view digest) const;
};

// What one manifest entry alone says of its archive: its name, kind, size and
// digests, with its own "sha_new" as the only one.
ArchiveFacts entryFacts(const VpakInfo& entry);

// One ArchiveFacts per archive name of every variant, names matched ignoring
// case; ordered by their names with ASCII letters lowered.
std::vector<ArchiveFacts> archiveFacts(const Manifest& manifest);

// The facts for name, or nullptr when the manifest does not know it: a binary
// search of facts in archiveFacts' order.
const ArchiveFacts* findFacts(std::span<const ArchiveFacts> facts, std::string_view name);

// The record's member for one archive.
struct RecordEntry {
    enum class Kind { none, runs, whole };
    Kind kind = Kind::none;
    std::string key;                        // the name as the record writes it
    const std::vector<run>* runs = nullptr; // runs entries
    std::string origFile;                   // the orig_ file's name inside the folder
    bool hasSha = false;                    // the record has a "sha" member for it
    std::string sha;                        // that member's value: what the set's install wrote
};

// Finds the member of record that names archive. Error: damagedBackupText with
// archive when two members name it.
Result<RecordEntry> recordEntry(const uninstallData& record, std::string_view archive);

// Whether the set was written by an install of another release or variant than
// the one of entries: its record has a "sha" member that is not the "sha_new"
// of the entry naming the same archive, or that names an archive the entries do
// not. Such a set is what a replace undoes before it installs.
bool setOfAnotherInstall(const uninstallData& record, std::span<const VpakInfo> entries);

// No record that an install writes comes near this: one of 2 M runs, with
// ten-digit offsets, is under 100 MB. A longer "uninstall.json" is the set's
// damage: it is refused before any change and never read into memory.
inline constexpr std::int64_t maxRecordBytes = std::int64_t{256} << 20;

// The text of the record at path, read only when it holds at most maxRecordBytes.
// Errors: damagedBackupText naming path for a longer one; otherwise those of
// readRegularFile.
Result<std::vector<std::byte>> readRecordFile(const std::string& path);

// The set's record in folder: nothing when the folder holds no "uninstall.json"
// that is a regular file reading as a record (such a folder is no set; the orig_
// files in it are then only trusted where their bytes prove themselves). Errors:
// unreadableFileText when the file is there but cannot be read now;
// damagedBackupText naming it when it is longer than maxRecordBytes.
Result<std::optional<uninstallData>> readBackupSet(const std::string& folder);

// Whether the runs entry's orig_ file genuinely brings the archive at archivePath
// back to its original (rules above). A missing or damaged orig_ file is not
// genuine. Errors: unreadableFileText for an orig_ file that is there but cannot
// be read now; the system's errors of reading the archive.
Result<bool> runsBackupIsGenuine(const std::string& archivePath, const std::string& origPath,
                                 const std::vector<run>& runs, const ArchiveFacts& facts);

// Whether the whole-file orig_ at origPath is the original (rules above). No
// regular file there is not genuine. Error: unreadableFileText for one that is
// there but cannot be opened or read now.
Result<bool> wholeBackupIsGenuine(const std::string& origPath, const ArchiveFacts& facts);

// The set's own files in its folder, by name, "uninstall.json" aside: the orig_
// files that record names (a runs entry's "orig_<name>.bin"; a whole-file
// entry's stored name where it is a plain "orig_..." name), each with its
// temporary name (name + ".tmp"), the temporary orig_ file of every archive in
// facts, and the record's own temporary name. Nothing else in the folder is the
// set's: the player may keep other files there.
std::vector<std::string> setOwnFiles(const uninstallData& record, std::span<const ArchiveFacts> facts);

// What removeBackupSet left.
struct SetRemoval {
    bool setRemains = false;    // "uninstall.json" is still there, or its removal is not yet durable
    bool folderRemains = false; // the folder is still there
    std::optional<Error> error; // the first removal that failed; none: only other files kept the folder
};

// Removes the set in folder and nothing else: first ownFiles (setOwnFiles), then
// "uninstall.json", last of the set and only once every one of them is gone, so
// that a removal stopped or failed part-way leaves a set that a restore can
// finish; then the folder, only when it is empty. Every other file and folder
// stays where it is. Nothing is removed through a link: the folder is opened
// where it stands (HeldFolder.h) and every removal happens in it; a folder that
// is a link or a junction is left whole, with the refusal as the error. Durable
// in that order: the folder is synced after ownFiles go and before the record
// goes, and once more (the folder's parent where the folder went) before it
// returns, so that a power cut afterwards brings back no part of the set. A sync
// that fails is the removal's error, and the set then counts as remaining
// (setRemains): a power cut could still bring it back.
SetRemoval removeBackupSet(const std::string& folder, std::span<const std::string> ownFiles);
