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
#include "platform/Cores.h"
#include "platform/File.h"
#include "platform/FileName.h"
#include "platform/GameLock.h"
#include "platform/KeepAwake.h"
#include "platform/Path.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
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
// planned; the order among runs entries is free. Each entry's
// progress call comes just before its writing. The plans' saved bytes come from
// one budget, given back as each entry is written.
void restoreRunsEntries(RestoreContext& ctx, std::vector<Failure>& failures)
{
    std::vector<RunsEntry> entries;
    entries.reserve(ctx.record.Runs.size());
    for (const auto& [name, runs] : ctx.record.Runs)
        entries.push_back({&name, &runs});
    const std::size_t n = entries.size();
    if (n == 0)
        return;

    MemoryBudget budget(ctx.planBudgetBytes);
    ReadingPlan reading;
    ctx.reading = &reading;
    auto plan = [&](std::size_t i) {
        return catchAll([&]() -> Result<RunsPlan> {
            const std::string& name = *entries[i].name;
            // On a device that seeks, one entry's plan reads at a time; its turn
            // is taken before any of the budget, so no plan holds memory while it
            // waits for the device.
            std::optional<ReadingPlan::Turn> turn;
            if (isPlainFileName(name) && usableFolder(ctx.game))
                turn.emplace(reading.enter(joinPath(ctx.game, name)));
            return planRuns(ctx, name, *entries[i].runs, budget, turn ? &*turn : nullptr);
        });
    };
    PlanQueue<RunsPlan> queue(n);
    std::vector<Job<bool>> jobs;
    jobs.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& name = *entries[i].name;
        std::int64_t size = isPlainFileName(name) && usableFolder(ctx.game) ? fileSize(joinPath(ctx.game, name)) : 0;
        jobs.push_back({static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0)), [&, i]() -> Result<bool> {
                            queue.hand(i, plan(i));
                            return true;
                        }});
    }
    // Declared after everything that the planning uses, so that it is joined
    // before any of that goes.
    PlanningThread planning(budget);
    bool started = planning.start([&] {
        Result<> planned = catchAll([&]() -> Result<> {
            (void)runOnCores<bool>(jobs, usableCores());
            return {};
        });
        queue.end(planned ? std::nullopt : std::optional<Error>(planned.error()));
    });
    if (!started) {
        // No thread to spare: each entry is planned and written in turn.
        for (std::size_t i = 0; i < n; ++i)
            finishEntry(ctx, entries[i], plan(i), failures);
        return;
    }

    std::vector<bool> finished(n);
    for (std::size_t k = 0; k < n; ++k) {
        auto made = queue.take(k);
        if (!made)
            break;
        finished[made->first] = true;
        finishEntry(ctx, entries[made->first], std::move(made->second), failures);
    }
    // Entries whose plans never came: the planning itself failed.
    for (std::size_t i = 0; i < n; ++i) {
        if (!finished[i])
            finishEntry(ctx, entries[i], std::unexpected(queue.error()), failures);
    }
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
std::vector<std::string> leaveReplacedAsTheyAre(const RestoreContext& ctx, const Store& store,
                                                const Manifest& manifest, std::vector<Failure>& failures)
{
    std::vector<std::string> names;
    for (const Failure& f : failures) {
        if (std::ranges::find(names, f.name) == names.end())
            names.push_back(f.name);
    }
    std::ranges::sort(names);
    std::vector<std::string> left;
    for (const std::string& name : names) {
        bool lasting = std::ranges::all_of(failures, [&](const Failure& f) {
            return f.name != name || f.kind == Failure::Kind::lasting;
        });
        // Only what the manifest knows can be told free of the voice-over.
        if (!lasting || !findFacts(ctx.facts, name) || !isPlainFileName(name) || !usableFolder(ctx.game))
            continue;
        std::string path = joinPath(ctx.game, name);
        if (entryKind(path) != EntryKind::regular)
            continue;
        auto holds = holdsVoiceOver(store, manifest, path, name);
        if (!holds || *holds || writtenBySet(ctx, path, name))
            continue;
        ctx.progress(leftAsIs(name), 99);
        left.push_back(name);
        std::erase_if(failures, [&](const Failure& f) { return f.name == name; });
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

// The archives in byte order of their names, so the text does not depend on the
// order in which the entries happened to be finished. Where every one of them is
// only held by another program for now, the sentence leads with what helps.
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
    bool allHeld = std::ranges::all_of(failures, [](const Failure& f) { return f.kind == Failure::Kind::held; });
    std::string text = allHeld ? notRestoredHeld(join(names, ", ")) : notRestored(join(names, ", "));
    if (!reasons.empty())
        text += " (" + join(reasons, "; ") + ")";
    return Error{text};
}

Result<uninstallData> readRecord(const std::string& backupDir)
{
    std::string path = joinPath(backupDir, uninstallRecordName);
    auto text = readRecordFile(path);
    if (!text && isUnreadable(text.error()))
        return fail(unreadableFile(path, text.error()));
    if (!text && text.error().cause == Cause::damagedBackup)
        return std::unexpected(text.error());
    if (!text)
        return fail(noRestoreData(text.error().text));
    return parseUninstallRecord(*text);
}

// The game of the set: the folder that holds it, provided it holds the game.
Result<std::string> gameOfSet(const std::string& backupDir)
{
    std::string game = joinPath(backupDir, "..");
    if (!usableFolder(game) || !fileExists(joinPath(game, markerArchive)))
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
    record = TRY(readRecord(backupDir));
    return std::optional<GameLock>(std::move(*lock));
}

Result<RestoreReport> uninstall(const Store& store, const std::string& backupDir, const progressFn& progress,
                                const std::function<void(const RestoreReport&)>& lastWrites,
                                std::uint64_t planBudgetBytes)
{
    uninstallData record = TRY(readRecord(backupDir));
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
    std::vector<ArchiveFacts> facts = archiveFacts(*manifest);

    RestoreContext ctx{backupDir, report.game, record, facts, progress, total, planBudgetBytes};
    // The writes start with the entries: the system stays awake from there to
    // the set's removal.
    KeepAwake awake;
    std::vector<Failure> failures = restoreEntries(ctx);
    report.leftAsIs = leaveReplacedAsTheyAre(ctx, store, *manifest, failures);
    if (!failures.empty())
        return std::unexpected(notRestoredError(failures));
    report.setFiles = setOwnFiles(record, facts);
    if (lastWrites)
        lastWrites(report);
    progress(doneText, 100);
    return report;
}

Result<std::vector<Shortfall>> restoreShortfalls(const Store& store, const std::string& backupDir,
                                                const uninstallData& record, const std::string& game)
{
    return catchAll([&]() -> Result<std::vector<Shortfall>> {
        TRY(store.check(manifestFileName));
        auto manifest = loadManifest(store);
        if (!manifest)
            return fail(noPatchData(manifest.error().text));
        std::vector<ArchiveFacts> facts = archiveFacts(*manifest);
        progressFn silent = [](std::string_view, int) {};
        std::size_t total = std::max<std::size_t>(record.Runs.size() + record.Full.size(), 1);
        RestoreContext ctx{backupDir, game, record, facts, silent, total, restorePlanBudgetBytes};
        ctx.writes = Writes::none;
        std::vector<Failure> failures = restoreEntries(ctx);
        std::vector<std::string> left = leaveReplacedAsTheyAre(ctx, store, *manifest, failures);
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
