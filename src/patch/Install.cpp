#include "patch/Install.h"

#include "base/StampTime.h"
#include "base/Text.h"
#include "patch/BackupSet.h"
#include "patch/DeflateAhead.h"
#include "patch/FlushBehind.h"
#include "patch/InstallSeam.h"
#include "patch/InstallSurvey.h"
#include "patch/JsonWrite.h"
#include "patch/Manifest.h"
#include "patch/ParallelDeflate.h"
#include "patch/ParallelHash.h"
#include "patch/Payload.h"
#include "patch/PayloadFormat.h"
#include "patch/PayloadPrefetch.h"
#include "patch/PreFlight.h"
#include "patch/ReadingPlan.h"
#include "patch/RecordAhead.h"
#include "patch/RunDigests.h"
#include "patch/RunsGather.h"
#include "patch/Sha256.h"
#include "patch/StoreCheck.h"
#include "patch/UninstallRecord.h"
#include "platform/Cores.h"
#include "platform/File.h"
#include "platform/GameLock.h"
#include "platform/KeepAwake.h"
#include "platform/Path.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <ranges>
#include <vector>

namespace {

constexpr std::size_t runsPerProgressCall = 2000;

// The store names of the entries' payloads, each once.
std::vector<std::string> payloadNames(const std::vector<VpakInfo>& entries)
{
    std::vector<std::string> names;
    for (const VpakInfo& entry : entries) {
        std::string name = payloadStoreName(entry.Patch);
        if (std::ranges::find(names, name) == names.end())
            names.push_back(std::move(name));
    }
    return names;
}

#ifdef RUS_DISK_STOPS
namespace seam {
std::optional<std::uint64_t> gatherBudget;
std::function<void()> between;
} // namespace seam
#endif

std::uint64_t gatherBudget()
{
#ifdef RUS_DISK_STOPS
    return seam::gatherBudget.value_or(gatherBudgetBytes);
#else
    return gatherBudgetBytes;
#endif
}

// What the backup of a runs archive goes on, besides the archive itself.
struct RunsSource {
    const DeflateAhead::Stream* compressed = nullptr; // compressed while the pass read the runs
    RunsGather* gathered = nullptr;                   // what the pass kept of them
    std::string archivePath;
    std::string passDigest; // the archive's SHA-256 as the pass read it
    RunsReading reading = RunsReading::scattered;
};

// Whether a new reading of the runs read the bytes that the pass verified: the
// runs' digests that the pass kept where it kept them, otherwise the whole
// archive hashed again after the reading. Error: changedDuringInstallText.
Result<> sameAsVerified(RunDigests& reread, const RunsSource& source, const std::vector<run>& runs,
                        std::string_view name)
{
    std::optional<std::vector<RunDigests::Digest>> kept;
    if (source.gathered && source.gathered->runs() == runs)
        kept = source.gathered->digests();
    bool same = kept ? reread.finish() == kept : TRY(shaFile(source.archivePath)) == source.passDigest;
    if (!same)
        return fail(changedDuringInstall(name));
    return {};
}

// Writes the original bytes of every run, in list order, as one zlib stream
// into the orig_ file, which replaces the old one once it is on stable storage.
// The stream is the one compressed while the verification pass read these runs,
// where there is one; otherwise it is compressed here on every core, from the
// bytes the pass kept for these runs where it kept them (so a device that seeks
// is not read twice, and one that does not is spared a request per run), or
// from the archive, read in one ascending stream on a device that seeks. What is
// read from the archive here must be what the pass verified, or nothing is saved
// (sameAsVerified): another program may have changed it in between.
Result<> backupRuns(File& archive, const std::vector<run>& runs, const std::string& origPath, const VpakInfo& entry,
                    const RunsSource& source)
{
    ReplacingFile orig = TRY(ReplacingFile::create(origPath, 0644));
    auto sink = [&](std::span<const std::byte> piece) { return orig.file().write(piece); };
    if (source.compressed && source.compressed->runs == runs) {
        for (const RawBytes& piece : source.compressed->pieces)
            TRY(sink(piece));
    } else if (source.gathered && source.gathered->complete() && source.gathered->runs() == runs) {
        std::span<const std::byte> content = source.gathered->content();
        TRY(deflateParallel(
            content.size(),
            [&](std::span<std::byte> into, std::uint64_t at) -> Result<> {
                std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(at), into.size(), into.begin());
                return {};
            },
            sink, usableCores()));
    } else {
        RunDigests reread(runs);
        RunsDeflate how{source.reading, deflateBlockBytes,
                        [&](std::span<const std::byte> content) { reread.addContent(content); }};
        TRY(deflateRuns(archive, runs, sink, usableCores(), how));
        TRY(sameAsVerified(reread, source, runs, entry.Name));
    }
    return orig.commit();
}

