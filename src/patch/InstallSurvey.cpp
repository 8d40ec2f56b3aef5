#include "patch/InstallSurvey.h"

#include "base/Text.h"
#include "patch/GameFolder.h"
#include "patch/Install.h"
#include "patch/ParallelHash.h"
#include "patch/SavedRuns.h"
#include "patch/Texts.h"
#include "platform/Cores.h"
#include "platform/File.h"
#include "platform/Path.h"

namespace {

// The facts that decide about one entry of the chosen variant: its own size and
// digests, and every variant's "sha_new" for the archive.
ArchiveFacts factsOf(const VpakInfo& entry, std::span<const ArchiveFacts> all)
{
    ArchiveFacts facts = entryFacts(entry);
    if (const ArchiveFacts* known = findFacts(all, entry.Name))
        facts.shaNews = known->shaNews;
    return facts;
}

} // namespace

Result<OpenedGame> openGame(const Store& store, const std::string& exePath)
{
    TRY(store.check(manifestFileName));
    auto manifest = loadManifest(store);
    if (!manifest)
        return fail(noPatchData(manifest.error().text));
    std::string game = TRY(gameDir(exePath));
    GameLock lock = TRY(lockGame(game));
    Survey survey;
    survey.game = std::move(game);
    survey.setDir = joinPath(survey.game, backupFolderName);
    survey.set = TRY(readBackupSet(survey.setDir));
    return OpenedGame{std::move(*manifest), std::move(lock), std::move(survey)};
}

// The payload's runs must fit both its replacement bytes and its archive;
// checked before the archive is opened. Returns their total length in bytes.
Result<std::uint64_t> checkRuns(const RunsPayload& payload, const VpakInfo& entry)
{
    if (!runsFit(payload.runs, entry.Size))
        return fail(damagedPatch(entry.Patch));
    std::uint64_t total = 0;
    for (const run& r : payload.runs)
        total += static_cast<std::uint64_t>(r.Len);
    if (total > payload.replacement().size())
        return fail(damagedPatch(entry.Patch));
    return total;
}

