#include "patch/Uninstall.h"

#include "base/StampTime.h"
#include "base/Text.h"
#include "patch/BackupSet.h"
#include "patch/Manifest.h"
#include "patch/ParallelHash.h"
#include "patch/UninstallRecord.h"
#include "platform/Cores.h"
#include "platform/File.h"
#include "platform/GameLock.h"
#include "platform/Path.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

// Why one archive could not be brought back; an archive without a reason is
// simply not original and the set has nothing that makes it so.
struct Failure {
    std::string name;
    std::string reason;
};

using Outcome = std::optional<Failure>; // nothing: the archive is original now

Outcome failed(std::string_view name, std::string reason = {})
{
    return Failure{std::string(name), std::move(reason)};
}

Outcome damaged(std::string_view name)
{
    return failed(name, fill("резервная копия %s повреждена", {name}));
}

Outcome noOriginalIn(std::string_view name)
{
    return failed(name, fill("в резервной копии нет оригинала %s", {name}));
}

Outcome noAccess(std::string_view name, const Error& error)
{
    return failed(name, writingRefused(name, error).text);
}

// A name as sameArchiveName compares it.
std::string foldedName(std::string_view name)
{
    std::string folded(name);
    for (char& c : folded)
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    return folded;
}

// How many "runs" and "full" members name each archive, by folded name: counted
// once, so that checking every entry costs no look over the whole record.
std::unordered_map<std::string, int> membersByName(const uninstallData& record)
{
    std::unordered_map<std::string, int> count;
    for (const auto& member : record.Runs)
        ++count[foldedName(member.first)];
    for (const auto& member : record.Full)
        ++count[foldedName(member.first)];
    return count;
}

struct RestoreContext {
    const std::string& backupDir;
    const uninstallData& record;
    std::span<const ArchiveFacts> facts;
    const progressFn& progress;
    std::size_t total;
    std::uint64_t planBudgetBytes;
    std::unordered_map<std::string, int> members = membersByName(record);
    std::size_t begun = 0;

    void announce(std::string_view name)
    {
        int percent = static_cast<int>((begun * 100) / total) + 5;
        progress(fill("Восстановление: %s", {shortName(name)}), percent);
        ++begun;
    }
};

// A NUL would cut the path short at the system call, so the file named would be
// another one.
bool usableFolder(std::string_view folder)
{
    return folder.find('\0') == std::string_view::npos;
}

// The entry's name may go into a path, and no other member names its archive
// (recordEntry's rule).
bool usableName(const RestoreContext& ctx, const std::string& name)
{
    if (!isPlainFileName(name) || !usableFolder(ctx.record.GameDir))
        return false;
    auto counted = ctx.members.find(foldedName(name));
    return counted != ctx.members.end() && counted->second == 1;
}

// Whether the archive at path is already the original, as the manifest tells it.
bool alreadyOriginal(const std::string& path, const ArchiveFacts* facts)
{
    if (!facts || !facts->agreed || !fileExists(path))
        return false;
    auto digest = shaFile(path);
    return digest && facts->isOriginal(*digest);
}

// The archive's size must be the release's before anything is written into it.
Outcome wrongSize(const std::string& path, const std::string& name, const ArchiveFacts* facts)
{
    std::int64_t size = fileSize(path);
    if (!facts || size == -1 || size == facts->size)
        return std::nullopt;
    return failed(name, fill("не та версия игры: %s весит %d, ожидалось %d",
                             {name, decimal(size), decimal(facts->size)}));
}

// The saved bytes of a whole-file entry. Only a regular file inside the backup
// folder counts: a link is not followed, and a device or a pipe could feed
// endless bytes or none at all.
Result<std::vector<std::byte>> readWholeBackup(const std::string& path, const std::string& name)
{
    auto saved = readRegularFile(path);
    if (!saved && entryKind(path) == EntryKind::other)
        return fail(fill("резервная копия %s повреждена", {name}));
    return saved;
}