// Sets up, where a set is kept, the gathering of the runs' original bytes from
// the verification pass, for as many runs archives as gatherBudgetBytes allows,
// in install order; of the others the pass keeps the runs' digests. An archive
// whose run records cannot be read ahead, or do not lie inside it, is simply not
// gathered: its payload's own check judges it.
std::vector<std::optional<RunsGather>> planGathers(const Store& store, const std::vector<VpakInfo>& entries)
{
    std::vector<std::optional<RunsGather>> gathers(entries.size());
    std::uint64_t left = gatherBudget();
    for (std::size_t j = 0; j < entries.size(); ++j) {
        const VpakInfo& entry = entries[j];
        if (entry.Kind == PayloadKind::wholeFile)
            continue;
        Result<std::vector<run>> runs = readRunRecords(store, entry.Patch);
        if (!runs)
            continue;
        std::uint64_t bytes = 0;
        bool inside = std::ranges::all_of(*runs, [&](const run& r) {
            bytes += static_cast<std::uint64_t>(std::max<std::int64_t>(r.Len, 0));
            return r.Off >= 0 && r.Len >= 0 && r.Off <= entry.Size && r.Len <= entry.Size - r.Off;
        });
        if (!inside)
            continue;
        gathers[j].emplace(std::move(*runs));
        // Beyond the budget the pass keeps only the runs' digests, against which
        // the backup proves its own reading.
        if (bytes > left)
            gathers[j]->digestsOnly();
        else
            left -= bytes;
    }
    return gathers;
}

struct PatchContext {
    const Survey& survey;
    const progressFn& progress;
    PayloadPrefetch& payloads;
    std::optional<RecordAhead>& ahead; // set while a backup set is kept
    FlushBehind& flushes;
    ReadingPlan& reading;
    std::vector<std::optional<RunsGather>>& gathers; // one slot per entry
    DeflateAhead* deflated;                          // null where nothing is compressed ahead
};

// Whether the record names the entry exactly as a fresh orig_ will be named, so
// that swapping the orig_ file in keeps the record true at every moment.
bool namedAsFresh(const RecordEntry& recorded, const VpakInfo& entry, const std::vector<run>* runs)
{
    if (recorded.key != entry.Name)
        return false;
    if (runs)
        return recorded.kind == RecordEntry::Kind::runs && *recorded.runs == *runs;
    return recorded.kind == RecordEntry::Kind::whole && recorded.origFile == origFileName(entry.Name);
}

// Makes sure the backup set holds the entry's original, then has the record name
// the entry without "sha": both are on disk before the archive's first byte
// changes. Where the archive holds a variant and no original is provably on disk
// (Backup::noOriginal), no orig_ file is touched and the record forgets the entry
// instead. Returns the record's name for the entry, or nothing when the record
// does not name it. archive is the open runs archive; runs is null for a
// whole-file entry.
Result<std::optional<std::string>> backUpAhead(const PatchContext& ctx, File* archive, const VpakInfo& entry,
                                               const Verified& verified, const std::vector<run>* runs,
                                               RunsSource source)
{
    RecordAhead& ahead = *ctx.ahead;
    uninstallData& record = ahead.record();
    if (verified.backup == Backup::noOriginal) {
        if (ahead.forget(entry.Name))
            TRY(ahead.write());
        return std::nullopt;
    }
    if (verified.backup == Backup::keepRecorded) {
        const std::string& key = verified.recorded.key;
        if (record.Sha.erase(key) > 0)
            TRY(ahead.write());
        return key;
    }
    std::string name = origFileName(entry.Name);
    if (verified.backup == Backup::fresh) {
        // A record must never name an orig_ file made for other runs or under
        // another name; where it does, it forgets the entry first.
        if (verified.recorded.kind != RecordEntry::Kind::none && !namedAsFresh(verified.recorded, entry, runs) &&
            ahead.forget(entry.Name))
            TRY(ahead.write());
        std::string origPath = joinPath(ctx.survey.setDir, name);
        std::string path = joinPath(ctx.survey.game, entry.Name);
        if (runs) {
            source.archivePath = path;
            source.passDigest = verified.digest;
            source.reading =
                ctx.reading.streamsFor(path) == Streams::one ? RunsReading::ascending : RunsReading::scattered;
            TRY(backupRuns(*archive, *runs, origPath, entry, source));
        } else {
            // Read again after the pass: saved only when it is what the pass verified.
            std::vector<std::byte> current = TRY(readWholeFile(path));
            Sha256 sha;
            sha.update(current);
            if (sha256Hex(sha.finish()) != verified.digest)
                return fail(changedDuringInstall(entry.Name));
            TRY(replaceWholeFile(origPath, current));
        }
    }
    ahead.forget(entry.Name);
    if (runs)
        record.Runs[entry.Name] = *runs;
    else
        record.Full[entry.Name] = name;
    TRY(ahead.write());
    return entry.Name;
}

