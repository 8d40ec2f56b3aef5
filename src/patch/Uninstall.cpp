#include "patch/Uninstall.h"

#include "base/Text.h"
#include "patch/BackupSet.h"
#include "patch/GameFolder.h"
#include "patch/Manifest.h"
#include "patch/ParallelHash.h"
#include "patch/PlanPipeline.h"
#include "patch/ReadingPlan.h"
#include "patch/RestoreEntry.h"
#include "patch/Texts.h"
#include "patch/UninstallRecord.h"
#include "patch/VoiceOverTrace.h"
#include "platform/Cores.h"
#include "platform/File.h"
#include "platform/FileName.h"
#include "platform/GameLock.h"
#include "platform/HeldFolder.h"
#include "platform/KeepAwake.h"
#include "platform/Path.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

struct RunsEntry {
    const std::string* name;
    const std::vector<run>* runs;
};

// Announces the entry, then writes its plan or tells why not.
void finishEntry(RestoreContext& ctx, const RunsEntry& entry, Result<RunsPlan> plan, std::vector<Failure>& failures)
{
    const std::string& name = *entry.name;
    ctx.announce(name);
    Outcome outcome = !plan                       ? failed(name, plan.error().text)
        : plan->write && ctx.writes == Writes::none ? std::nullopt
        : plan->write                               ? writeRuns(ctx, name, *entry.runs, *plan)
                                                    : std::move(plan->outcome);
    if (outcome)
        failures.push_back(std::move(*outcome));
}

// Runs entries: they are planned side by side on every core (decoding and hashing
// is what costs), but one at a time on a device that seeks (ReadingPlan.h), and
// each is written as soon as its plan is ready, while the others are still being
// planned; on a device that seeks, the next plan there reads only once this
// one's writes and flush have ended (PlanPipeline.h). The order among runs
// entries is free. Each entry's progress call comes just before its writing. The
// plans' saved bytes come from one budget, given back as each entry is written.
void restoreRunsEntries(RestoreContext& ctx, std::vector<Failure>& failures)
{
    std::vector<RunsEntry> entries;
    std::vector<PipelineEntry> pipeline;
    entries.reserve(ctx.record.Runs.size());
    pipeline.reserve(ctx.record.Runs.size());
    for (const auto& [name, runs] : ctx.record.Runs) {
        entries.push_back({&name, &runs});
        PipelineEntry& entry = pipeline.emplace_back();
        if (isPlainFileName(name) && usableFolder(ctx.game)) {
            entry.path = joinPath(ctx.game, name);
            entry.bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(fileSize(entry.path), 0));
        }
    }
    MemoryBudget budget(ctx.planBudgetBytes);
    ReadingPlan reading;
    ctx.reading = &reading;
    planAndWrite<RunsPlan>(
        pipeline, reading, budget,
        [&](std::size_t i, ReadingPlan::Turn* turn) {
            return catchAll([&]() -> Result<RunsPlan> {
                return planRuns(ctx, *entries[i].name, *entries[i].runs, budget, turn);
            });
        },
        [&](std::size_t i, Result<RunsPlan> plan) { finishEntry(ctx, entries[i], std::move(plan), failures); });
}

// The archives that the manifest names and the record does not: each that the game
// folder holds must be original too, or the game is not English again.
void checkUnrecorded(const RestoreContext& ctx, std::vector<Failure>& failures)
{
    if (!usableFolder(ctx.game))
        return;
    for (const ArchiveFacts& facts : ctx.facts) {
        auto recorded = recordEntry(ctx.record, facts.name);
        if (!recorded || recorded->kind != RecordEntry::Kind::none)
            continue;
        std::string path = joinPath(ctx.game, facts.name);
        if (fileExists(path) && !alreadyOriginal(path, &facts, recorded->sha))
            failures.push_back({facts.name, {}, Failure::Kind::lasting});
    }
}

// Every entry of the record, whole-file entries first, then the archives the
// record does not name; what was not brought back.
std::vector<Failure> restoreEntries(RestoreContext& ctx)
{
    std::vector<Failure> failures;
    for (const auto& [name, origName] : ctx.record.Full) {
        if (Outcome outcome = restoreWholeFile(ctx, name, origName))
            failures.push_back(std::move(*outcome));
    }
    restoreRunsEntries(ctx, failures);
    checkUnrecorded(ctx, failures);
    return failures;
}

// What the set saved of the archive's runs, for telling its voiced bytes.
SavedOriginals savedOriginalsOf(const RestoreContext& ctx, const std::string& name)
{
    auto entry = recordEntry(ctx.record, name);
    if (!entry || entry->kind != RecordEntry::Kind::runs || !isPlainFileName(entry->origFile))
        return {};
    return {*entry->runs, joinPath(ctx.backupDir, entry->origFile)};
}