Outcome restoreWholeFile(RestoreContext& ctx, const std::string& name, const std::string& origName)
{
    ctx.announce(name);
    if (!usableName(ctx, name) || !isPlainFileName(origName))
        return damaged(name);
    const ArchiveFacts* facts = findFacts(ctx.facts, name);
    if (facts && !facts->agreed)
        return noOriginalIn(name);
    std::string target = joinPath(ctx.record.GameDir, name);
    bool canTell = facts && !facts->shaOrig.empty();
    if (canTell && alreadyOriginal(target, facts))
        return std::nullopt;
    if (Outcome wrong = wrongSize(target, name, facts))
        return wrong;
    std::string origPath = joinPath(ctx.backupDir, origName);
    auto genuine = facts ? wholeBackupIsGenuine(origPath, *facts) : Result<bool>(true);
    if (!genuine)
        return failed(name, genuine.error().text);
    if (!*genuine) {
        // Where the manifest cannot tell the original, any content but a variant's
        // counts as one, and a missing or unusable orig_ has nothing to add.
        if (!canTell && alreadyOriginal(target, facts))
            return std::nullopt;
        if (entryKind(origPath) == EntryKind::none)
            return failed(name, fill("нет резервной копии %s", {name}));
        return noOriginalIn(name);
    }
    auto saved = readWholeBackup(origPath, name);
    if (!saved)
        return failed(name, saved.error().text);
    // Swapped in whole and written through: a stop part-way leaves the archive as
    // it was, never cut short.
    if (auto written = replaceWholeFile(target, *saved); !written)
        return written.error().cause == Cause::readOnly ? noAccess(name, written.error())
                                                        : failed(name, written.error().text);
    (void)setFileTimes(target, stampTime);
    return std::nullopt;
}

// What the checks before writing found for one runs entry: either the entry is
// settled (original already, or failed), or its saved bytes are the original and
// go in.
struct RunsPlan {
    Outcome outcome;   // a failure found before writing
    bool write = false;
    SavedBytes saved;  // the bytes to write, when write is set, and their share of the budget
};

RunsPlan failedPlan(Outcome outcome)
{
    return RunsPlan{std::move(outcome), false, {}};
}

// Reads and checks one runs entry without writing: its size, its saved bytes, and
// that the archive with them written is the original. Only reads files, so entries
// are planned side by side on every core.
RunsPlan planRuns(const RestoreContext& ctx, const std::string& name, const std::vector<run>& runs,
                  MemoryBudget& budget)
{
    if (!usableName(ctx, name))
        return failedPlan(damaged(name));
    const ArchiveFacts* facts = findFacts(ctx.facts, name);
    if (facts && !facts->agreed)
        return failedPlan(noOriginalIn(name));
    std::string target = joinPath(ctx.record.GameDir, name);
    if (Outcome wrong = wrongSize(target, name, facts))
        return failedPlan(std::move(wrong));
    // The archive must open for writing (a running game holds it against that);
    // one that is already original needs nothing, writable or not.
    std::int64_t size = -1;
    {
        auto opened = File::openReadWrite(target);
        if (!opened)
            return failedPlan(alreadyOriginal(target, facts) ? std::nullopt : noAccess(name, opened.error()));
        size = opened->size();
    }
    std::string origPath = joinPath(ctx.backupDir, "orig_" + name + ".bin");
    // Only the original goes in: the archive with the saved bytes written must
    // hash to "sha_orig" where the manifest knows it.
    if (!facts || facts->shaOrig.empty()) {
        auto saved = readSavedRuns(origPath, name, runs, size, &budget);
        if (!saved)
            return failedPlan(alreadyOriginal(target, facts) ? std::nullopt : failed(name, saved.error().text));
        return RunsPlan{std::nullopt, true, std::move(*saved)};
    }
    SavedRunsChecked checked = readSavedRunsHashed(target, origPath, name, runs, size, &budget);
    if (!checked.saved)
        return failedPlan(alreadyOriginal(target, facts) ? std::nullopt : failed(name, checked.saved.error().text));
    if (!checked.sha)
        return failedPlan(failed(name, checked.sha.error().text));
    if (*checked.sha != facts->shaOrig)
        return failedPlan(alreadyOriginal(target, facts) ? std::nullopt : noOriginalIn(name));
    return RunsPlan{std::nullopt, true, std::move(*checked.saved)};
}

