/*
 * Works out what a backup folder can prove about an archive's original bytes, and removes its set
 * in an order that survives interruption. Manifest entries are merged into sorted facts that can
 * be searched by name, while the record is parsed and its member for one archive picked out. Facts
 * and member together feed the check for a runs entry or a whole file. The names gathered from
 * record and facts then tell the removal which files it may delete. No state is kept between
 * calls, but some results point into their arguments.
 */
#include "patch/BackupSet.h"

#include "base/Text.h"
#include "patch/ParallelHash.h"
#include "patch/SavedRuns.h"
#include "platform/File.h"
#include "platform/FileName.h"
#include "platform/HeldFolder.h"
#include "platform/Path.h"

#include <algorithm>
#include <compare>
#include <unordered_map>
#include <unordered_set>

bool isUnreadable(const Error& error)
{
    // A missing file and damaged content fall outside these two causes, so callers can treat those
    // as a plain "not genuine" and pass only these on as errors.
    return error.cause == Cause::held || error.cause == Cause::refused;
}

namespace {

std::unexpected<Error> damaged(std::string_view name)
{
    return fail(damagedBackup(name));
}

} // namespace

std::string origFileName(std::string_view entryName)
{
    return "orig_" + std::string(entryName) + ".bin";
}

bool sameArchiveName(std::string_view a, std::string_view b)
{
    return equalsIgnoringAsciiCase(a, b);
}

bool ArchiveFacts::isShaNew(std::string_view digest) const
{
    return std::ranges::find(shaNews, digest) != shaNews.end();
}

bool ArchiveFacts::isOriginal(std::string_view digest) const
{
    // The comparison is exact, letter case included. With an empty shaOrig and shaNews holding a
    // and b, digest c counts as original and a does not.
    return shaOrig.empty() ? !isShaNew(digest) : digest == shaOrig;
}

namespace {

// The order of archiveFacts: by the names with ASCII letters lowered, so that
// names equal but for case stand together and a search finds them.
std::strong_ordering compareIgnoringCase(std::string_view a, std::string_view b)
{
    // Must fold letters as sameArchiveName does: findFacts searches by this order and then
    // confirms the hit by that equality.
    return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return asciiLower(x) <=> asciiLower(y);
    });
}

bool beforeIgnoringCase(std::string_view a, std::string_view b)
{
    return compareIgnoringCase(a, b) < 0;
}

} // namespace

ArchiveFacts entryFacts(const VpakInfo& entry)
{
    // Filled by position, so the order of ArchiveFacts' members matters here; the lone true is
    // agreed, since a single entry has nothing to contradict it.
    return {entry.Name, entry.Kind == PayloadKind::wholeFile, entry.Size, entry.ShaOrig, true, {entry.ShaNew}};
}

std::vector<ArchiveFacts> archiveFacts(const Manifest& manifest)
{
    std::vector<ArchiveFacts> all;
    std::unordered_map<std::string, std::size_t> byName; // folded name -> index in all
    for (const auto& [variant, entries] : manifest.Variants) {
        for (const VpakInfo& entry : entries) {
            // Stores an index rather than a pointer, because all may reallocate as it grows. The
            // size is taken before the push, so it is the new element's own index.
            auto [known, added] = byName.try_emplace(asciiLowerCopy(entry.Name), all.size());
            if (added) {
                all.push_back(entryFacts(entry));
                continue;
            }
            ArchiveFacts& facts = all[known->second];
            // Each later entry is compared with the first one's values, which stay in place even
            // on a mismatch; once false, agreed stays false.
            facts.agreed = facts.agreed && facts.whole == (entry.Kind == PayloadKind::wholeFile) &&
                facts.size == entry.Size && facts.shaOrig == entry.ShaOrig;
            facts.shaNews.push_back(entry.ShaNew);
        }
    }
    // Sorting moves the elements, so the indexes in byName are no longer valid from here on.
    std::ranges::sort(all, beforeIgnoringCase, &ArchiveFacts::name);
    return all;
}

const ArchiveFacts* findFacts(std::span<const ArchiveFacts> facts, std::string_view name)
{
    // The search gives the first name not ordered before the wanted one, which may be a different
    // name or the end, hence the check that follows. The pointer returned is into the caller's
    // span.
    auto found = std::ranges::lower_bound(facts, name, beforeIgnoringCase, &ArchiveFacts::name);
    return found == facts.end() || !sameArchiveName(found->name, name) ? nullptr : &*found;
}