// Whether the archive holds what the set's own install wrote there: our voice-over,
// though perhaps of another release than this installer's, whose payloads would
// not find it.
bool writtenBySet(const RestoreContext& ctx, const std::string& path, const std::string& name)
{
    std::string_view recorded = ctx.recordedSha(name);
    if (recorded.empty())
        return false;
    auto digest = shaFile(path);
    const ArchiveFacts* facts = findFacts(ctx.facts, name);
    return !digest || (*digest == recorded && !(facts && *digest == facts->shaOrig));
}

// The archives that the set cannot bring back and that hold none of the
// voice-over leave the failures for the report: nothing of ours is in them to
// undo. An archive with any other failure, or that cannot be read, stays failed.
// Error: the store's damage (VoiceOverPayloads::check) in a payload that the
// judgement reads.
Result<std::vector<std::string>> leaveReplacedAsTheyAre(const RestoreContext& ctx, const Store& store,
                                                        const Manifest& manifest, std::vector<Failure>& failures)
{
    // Each failed archive once: whether every failure of it is lasting. Only
    // those are looked at, in byte order of their names.
    std::unordered_map<std::string_view, bool> lastingByName;
    for (const Failure& f : failures) {
        bool& lasting = lastingByName.try_emplace(f.name, true).first->second;
        lasting = lasting && f.kind == Failure::Kind::lasting;
    }
    std::vector<std::string_view> lasting;
    for (const auto& [name, all] : lastingByName) {
        if (all)
            lasting.push_back(name);
    }
    std::ranges::sort(lasting);
    std::vector<std::string> left;
    for (std::string_view name : lasting) {
        // Only what the manifest knows can be told free of the voice-over.
        if (!findFacts(ctx.facts, name) || !isPlainFileName(name) || !usableFolder(ctx.game))
            continue;
        std::string path = joinPath(ctx.game, name);
        if (entryKind(path) != EntryKind::regular)
            continue;
        VoiceOverPayloads payloads = TRY(VoiceOverPayloads::check(store, manifest, std::string(name)));
        auto holds = holdsVoiceOver(payloads, path, savedOriginalsOf(ctx, std::string(name)));
        if (!holds || *holds || writtenBySet(ctx, path, std::string(name)))
            continue;
        ctx.progress(leftAsIs(name), 99);
        left.emplace_back(name);
    }
    if (!left.empty()) {
        std::unordered_set<std::string_view> gone(left.begin(), left.end());
        std::erase_if(failures, [&](const Failure& f) { return gone.contains(f.name); });
    }
    return left;
}

std::string join(const std::vector<std::string>& parts, std::string_view between)
{
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty())
            out += between;
        out += part;
    }
    return out;
}

bool allOfKind(const std::vector<Failure>& failures, Failure::Kind kind)
{
    return std::ranges::all_of(failures, [kind](const Failure& f) { return f.kind == kind; });
}

// The archives in byte order of their names, so the text does not depend on the
// order in which the entries happened to be finished. Where every one of them is
// only held by another program for now, or only marked read-only, the sentence
// leads with what helps; for the mark that is all there is to say.
Error notRestoredError(std::vector<Failure> failures)
{
    std::ranges::stable_sort(failures, {}, &Failure::name);
    std::vector<std::string> names;
    std::vector<std::string> reasons;
    std::unordered_set<std::string_view> given; // reasons already in the list
    for (const Failure& f : failures) {
        if (names.empty() || names.back() != f.name)
            names.push_back(f.name);
        if (!f.reason.empty() && given.insert(f.reason).second)
            reasons.push_back(f.reason);
    }
    if (allOfKind(failures, Failure::Kind::readOnly))
        return Error{notRestoredReadOnly(join(names, ", "))};
    std::string text = allOfKind(failures, Failure::Kind::held) ? notRestoredHeld(join(names, ", "))
                                                                 : notRestored(join(names, ", "));
    if (!reasons.empty())
        text += " (" + join(reasons, "; ") + ")";
    return Error{text};
}

// The game of the set: the folder that holds it, provided it holds the game, as
// its marker archive or its executable says. With the executable there and the
// marker gone, the marker is one more archive that the restore cannot bring back
// and names.
Result<std::string> gameOfSet(const std::string& backupDir)
{
    std::string game = joinPath(backupDir, "..");
    if (!usableFolder(game) ||
        (!fileExists(joinPath(game, markerArchive)) && !fileExists(joinPath(game, gameExeName))))
        return fail(setOutsideGame(backupDir));
    return game;
}