// Writes a planned entry's saved bytes at its runs and flushes them.
Outcome writeRuns(const RestoreContext& ctx, const std::string& name, const std::vector<run>& runs,
                  const RunsPlan& plan)
{
    std::string target = joinPath(ctx.record.GameDir, name);
    auto opened = File::openReadWrite(target);
    if (!opened) {
        if (alreadyOriginal(target, findFacts(ctx.facts, name)))
            return std::nullopt;
        return noAccess(name, opened.error());
    }
    File file = std::move(*opened);
    std::size_t used = 0;
    for (const run& r : runs) {
        auto length = static_cast<std::size_t>(r.Len);
        auto bytes = std::span<const std::byte>(plan.saved.bytes).subspan(used, length);
        if (auto written = file.writeAt(bytes, r.Off); !written)
            return failed(name, written.error().text);
        used += length;
    }
    if (auto flushed = file.flush(); !flushed)
        return failed(name, flushed.error().text);
    (void)file.close();
    (void)setFileTimes(target, stampTime);
    return std::nullopt;
}

// The plans on their way from the planning threads to the writer: each as it is
// made, in the order they are made, and when no more will come.
class PlanQueue {
public:
    explicit PlanQueue(std::size_t entries)
        : plans_(entries)
    {
        made_.reserve(entries); // so that handing a plan over cannot fail
    }

    void hand(std::size_t i, Result<RunsPlan> plan)
    {
        {
            std::lock_guard lock(mutex_);
            plans_[i] = std::move(plan);
            made_.push_back(i);
        }
        changed_.notify_all();
    }

    // The planning is over, whether every plan came or not; error: why not.
    void end(std::optional<Error> error)
    {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
            error_ = std::move(error);
        }
        changed_.notify_all();
    }

    // The k-th plan made, with its entry, once it comes; nothing when the planning
    // ended without it.
    std::optional<std::pair<std::size_t, Result<RunsPlan>>> take(std::size_t k)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return made_.size() > k || ended_; });
        if (made_.size() <= k)
            return std::nullopt;
        std::size_t i = made_[k];
        std::optional<Result<RunsPlan>> plan = std::exchange(plans_[i], std::nullopt);
        return std::pair{i, std::move(*plan)};
    }

    // Why the planning ended short.
    Error error()
    {
        std::lock_guard lock(mutex_);
        return error_.value_or(Error{"недостаточно памяти"});
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<Result<RunsPlan>>> plans_; // by entry, until the writer takes them
    std::vector<std::size_t> made_;                      // entries in the order their plans came
    bool ended_ = false;
    std::optional<Error> error_;
};

// Owns the planning thread. Whichever way the writing ends, even by an
// exception, the budget is stopped first, so that no planner waits for memory
// that the writer would have given back, and then the thread is joined.
class PlanningThread {
public:
    explicit PlanningThread(MemoryBudget& budget)
        : budget_(budget)
    {
    }
    ~PlanningThread()
    {
        budget_.stop();
        if (thread_.joinable())
            thread_.join();
    }
    PlanningThread(const PlanningThread&) = delete;
    PlanningThread& operator=(const PlanningThread&) = delete;