Result<RecordEntry> recordEntry(const uninstallData& record, std::string_view archive)
{
    RecordEntry entry;
    auto take = [&](RecordEntry::Kind kind, const std::string& key) -> Result<> {
        // One guard serves both loops, so a second match is refused whether it lies in the same
        // list or the other: "A" under Runs and "a" under Full is damage.
        if (entry.kind != RecordEntry::Kind::none)
            return damaged(archive);
        entry.kind = kind;
        entry.key = key;
        return {};
    };
    for (const auto& [key, runs] : record.Runs) {
        if (sameArchiveName(key, archive)) {
            TRY(take(RecordEntry::Kind::runs, key));
            // Points into record, which must outlive the returned entry.
            entry.runs = &runs;
            // Built from the record's own spelling of the name, which may differ in case from the
            // manifest's.
            entry.origFile = "orig_" + key + ".bin";
        }
    }
    for (const auto& [key, origFile] : record.Full) {
        if (sameArchiveName(key, archive)) {
            TRY(take(RecordEntry::Kind::whole, key));
            entry.origFile = origFile;
        }
    }
    // Looked up apart from the kind: an entry of kind none can still carry a sha.
    auto sha = std::ranges::find_if(record.Sha, [&](const auto& member) {
        return sameArchiveName(member.first, archive);
    });
    entry.hasSha = sha != record.Sha.end();
    if (entry.hasSha)
        entry.sha = sha->second;
    return entry;
}

bool setOfAnotherInstall(const uninstallData& record, std::span<const VpakInfo> entries)
{
    std::unordered_map<std::string, const VpakInfo*> byName;
    for (const VpakInfo& entry : entries)
        byName.emplace(asciiLowerCopy(entry.Name), &entry);
    // A record with no sha members gives false, as nothing in it contradicts the entries. One
    // member with a differing digest is enough for true.
    return std::ranges::any_of(record.Sha, [&](const auto& member) {
        auto entry = byName.find(asciiLowerCopy(member.first));
        return entry == byName.end() || entry->second->ShaNew != member.second;
    });
}

Result<std::optional<uninstallData>> readBackupSet(const std::string& folder)
{
    std::string path = joinPath(folder, uninstallRecordName);
    if (entryKind(path) != EntryKind::regular)
        return std::nullopt;
    auto text = readRecordFile(path);
    // The file can vanish between the kind check and the read; that too means no set.
    if (!text && text.error().cause == Cause::missing)
        return std::nullopt;
    // Too long is damage, already worded by readRecordFile, so it is passed on before the next
    // step would report it as unreadable.
    if (!text && fileSize(path) > maxRecordBytes)
        return std::unexpected(text.error());
    if (!text)
        return fail(unreadableFile(path, text.error()));
    auto record = parseUninstallRecord(*text);
    if (!record)
        return std::nullopt;
    return std::optional<uninstallData>(std::move(*record));
}

Result<bool> runsBackupIsGenuine(const std::string& archivePath, const std::string& origPath,
                                 const std::vector<run>& runs, const ArchiveFacts& facts)
{
    // Without a known digest there is nothing to hash against, so it is enough that the saved runs
    // can be read for an archive of this size.
    if (facts.shaOrig.empty()) {
        auto saved = readSavedRuns(origPath, facts.name, runs, fileSize(archivePath));
        if (!saved && isUnreadable(saved.error()))
            return std::unexpected(saved.error());
        return saved.has_value();
    }
    SavedRunsChecked checked = readSavedRunsHashed(archivePath, origPath, facts.name, runs, fileSize(archivePath));
    if (!checked.saved && isUnreadable(checked.saved.error()))
        return std::unexpected(checked.saved.error());
    // Tested before the digest is used, so a bad orig_ file gives false, while a digest that
    // failed is returned as an error.
    if (!checked.saved)
        return false;
    return TRY(std::move(checked.sha)) == facts.shaOrig;
}