// The lock on the game. The record is read again under the lock, since another
// copy may have changed it meanwhile. A game folder that cannot be opened is left
// to the archives' own errors.
Result<std::optional<GameLock>> lockTheGame(const std::string& game, const std::string& backupDir,
                                            uninstallData& record)
{
    auto lock = lockGame(game);
    if (!lock && lock.error().cause == Cause::held)
        return std::unexpected(lock.error());
    if (!lock)
        return std::nullopt;
    record = TRY(readRestoreRecord(backupDir));
    return std::optional<GameLock>(std::move(*lock));
}

Result<RestoreReport> uninstall(const Store& store, const std::string& backupDir, const progressFn& progress,
                                const std::function<void(const RestoreReport&)>& lastWrites,
                                std::uint64_t planBudgetBytes)
{
    // A set behind a link lies in no game: nothing is read or removed through it.
    if (isLinkOrJunction(backupDir))
        return fail(linkedSet(backupDir));
    uninstallData record = TRY(readRestoreRecord(backupDir));
    std::string game = TRY(gameOfSet(backupDir));
    std::optional<GameLock> lock = TRY(lockTheGame(game, backupDir, record));
    return restoreLocked(store, {backupDir, record, game}, progress, lastWrites, planBudgetBytes);
}

} // namespace

Result<RestoreReport> restoreLocked(const Store& store, const LockedSet& set, const progressFn& progress,
                                    const std::function<void(const RestoreReport&)>& lastWrites,
                                    std::uint64_t planBudgetBytes)
{
    const std::string& backupDir = set.backupDir;
    const uninstallData& record = set.record;
    RestoreReport report;
    report.game = set.game;

    std::size_t total = record.Runs.size() + record.Full.size();
    if (total == 0)
        return fail(nothingToRestoreText);
    TRY(store.check(manifestFileName));
    auto manifest = loadManifest(store);
    if (!manifest)
        return fail(noPatchData(manifest.error().text));
    TRY(checkManifestPayloadsHeld(store, *manifest));
    std::vector<ArchiveFacts> facts = archiveFacts(*manifest);

    RestoreContext ctx{backupDir, report.game, record, facts, progress, total, planBudgetBytes};
    // The writes start with the entries: the system stays awake from there to
    // the set's removal.
    KeepAwake awake;
    std::vector<Failure> failures = restoreEntries(ctx);
    report.leftAsIs = TRY(leaveReplacedAsTheyAre(ctx, store, *manifest, failures));
    if (!failures.empty())
        return std::unexpected(notRestoredError(failures));
    report.setFiles = setOwnFiles(record, facts);
    if (lastWrites)
        lastWrites(report);
    progress(doneText, 100);
    return report;
}

Result<uninstallData> readRestoreRecord(const std::string& backupDir)
{
    std::string path = joinPath(backupDir, uninstallRecordName);
    auto text = readRecordFile(path);
    if (!text && isUnreadable(text.error()))
        return fail(unreadableFile(path, text.error()));
    if (!text && text.error().cause == Cause::damagedBackup)
        return std::unexpected(text.error());
    if (!text)
        return fail(noRestoreData(text.error().text), text.error().cause);
    return parseUninstallRecord(*text);
}

Result<std::vector<Shortfall>> restoreShortfalls(const Store& store, const std::string& backupDir,
                                                const uninstallData& record, const std::string& game)
{
    return catchAll([&]() -> Result<std::vector<Shortfall>> {
        TRY(store.check(manifestFileName));
        auto manifest = loadManifest(store);
        if (!manifest)
            return fail(noPatchData(manifest.error().text));
        TRY(checkManifestPayloadsHeld(store, *manifest));
        std::vector<ArchiveFacts> facts = archiveFacts(*manifest);
        progressFn silent = [](std::string_view, int) {};
        std::size_t total = std::max<std::size_t>(record.Runs.size() + record.Full.size(), 1);
        RestoreContext ctx{backupDir, game, record, facts, silent, total, restorePlanBudgetBytes};
        ctx.writes = Writes::none;
        std::vector<Failure> failures = restoreEntries(ctx);
        std::vector<std::string> left = TRY(leaveReplacedAsTheyAre(ctx, store, *manifest, failures));
        std::ranges::stable_sort(failures, {}, &Failure::name);
        std::vector<Shortfall> shortfalls;
        for (Failure& f : failures)
            shortfalls.push_back({std::move(f.name), std::move(f.reason), false});
        for (std::string& name : left) {
            std::string reason = leftAsIs(name);
            shortfalls.push_back({std::move(name), std::move(reason), true});
        }
        std::ranges::stable_sort(shortfalls, {}, &Shortfall::name);
        return shortfalls;
    });
}

Result<RestoreReport> Uninstall(const Store& store, const std::string& backupDir, const progressFn& progress,
                                const std::function<void(const RestoreReport&)>& lastWrites,
                                std::uint64_t planBudgetBytes)
{
    return catchAll([&] { return uninstall(store, backupDir, progress, lastWrites, planBudgetBytes); });
}
