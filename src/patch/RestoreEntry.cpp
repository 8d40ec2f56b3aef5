#include "patch/RestoreEntry.h"

#include "base/StampTime.h"
#include "base/Text.h"
#include "patch/GameFolder.h"
#include "patch/Payload.h"
#include "patch/Texts.h"
#include "platform/File.h"
#include "platform/FileName.h"
#include "platform/Path.h"

#include <algorithm>
#include <utility>

Outcome failed(std::string_view name, std::string reason, Failure::Kind kind)
{
    return Failure{std::string(name), std::move(reason), kind};
}

Outcome failedWith(std::string_view name, const Error& error)
{
    Failure::Kind kind = Failure::Kind::other;
    if (error.cause == Cause::missing || error.cause == Cause::damagedBackup)
        kind = Failure::Kind::lasting;
    else if (error.cause == Cause::held)
        kind = Failure::Kind::held;
    return failed(name, error.text, kind);
}

Result<bool> holdsVoiceOver(const Store& store, const Manifest& manifest, const std::string& path,
                            std::string_view name)
{
    std::optional<std::string> digest;
    const std::int64_t size = fileSize(path);
    for (const auto& [variant, entries] : manifest.Variants) {
        for (const VpakInfo& entry : entries) {
            if (!sameArchiveName(entry.Name, name))
                continue;
            if (!digest)
                digest = TRY(shaFile(path));
            if (*digest == entry.ShaNew)
                return true;
            if (entry.Kind == PayloadKind::wholeFile)
                continue;
            RunsPayload payload = TRY(readPatch(store, entry.Patch));
            File archive = TRY(File::openRead(path));
            std::span<const std::byte> replacement = payload.replacement();
            std::vector<std::byte> found;
            std::uint64_t used = 0;
            for (const run& r : payload.runs) {
                if (r.Len < 0 || used + static_cast<std::uint64_t>(r.Len) > replacement.size())
                    return fail(damagedPatch(entry.Patch));
                auto voiced = replacement.subspan(used, static_cast<std::size_t>(r.Len));
                used += static_cast<std::uint64_t>(r.Len);
                // A run that reaches past the archive's end cannot be in it.
                if (r.Len == 0 || r.Off < 0 || r.Off > size - r.Len)
                    continue;
                found.resize(voiced.size());
                TRY(archive.readAt(found, r.Off));
                if (std::ranges::equal(found, voiced))
                    return true;
            }
        }
    }
    return false;
}

std::unordered_map<std::string, int> membersByName(const uninstallData& record)
{
    std::unordered_map<std::string, int> count;
    for (const auto& member : record.Runs)
        ++count[asciiLowerCopy(member.first)];
    for (const auto& member : record.Full)
        ++count[asciiLowerCopy(member.first)];
    return count;
}

bool usableFolder(std::string_view folder)
{
    return folder.find('\0') == std::string_view::npos;
}

void RestoreContext::announce(std::string_view name)
{
    int percent = static_cast<int>((begun * 100) / total) + 5;
    progress(restoring(shortName(name)), percent);
    ++begun;
}

std::string_view RestoreContext::recordedSha(std::string_view name) const
{
    auto found = record.Sha.find(std::string(name));
    return found == record.Sha.end() ? std::string_view() : std::string_view(found->second);
}

bool alreadyOriginal(const std::string& path, const ArchiveFacts* facts, std::string_view recordedSha)
{
    // Of another size it is another release, whatever the manifest's digests
    // (an empty "sha_orig" would take any content but a variant's).
    if (!facts || !facts->agreed || fileSize(path) != facts->size)
        return false;
    auto digest = shaFile(path);
    if (!digest)
        return false;
    if (!recordedSha.empty() && *digest == recordedSha && (facts->shaOrig.empty() || *digest != facts->shaOrig))
        return false;
    return facts->isOriginal(*digest);
}