namespace {

// Whether an archive that matches neither digest is our own patch of the chosen
// variant, stopped part-way. The runs written over it must give "sha_new" (the
// overlay test); where a set is kept, the set must also hold its originals: the
// record names it with the chosen variant's runs and no "sha" member, or names
// nothing for it while its orig_ file proves itself by "sha_orig".
Result<std::optional<Verified>> stoppedPatch(const Store& store, const Survey& survey, const std::string& path,
                                             const VpakInfo& entry, const ArchiveFacts& facts,
                                             const RecordEntry& recorded)
{
    RunsPayload payload = TRY(readPatch(store, entry.Patch));
    TRY(checkRuns(payload, entry));
    if (TRY(shaWithRunsWritten(path, payload.runs, payload.replacement())) != entry.ShaNew)
        return std::nullopt;
    Verified ours{Found::interrupted, Backup::keepRecorded, recorded};
    if (!survey.keepSet)
        return ours;
    std::string origPath = joinPath(survey.setDir, origFileName(entry.Name));
    if (recorded.kind == RecordEntry::Kind::runs) {
        if (*recorded.runs != payload.runs || recorded.hasSha)
            return std::nullopt;
        origPath = joinPath(survey.setDir, recorded.origFile);
    } else if (recorded.kind == RecordEntry::Kind::whole || facts.shaOrig.empty()) {
        return std::nullopt;
    } else {
        ours.backup = Backup::adopt;
    }
    if (!TRY(runsBackupIsGenuine(path, origPath, payload.runs, facts)))
        return std::nullopt;
    return ours;
}

// For an archive that is not original, whether the set already holds its
// original: in the member that the record has for it, or in an orig_ file that the
// record does not name but whose bytes prove it against "sha_orig". Where it does
// not, the archive's own bytes are no original either, so nothing is saved.
Result<Backup> backupOfChanged(const Store& store, const Survey& survey, const std::string& path,
                               const VpakInfo& entry, const ArchiveFacts& facts, const RecordEntry& recorded)
{
    switch (recorded.kind) {
    case RecordEntry::Kind::whole:
        return TRY(wholeBackupIsGenuine(joinPath(survey.setDir, recorded.origFile), facts)) ? Backup::keepRecorded
                                                                                             : Backup::noOriginal;
    case RecordEntry::Kind::runs:
        return TRY(runsBackupIsGenuine(path, joinPath(survey.setDir, recorded.origFile), *recorded.runs, facts))
            ? Backup::keepRecorded
            : Backup::noOriginal;
    case RecordEntry::Kind::none:
        break;
    }
    if (facts.shaOrig.empty())
        return Backup::noOriginal;
    std::string origPath = joinPath(survey.setDir, origFileName(entry.Name));
    if (facts.whole)
        return TRY(wholeBackupIsGenuine(origPath, facts)) ? Backup::adopt : Backup::noOriginal;
    RunsPayload payload = TRY(readPatch(store, entry.Patch));
    TRY(checkRuns(payload, entry));
    return TRY(runsBackupIsGenuine(path, origPath, payload.runs, facts)) ? Backup::adopt : Backup::noOriginal;
}

// Whether the record's "sha" member says that the archive holds what the set's
// own install wrote there: our voice-over, whichever release or variant. The
// original never counts as such, even where that install left the archive as it was.
bool recordedAsOurs(const RecordEntry& recorded, const std::string& digest, const ArchiveFacts& facts)
{
    return recorded.hasSha && recorded.sha == digest && !(!facts.shaOrig.empty() && digest == facts.shaOrig);
}

// Our own voice-over of another release or variant: the replace undoes it where
// the set names the archive; where nothing does, only the game's integrity check.
std::unexpected<Error> ourVoiceOver(const VpakInfo& entry, const RecordEntry& recorded)
{
    if (recorded.kind != RecordEntry::Kind::none)
        return fail(ourOtherInstall(entry.Name));
    return fail(ourWithoutBackup(entry.Name));
}

// Every file of the set that this entry's decisions may read or replace must be
// readable now when it is there: what cannot be read is unknown, not absent, and
// the install stops before any change rather than guess.
Result<> setFilesReadable(const Survey& survey, const VpakInfo& entry, const RecordEntry& recorded)
{
    for (const std::string& name : {origFileName(entry.Name), recorded.origFile}) {
        if (name.empty())
            continue;
        std::string origPath = joinPath(survey.setDir, name);
        if (entryKind(origPath) != EntryKind::regular)
            continue;
        auto opened = File::openRegular(origPath);
        if (!opened && opened.error().cause != Cause::missing)
            return fail(unreadableFile(origPath, opened.error()));
    }
    return {};
}

} // namespace

// The archives' digests, hashed on every core before the entries are judged one
// by one in manifest order. Hashing stops short of the first archive that is
// missing or of the wrong size, where the judging stops too.
std::vector<Result<std::string>> archiveDigests(const std::string& game, const std::vector<VpakInfo>& entries,
                                                ReadingPlan& reading, std::span<std::optional<RunsGather>> gathers)
{
    std::vector<std::string> paths;
    std::vector<BlockTap> taps;
    for (std::size_t j = 0; j < entries.size(); ++j) {
        std::string path = joinPath(game, entries[j].Name);
        if (fileSize(path) != entries[j].Size)
            break;
        paths.push_back(std::move(path));
        RunsGather* gather = j < gathers.size() && gathers[j] ? &*gathers[j] : nullptr;
        taps.push_back(gather ? BlockTap([gather](std::span<const std::byte> block, std::uint64_t at) {
            gather->take(block, at);
        })
                              : BlockTap());
    }
    return shaFiles(paths, usableCores(), &reading, taps);
}

