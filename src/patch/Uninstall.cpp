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
    Outcome outcome = !plan ? failed(name, plan.error().text)
        : plan->write       ? writeRuns(ctx, name, *entry.runs, *plan)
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
        if (fileExists(path) && !alreadyOriginal(path, &facts))
            failures.push_back({facts.name, {}});
    }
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
// order in which the entries happened to be finished.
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
    std::string text = notRestoredSentence(join(names, ", "));
    if (!reasons.empty())
        text += " (" + join(reasons, "; ") + ")";
    return Error{text};
}

Result<uninstallData> readRecord(const std::string& backupDir)
{
    auto text = readRegularFile(joinPath(backupDir, uninstallRecordName));
    if (!text)
        return fail(noRestoreData(text.error().text));
    return parseUninstallRecord(*text);
}

// The lock on the game that the record names. The record is read again under the
// lock, since another copy may have changed it meanwhile. A game folder that
// cannot be opened is left to the archives' own errors.
Result<std::optional<GameLock>> lockRecordedGame(const std::string& backupDir, uninstallData& record)
{
    if (!usableFolder(record.GameDir))
        return std::nullopt;
    auto lock = lockGame(record.GameDir);
    if (!lock && lock.error().cause == Cause::held)
        return std::unexpected(lock.error());
    if (!lock)
        return std::nullopt;
    record = TRY(readRecord(backupDir));
    return std::optional<GameLock>(std::move(*lock));
}

Result<> uninstall(const Store& store, const std::string& backupDir, const progressFn& progress,
                   const std::function<void()>& lastWrites, std::uint64_t planBudgetBytes)
{
    uninstallData record = TRY(readRecord(backupDir));
    std::optional<GameLock> lock = TRY(lockRecordedGame(backupDir, record));

    std::size_t total = record.Runs.size() + record.Full.size();
    if (total == 0)
        return fail(nothingToRestoreText);
    auto manifest = loadManifest(store);
    if (!manifest)
        return fail(noPatchData(manifest.error().text));
    std::vector<ArchiveFacts> facts = archiveFacts(*manifest);

    RestoreContext ctx{backupDir, record.GameDir, record, facts, progress, total, planBudgetBytes};
    std::vector<Failure> failures;
    for (const auto& [name, origName] : record.Full) {
        if (Outcome outcome = restoreWholeFile(ctx, name, origName))
            failures.push_back(std::move(*outcome));
    }
    restoreRunsEntries(ctx, failures);
    checkUnrecorded(ctx, failures);
    if (!failures.empty())
        return std::unexpected(notRestoredError(failures));
    if (lastWrites)
        lastWrites();
    progress(doneText, 100);
    return {};
}

} // namespace

Result<> Uninstall(const Store& store, const std::string& backupDir, const progressFn& progress,
                   const std::function<void()>& lastWrites, std::uint64_t planBudgetBytes)
{
    return catchAll([&] { return uninstall(store, backupDir, progress, lastWrites, planBudgetBytes); });
}