namespace {

// The record's member cannot be used: no path is made of it.
Outcome damaged(std::string_view name)
{
    return failed(name, damagedBackup(name).text, Failure::Kind::other);
}

Outcome noOriginalIn(std::string_view name)
{
    return failed(name, noOriginalInBackup(name));
}

Outcome noAccessTo(std::string_view name, const Error& error)
{
    return failed(name, writingRefused(name, error).text,
                  error.cause == Cause::held ? Failure::Kind::held : Failure::Kind::other);
}

// The entry's name may go into a path, and no other member names its archive
// (recordEntry's rule).
bool usableName(const RestoreContext& ctx, const std::string& name)
{
    if (!isPlainFileName(name) || !usableFolder(ctx.game))
        return false;
    auto counted = ctx.members.find(asciiLowerCopy(name));
    return counted != ctx.members.end() && counted->second == 1;
}

// The archive's size must be the release's before anything is written into it.
Outcome wrongSize(const std::string& path, const std::string& name, const ArchiveFacts* facts)
{
    std::int64_t size = fileSize(path);
    if (!facts || size == -1 || size == facts->size)
        return std::nullopt;
    return failed(name, wrongVersion(name, size, facts->size));
}

// The gates before the guard, the same for both kinds of entry.
Outcome refused(const RestoreContext& ctx, const std::string& name, const std::string& target,
                const ArchiveFacts* facts)
{
    if (!usableName(ctx, name))
        return damaged(name);
    if (facts && !facts->agreed)
        return noOriginalIn(name);
    return wrongSize(target, name, facts);
}

// The guard: what the set could not do needs no doing where the archive is
// original already.
Outcome unlessOriginal(const RestoreContext& ctx, const std::string& name, const std::string& target,
                       const ArchiveFacts* facts, Outcome outcome)
{
    if (outcome && alreadyOriginal(target, facts, ctx.recordedSha(name)))
        return std::nullopt;
    return outcome;
}

// The saved bytes of a whole-file entry. Only a regular file inside the backup
// folder counts: a link is not followed, and a device or a pipe could feed
// endless bytes or none at all.
Result<std::vector<std::byte>> readWholeBackup(const std::string& path, const std::string& name)
{
    auto saved = readRegularFile(path);
    if (!saved && entryKind(path) == EntryKind::other)
        return fail(damagedBackup(name));
    return saved;
}

// Swaps the whole-file entry's orig_ in when it is the original.
Outcome wholeFromSet(const RestoreContext& ctx, const std::string& name, const std::string& origName,
                     const std::string& target, const ArchiveFacts* facts)
{
    std::string origPath = joinPath(ctx.backupDir, origName);
    auto genuine = facts ? wholeBackupIsGenuine(origPath, *facts) : Result<bool>(true);
    if (!genuine)
        return failedWith(name, genuine.error());
    if (!*genuine) {
        if (entryKind(origPath) == EntryKind::none)
            return failed(name, noBackup(name));
        return noOriginalIn(name);
    }
    auto saved = readWholeBackup(origPath, name);
    if (!saved)
        return failedWith(name, saved.error());
    if (ctx.writes == Writes::none)
        return std::nullopt;
    // Swapped in whole and written through: a stop part-way leaves the archive as
    // it was, never cut short.
    if (auto written = replaceWholeFile(target, *saved); !written)
        return written.error().cause == Cause::readOnly
            ? noAccessTo(name, written.error())
            : failed(name, written.error().text,
                     written.error().cause == Cause::held ? Failure::Kind::held : Failure::Kind::other);
    (void)setFileTimes(target, stampTime);
    return std::nullopt;
}

RunsPlan failedPlan(Outcome outcome)
{
    return RunsPlan{std::move(outcome), false, {}};
}

// The plan from the set's saved bytes, before the guard.
RunsPlan runsFromSet(const RestoreContext& ctx, const std::string& name, const std::vector<run>& runs,
                     const std::string& target, const ArchiveFacts* facts, MemoryBudget& budget,
                     ReadingPlan::Turn* turn)
{
    // The archive must open for writing (a running game holds it against that).
    std::int64_t size = -1;
    {
        auto opened = File::openReadWrite(target);
        if (!opened)
            return failedPlan(noAccessTo(name, opened.error()));
        size = opened->size();
    }
    std::string origPath = joinPath(ctx.backupDir, "orig_" + name + ".bin");
    // Only the original goes in: the archive with the saved bytes written must
    // hash to "sha_orig" where the manifest knows it.
    if (!facts || facts->shaOrig.empty()) {
        auto saved = readSavedRuns(origPath, name, runs, size, &budget);
        if (!saved)
            return failedPlan(failedWith(name, saved.error()));
        return RunsPlan{std::nullopt, true, std::move(*saved)};
    }
    SavedRunsChecked checked;
    if (turn && ctx.reading && ctx.reading->judge(target, *turn) == Streams::one) {
        checked.saved = readSavedRuns(origPath, name, runs, size, &budget);
        if (checked.saved)
            checked.sha = shaWithRunsWritten(target, runs, checked.saved->bytes, true, turn);
    } else {
        checked = readSavedRunsHashed(target, origPath, name, runs, size, &budget);
    }
    if (!checked.saved)
        return failedPlan(failedWith(name, checked.saved.error()));
    if (!checked.sha)
        return failedPlan(failed(name, checked.sha.error().text, Failure::Kind::other));
    if (*checked.sha != facts->shaOrig)
        return failedPlan(noOriginalIn(name));
    return RunsPlan{std::nullopt, true, std::move(*checked.saved)};
}

Outcome writePlanned(const std::string& target, const std::string& name, const std::vector<run>& runs,
                     const RunsPlan& plan)
{
    auto opened = File::openReadWrite(target);
    if (!opened)
        return noAccessTo(name, opened.error());
    File file = std::move(*opened);
    std::size_t used = 0;
    for (const run& r : runs) {
        auto length = static_cast<std::size_t>(r.Len);
        auto bytes = std::span<const std::byte>(plan.saved.bytes).subspan(used, length);
        if (auto written = file.writeAt(bytes, r.Off); !written)
            return failed(name, written.error().text, Failure::Kind::other);
        used += length;
    }
    if (auto flushed = file.flush(); !flushed)
        return failed(name, flushed.error().text, Failure::Kind::other);
    (void)file.close();
    (void)setFileTimes(target, stampTime);
    return std::nullopt;
}

} // namespace