Result<bool> wholeBackupIsGenuine(const std::string& origPath, const ArchiveFacts& facts)
{
    if (entryKind(origPath) != EntryKind::regular)
        return false;
    auto file = File::openRegular(origPath);
    if (!file && file.error().cause == Cause::missing)
        return false;
    if (!file)
        return fail(unreadableFile(origPath, file.error()));
    // Cheap test before hashing the whole file, and with an empty shaOrig the only one besides the
    // sha_new comparison.
    if (file->size() != facts.size)
        return false;
    auto digest = shaStream([&](std::span<std::byte> into) { return file->read(into); }, false);
    if (!digest)
        return fail(unreadableFile(origPath, digest.error()));
    return facts.isOriginal(*digest);
}

Result<std::vector<std::byte>> readRecordFile(const std::string& path)
{
    auto text = readRegularFile(path, maxRecordBytes);
    // Refused by its length, or grown past the bound while it was read.
    if (!text && fileSize(path) > maxRecordBytes)
        return fail(damagedBackup(path));
    return text;
}

std::vector<std::string> setOwnFiles(const uninstallData& record, std::span<const ArchiveFacts> facts)
{
    std::vector<std::string> own;
    std::unordered_set<std::string> named; // what own holds already
    auto add = [&](const std::string& name) {
        // Names come from the record, so one that is not a plain file name is dropped rather than
        // handed to the removal.
        if (!isPlainFileName(name) || !named.insert(name).second)
            return;
        own.push_back(name);
        own.push_back(name + ".tmp");
        named.insert(name + ".tmp");
    };
    for (const auto& [key, runs] : record.Runs)
        add(origFileName(key));
    for (const auto& [key, origFile] : record.Full) {
        // The prefix keeps the record from listing itself or an unrelated file for deletion.
        // "orig_" alone has 5 characters and is left out; "ORIG_a.bin" passes.
        if (origFile.size() > 5 && equalsIgnoringAsciiCase(origFile.substr(0, 5), "orig_"))
            add(origFile);
    }
    for (const ArchiveFacts& archive : facts) {
        // Covers a temporary file whose archive the record does not name; only the temporary name
        // is added, not the orig_ file itself.
        std::string temporary = origFileName(archive.name) + ".tmp";
        if (isPlainFileName(temporary) && named.insert(temporary).second)
            own.push_back(temporary);
    }
    // Needs no duplicate check, since every name added above starts with "orig_".
    own.push_back(std::string(uninstallRecordName) + ".tmp");
    return own;
}

SetRemoval removeBackupSet(const std::string& folder, std::span<const std::string> ownFiles)
{
    SetRemoval left;
    // Every removal happens in the folder opened here, never through a link.
    auto held = HeldFolder::open(folder);
    if (!held && held.error().cause == Cause::missing)
        return left;
    if (!held) {
        // Nothing is known of a folder that cannot be opened, so both it and the set are reported
        // as remaining.
        left.setRemains = true;
        left.folderRemains = true;
        left.error = held.error();
        return left;
    }
    // Keeps only the first error. The loop below still tries the remaining files after a failure,
    // but any error stops the record's removal.
    auto note = [&](const Result<>& done) {
        if (!done && !left.error)
            left.error = done.error();
    };
    for (const std::string& name : ownFiles)
        note(held->removeEntry(name));
    // The files the record names are gone for good before the record goes, so that
    // no power cut leaves them without it.
    if (!left.error)
        note(syncFolder(folder));
    if (!left.error)
        note(held->removeEntry(uninstallRecordName));
    if (!left.error)
        note(syncFolder(folder));
    // A record whose removal could not be made durable may come back after a
    // power cut: the set still counts as there.
    left.setRemains = held->entryKind(uninstallRecordName) != EntryKind::none || left.error.has_value();
    if (left.error) {
        left.folderRemains = true;
        return left;
    }
    // A result of false without an error means that the folder stayed, which is reported in
    // folderRemains alone.
    auto gone = held->removeSelf();
    if (!gone)
        left.error = gone.error();
    left.folderRemains = !gone || !*gone;
    if (gone && *gone) {
        // The folder's own removal is an entry in its parent, so the parent is synced. A failure
        // here leaves setRemains false, because the record's removal was synced earlier.
        if (auto synced = syncFolder(dirPart(cleanPath(folder))); !synced) {
            left.error = synced.error();
            left.folderRemains = true;
        }
    }
    return left;
}