// archive is the archive as the pre-flight opened it; it is closed just before
// the new content is swapped in, since a file open here cannot be replaced.
Result<> patchWholeFile(const PatchContext& ctx, const VpakInfo& entry, const Verified& verified, File archive)
{
    std::string path = joinPath(ctx.survey.game, entry.Name);
    std::optional<std::string> key = entry.Name;
    if (ctx.ahead)
        key = TRY(backUpAhead(ctx, nullptr, entry, verified, nullptr, {}));
    RawBytes content = TRY(ctx.payloads.nextFull());
    (void)archive.close();
    TRY(replaceWholeFile(path, content));
    (void)setFileTimes(path, stampTime);
    if (ctx.ahead && key)
        ctx.ahead->record().Sha[*key] = entry.ShaNew;
    return {};
}

// archive is the archive as the pre-flight opened it for writing, held since so
// that nothing could take it in between.
Result<> patchRuns(const PatchContext& ctx, const VpakInfo& entry, const Verified& verified, File archive,
                   int before, int n, std::size_t j)
{
    std::optional<DeflateAhead::Stream> compressed;
    if (ctx.deflated)
        compressed = TRY(ctx.deflated->take(j));
    std::optional<RunsGather>& gathered = ctx.gathers[j];
    std::string path = joinPath(ctx.survey.game, entry.Name);
    RunsPayload payload = TRY(ctx.payloads.nextRuns());
    TRY(checkRuns(payload, entry));

    std::optional<std::string> key = entry.Name;
    if (ctx.ahead)
        key = TRY(backUpAhead(ctx, &archive, entry, verified, &payload.runs,
                              {.compressed = compressed ? &*compressed : nullptr,
                               .gathered = gathered ? &*gathered : nullptr}));
    compressed.reset();
    gathered.reset();

    std::string shown = shortName(entry.Name);
    std::span<const std::byte> replacement = payload.replacement();
    const auto r = static_cast<std::int64_t>(payload.runs.size());
    std::size_t used = 0;
    for (std::int64_t k = 0; k < r; ++k) {
        const run& current = payload.runs[static_cast<std::size_t>(k)];
        auto length = static_cast<std::size_t>(current.Len);
        TRY(archive.writeAt(replacement.subspan(used, length), current.Off));
        used += length;
        if (k % runsPerProgressCall == 0) {
            int percent = before + static_cast<int>((k * 80) / r) / n + 5;
            ctx.progress(patchingPercent(shown, (k * 100) / r), percent);
        }
    }
    // The next payloads decode, and the next archive is patched, while this one
    // goes to disk.
    payload = RunsPayload();
    ctx.payloads.release();
    return ctx.flushes.hand(std::move(archive), path, key.value_or(std::string()), entry.ShaNew);
}

} // namespace