Outcome restoreWholeFile(RestoreContext& ctx, const std::string& name, const std::string& origName)
{
    ctx.announce(name);
    if (!isPlainFileName(origName))
        return damaged(name);
    const ArchiveFacts* facts = findFacts(ctx.facts, name);
    std::string target = joinPath(ctx.game, name);
    if (!usableName(ctx, name))
        return damaged(name);
    // Where the manifest tells the original, an archive that is original needs
    // nothing, not even a readable set. Where it cannot, the orig_ file decides
    // first (BackupSet.h), and the guard only after it.
    if (facts && facts->agreed && !facts->shaOrig.empty() && alreadyOriginal(target, facts))
        return std::nullopt;
    if (Outcome no = refused(ctx, name, target, facts))
        return no;
    return unlessOriginal(ctx, name, target, facts, wholeFromSet(ctx, name, origName, target, facts));
}

RunsPlan planRuns(const RestoreContext& ctx, const std::string& name, const std::vector<run>& runs,
                  MemoryBudget& budget, ReadingPlan::Turn* turn)
{
    const ArchiveFacts* facts = findFacts(ctx.facts, name);
    std::string target = joinPath(ctx.game, name);
    if (Outcome no = refused(ctx, name, target, facts))
        return failedPlan(std::move(no));
    RunsPlan plan = runsFromSet(ctx, name, runs, target, facts, budget, turn);
    if (plan.outcome)
        plan.outcome = unlessOriginal(ctx, name, target, facts, std::move(plan.outcome));
    return plan;
}

Outcome writeRuns(const RestoreContext& ctx, const std::string& name, const std::vector<run>& runs,
                  const RunsPlan& plan)
{
    std::string target = joinPath(ctx.game, name);
    return unlessOriginal(ctx, name, target, findFacts(ctx.facts, name), writePlanned(target, name, runs, plan));
}