// Sorts one archive into its state and, where a set is kept, decides what becomes
// of its orig_ file. Nothing is written.
Result<Verified> verifyArchive(const Store& store, const Survey& survey, const VpakInfo& entry,
                               Result<std::string> hashed)
{
    std::string path = joinPath(survey.game, entry.Name);
    std::int64_t size = fileSize(path);
    if (size == -1)
        return fail(archiveMissing(entry.Name));
    if (size != entry.Size)
        return fail(wrongVersion(entry.Name, size, entry.Size));
    // An archive that the game (or a scanner past its short waits) holds even
    // against reading gets the same advice as one held against writing.
    if (!hashed && (hashed.error().cause == Cause::held || hashed.error().cause == Cause::refused))
        return std::unexpected(writingRefused(entry.Name, hashed.error()));
    std::string digest = TRY(std::move(hashed));
    ArchiveFacts facts = factsOf(entry, survey.facts);
    RecordEntry recorded;
    if (survey.set)
        recorded = TRY(recordEntry(*survey.set, entry.Name));
    if (survey.keepSet)
        TRY(setFilesReadable(survey, entry, recorded));

    Verified verified{Found::original, Backup::fresh, recorded};
    if (digest == entry.ShaNew) {
        verified.state = Found::patched;
    } else if (recordedAsOurs(recorded, digest, facts)) {
        // Before the original's test: where "sha_orig" is empty, another release's
        // voice-over would pass for the original, and its orig_ would be replaced.
        return ourVoiceOver(entry, recorded);
    } else if (facts.isOriginal(digest)) {
        // A whole-file archive whose original the manifest cannot tell: the orig_
        // that the record names is the original, whatever the archive holds now.
        if (survey.keepSet && facts.whole && facts.shaOrig.empty() && recorded.kind == RecordEntry::Kind::whole &&
            TRY(wholeBackupIsGenuine(joinPath(survey.setDir, recorded.origFile), facts)))
            verified.backup = Backup::keepRecorded;
        // A runs archive whose original the manifest cannot tell may be our own
        // patch stopped part-way; the record says so when it names the archive with
        // these runs and without "sha", and its orig_ then holds the originals.
        if (survey.keepSet && !facts.whole && facts.shaOrig.empty() && recorded.kind == RecordEntry::Kind::runs &&
            !recorded.hasSha) {
            RunsPayload payload = TRY(readPatch(store, entry.Patch));
            if (*recorded.runs == payload.runs &&
                TRY(runsBackupIsGenuine(path, joinPath(survey.setDir, recorded.origFile), payload.runs, facts)))
                verified.backup = Backup::keepRecorded;
        }
        return verified;
    } else if (facts.whole && facts.shaOrig.empty()) {
        verified.state = Found::replaced; // another variant's whole content
    } else if (facts.whole) {
        return facts.isShaNew(digest) ? ourVoiceOver(entry, recorded) : fail(changedByAnotherMod(entry.Name));
    } else {
        auto ours = TRY(stoppedPatch(store, survey, path, entry, facts, recorded));
        // Our own other variant is no other mod's.
        if (!ours && facts.isShaNew(digest))
            return ourVoiceOver(entry, recorded);
        if (!ours)
            return fail(changedByAnotherMod(entry.Name));
        return *ours;
    }
    // An entry that the variant leaves as it was (its "sha_new" is "sha_orig") holds
    // the original when patched: its own bytes are the backup.
    if (survey.keepSet && !facts.isOriginal(digest))
        verified.backup = TRY(backupOfChanged(store, survey, path, entry, facts, recorded));
    return verified;
}

// Whether the set's record is already what a complete install of these entries
// leaves: every entry named with its "sha_new", but for those whose original is
// nowhere, which it does not name.
bool recordComplete(const uninstallData& record, const std::vector<VpakInfo>& entries,
                    const std::vector<Verified>& verified)
{
    for (std::size_t j = 0; j < entries.size(); ++j) {
        auto recorded = recordEntry(record, entries[j].Name);
        if (!recorded)
            return false;
        bool unnamed = recorded->kind == RecordEntry::Kind::none;
        if (j < verified.size() && verified[j].backup == Backup::noOriginal) {
            if (!unnamed)
                return false;
            continue;
        }
        if (unnamed)
            return false;
        auto sha = record.Sha.find(recorded->key);
        if (sha == record.Sha.end() || sha->second != entries[j].ShaNew)
            return false;
    }
    return true;
}