Result<> installOpened(const Store& store, OpenedGame& opened, const std::string& backupDir,
                       const progressFn& progress, const LastWrites& last)
{
    const Manifest& manifest = opened.manifest;
    Survey& survey = opened.survey;
    const std::function<void(LastWritesAfter)>& lastWrites = last.run;
    const std::uint64_t lastWritesBytes = last.bytes;
    // The record's "game_dir" is written afresh for the game where it is now.
    survey.keepSet = survey.set.has_value() || !backupDir.empty();
    // The record is UTF-8 text: a folder name that is not UTF-8 (possible on Linux)
    // would be written with U+FFFD in it, and a restore would look for a folder that
    // does not exist.
    if (survey.keepSet && !isValidUtf8(survey.game))
        return fail(nonUtf8GameDirText);
    progress(checkingFilesText, 3);

    const std::vector<VpakInfo>& entries = manifest.vpaks();
    survey.facts = archiveFacts(manifest);
    // Payloads decode on another core while the archives are hashed.
    PayloadPrefetch payloads(store, entries);
    // The payloads prove themselves against the build's digests beside the pass,
    // before the survey reads any of them and before the first change. The
    // gathers' run records are only a forecast, bounded by the budget and the
    // archives' sizes, and used only where the checked payload's runs agree.
    StoreCheckBeside storeCheck(store, payloadNames(entries));
    ReadingPlan reading;
    std::vector<std::optional<RunsGather>> gathers;
    if (survey.keepSet)
        gathers = planGathers(store, entries);
    gathers.resize(entries.size());
    // The gathered runs are compressed for their backups while the pass reads
    // them, on the cores it leaves idle; the streams wait in memory for the
    // backups, which write them after the pre-flight. An archive that the set
    // already names mostly needs no new backup (the install run again), so its
    // runs are only kept: compressing them would spend the cores for nothing.
    auto compressedAhead = [&](std::size_t j) {
        return gathers[j] && !gathers[j]->keepsDigests() && !(survey.set && survey.set->Runs.contains(entries[j].Name));
    };
    std::optional<DeflateAhead> deflated;
    const auto all = std::views::iota(std::size_t{0}, entries.size());
    if (std::ranges::any_of(all, compressedAhead)) {
        deflated.emplace(entries.size(), usableCores());
        if (deflated->start()) {
            for (std::size_t j : all)
                if (compressedAhead(j))
                    (void)deflated->attach(j, *gathers[j]);
        } else {
            deflated.reset();
        }
    }
    std::vector<Result<std::string>> digests = archiveDigests(survey.game, entries, reading, gathers);
    if (deflated)
        deflated->passEnded();
    TRY(storeCheck.result());
    for (std::size_t j = 0; j < entries.size(); ++j) {
        Result<std::string> digest =
            j < digests.size() ? std::move(digests[j]) : shaFile(joinPath(survey.game, entries[j].Name));
        survey.verified.push_back(TRY(verifyArchive(store, survey, entries[j], std::move(digest))));
    }

    bool allPatched = std::ranges::all_of(survey.verified, [](const Verified& v) { return v.state == Found::patched; });
    // A set whose record is not yet complete (an install stopped after its last
    // archive) is finished by going through the entries once more.
    if (allPatched && (!survey.set || recordComplete(*survey.set, entries, survey.verified))) {
        if (survey.set && lastWrites) {
            KeepAwake awake; // the caller's own writes, the uninstaller copy
            lastWrites(LastWritesAfter::alreadyInstalled);
        }
        return fail(alreadyInstalledText);
    }
    std::vector<File> archives = TRY(checkChangesCanStart(store, survey, entries, lastWritesBytes));
#ifdef RUS_DISK_STOPS
    if (seam::between)
        seam::between();
#endif

    // The writes start here: from the backup folder to the last flush and the
    // caller's last writes, the system stays awake. Declared before the flushes
    // behind, so that it is cleared only after they are joined.
    KeepAwake awake;
    std::optional<RecordAhead> ahead;
    if (survey.keepSet) {
        if (auto made = createDirectories(survey.setDir, 0755); !made)
            return std::unexpected(writingRefused(backupFolderName, made.error()));
        uninstallData record = survey.set ? *survey.set : uninstallData{};
        record.GameDir = survey.game;
        ahead.emplace(survey.setDir, std::move(record));
    }

    FlushBehind flushes(ahead);
    PatchContext ctx{survey, progress, payloads, ahead, flushes, reading, gathers, deflated ? &*deflated : nullptr};
    const int n = static_cast<int>(entries.size());
    for (int j = 0; j < n; ++j) {
        const VpakInfo& entry = entries[static_cast<std::size_t>(j)];
        const Verified& verified = survey.verified[static_cast<std::size_t>(j)];
        int before = (j * 90) / n;
        progress(patching(shortName(entry.Name)), before + 5);
        File archive = std::move(archives[static_cast<std::size_t>(j)]);
        if (entry.Kind == PayloadKind::wholeFile)
            TRY(patchWholeFile(ctx, entry, verified, std::move(archive)));
        else
            TRY(patchRuns(ctx, entry, verified, std::move(archive), before, n, static_cast<std::size_t>(j)));
    }

    TRY(flushes.wait());
    if (ahead)
        TRY(ahead->write());
    if (lastWrites)
        lastWrites(LastWritesAfter::install);
    progress(doneText, 100);
    return {};
}

#ifdef RUS_DISK_STOPS
void pretendGatherBudget(std::optional<std::uint64_t> bytes)
{
    seam::gatherBudget = bytes;
}

void betweenPassAndChanges(std::function<void()> between)
{
    seam::between = std::move(between);
}
#endif

Result<> Install(const Store& store, const std::string& exePath, const std::string& backupDir,
                 const progressFn& progress, const std::function<void(LastWritesAfter)>& lastWrites,
                 std::uint64_t lastWritesBytes)
{
    return catchAll([&]() -> Result<> {
        OpenedGame opened = TRY(openGame(store, exePath));
        return installOpened(store, opened, backupDir, progress, {lastWrites, lastWritesBytes});
    });
}