    // Whether the thread started.
    template <class Body>
    bool start(Body body)
    {
        try {
            thread_ = std::thread(std::move(body));
            return true;
        } catch (...) {
            return false;
        }
    }

private:
    MemoryBudget& budget_;
    std::thread thread_;
};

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
// is what costs) and each is written as soon as its plan is ready, while the others
// are still being planned; the order among runs entries is free. Each entry's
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
    auto plan = [&](std::size_t i) {
        return catchAll([&]() -> Result<RunsPlan> { return planRuns(ctx, *entries[i].name, *entries[i].runs, budget); });
    };
    PlanQueue queue(n);
    std::vector<Job<bool>> jobs;
    jobs.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& name = *entries[i].name;
        std::int64_t size = isPlainFileName(name) && usableFolder(ctx.record.GameDir)
            ? fileSize(joinPath(ctx.record.GameDir, name))
            : 0;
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
    if (!usableFolder(ctx.record.GameDir))
        return;
    for (const ArchiveFacts& facts : ctx.facts) {
        auto recorded = recordEntry(ctx.record, facts.name);
        if (!recorded || recorded->kind != RecordEntry::Kind::none)
            continue;
        std::string path = joinPath(ctx.record.GameDir, facts.name);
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
Error notRestored(std::vector<Failure> failures)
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
    std::string text = fill("не удалось вернуть оригинал: %s — верните эти файлы проверкой целостности файлов игры",
                            {join(names, ", ")});
    if (!reasons.empty())
        text += " (" + join(reasons, "; ") + ")";
    return Error{text};
}

Result<uninstallData> readRecord(const std::string& backupDir)
{
    auto text = readRegularFile(joinPath(backupDir, uninstallRecordName));
    if (!text)
        return fail(fill("нет данных для восстановления: %v", {text.error().text}));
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
        return fail("нечего восстанавливать");
    TRY(store.check(manifestFileName));
    auto manifest = loadManifest(store);
    if (!manifest)
        return fail(fill("нет встроенных данных патча: %v", {manifest.error().text}));
    std::vector<ArchiveFacts> facts = archiveFacts(*manifest);

    RestoreContext ctx{backupDir, record, facts, progress, total, planBudgetBytes};
    std::vector<Failure> failures;
    for (const auto& [name, origName] : record.Full) {
        if (Outcome outcome = restoreWholeFile(ctx, name, origName))
            failures.push_back(std::move(*outcome));
    }
    restoreRunsEntries(ctx, failures);
    checkUnrecorded(ctx, failures);
    if (!failures.empty())
        return std::unexpected(notRestored(failures));
    if (lastWrites)
        lastWrites();
    progress("Готово", 100);
    return {};
}

bool isControl(std::string_view name, std::size_t i)
{
    auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F)
        return true;
    // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F in UTF-8.
    return c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(name[i + 1]) <= 0x9F;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
        if (x != b[i])
            return false;
    }
    return true;
}

// Windows opens a device, not a file, for these names in any folder, whatever the
// letter case and extension: "nul.vpak" is the null device.
bool isDeviceName(std::string_view name)
{
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.remove_suffix(1);
    static constexpr std::string_view fixed[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (std::string_view device : fixed) {
        if (equalsIgnoringAsciiCase(stem, device))
            return true;
    }
    if (stem.size() < 4 || !(equalsIgnoringAsciiCase(stem.substr(0, 3), "COM") ||
                             equalsIgnoringAsciiCase(stem.substr(0, 3), "LPT")))
        return false;
    std::string_view number = stem.substr(3);
    if (number.size() == 1)
        return number[0] >= '0' && number[0] <= '9';
    return number == "\u00b9" || number == "\u00b2" || number == "\u00b3"; // superscript one to three
}

} // namespace

bool isPlainFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // A colon names a drive or an alternate data stream; a separator, a folder.
    if (name.find_first_of("/\\:") != std::string_view::npos)
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (isControl(name, i))
            return false;
    }
    // Windows drops a trailing dot or blank, so such a name means another file.
    if (name.back() == '.' || name.back() == ' ')
        return false;
    return !isDeviceName(name);
}

Result<> Uninstall(const Store& store, const std::string& backupDir, const progressFn& progress,
                   const std::function<void()>& lastWrites, std::uint64_t planBudgetBytes)
{
    return catchAll([&] { return uninstall(store, backupDir, progress, lastWrites, planBudgetBytes); });
}
