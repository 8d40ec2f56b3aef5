#include "patch/Install.h"

#include "base/StampTime.h"
#include "base/Text.h"
#include "patch/BackupSet.h"
#include "patch/JsonWrite.h"
#include "patch/Manifest.h"
#include "patch/ParallelDeflate.h"
#include "patch/ParallelHash.h"
#include "patch/Payload.h"
#include "patch/PayloadPrefetch.h"
#include "patch/Sha256.h"
#include "patch/UninstallRecord.h"
#include "patch/Zlib.h"
#include "platform/Cores.h"
#include "platform/File.h"
#include "platform/Path.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t runsPerProgressCall = 2000;
constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20;

// What the verification pass found an archive to hold.
enum class Found {
    original,    // the release as shipped (see BackupSet.h for an unknown "sha_orig")
    patched,     // the chosen variant's content already
    replaced,    // a whole-file archive holding another variant's content
    interrupted, // our own patch of the chosen variant, stopped part-way
};

// What the patch pass does with the entry's orig_ file when a backup set is kept.
enum class Backup {
    fresh,        // save the archive's bytes now, replacing any orig_ that is not genuine
    keepRecorded, // the record's member and its orig_ already hold the original: keep both
    adopt,        // an orig_ that the record does not name holds the original: name it
};

struct Verified {
    Found state = Found::original;
    Backup backup = Backup::fresh;
    RecordEntry recorded; // the set's member for the archive, if any
};

std::unexpected<Error> changedByAnotherMod(const VpakInfo& entry)
{
    return fail(fill("файл %s изменён другим модом — сначала верните оригинал", {entry.Name}));
}

// The facts that decide about one entry of the chosen variant: its own size and
// digests, and every variant's "sha_new" for the archive.
ArchiveFacts factsOf(const VpakInfo& entry, std::span<const ArchiveFacts> all)
{
    ArchiveFacts facts{entry.Name, entry.Mode == "full", entry.Size, entry.ShaOrig, true, {entry.ShaNew}};
    if (const ArchiveFacts* known = findFacts(all, entry.Name))
        facts.shaNews = known->shaNews;
    return facts;
}

// The payload's runs must fit both its replacement bytes and its archive;
// checked before the archive is opened. Returns their total length in bytes.
Result<std::uint64_t> checkRuns(const RunsPayload& payload, const VpakInfo& entry)
{
    std::uint64_t total = 0;
    for (const run& r : payload.runs) {
        bool inside = r.Off >= 0 && r.Len >= 0 && r.Off <= entry.Size && r.Len <= entry.Size - r.Off;
        total += static_cast<std::uint64_t>(r.Len);
        if (!inside || total > payload.replacement().size())
            return fail(fill("патч %s повреждён", {entry.Patch}));
    }
    return total;
}

// The bytes of replacement data that a runs payload's header announces, which is
// what its runs back up; 0 when the header cannot be read (decoding it fails later).
std::uint64_t announcedRunBytes(const Store& store, const VpakInfo& entry)
{
    auto stored = store.read("patchdata/" + entry.Patch);
    return stored && stored->size() >= 8 ? le32(stored->data() + 4) : 0;
}

// The most that zlib's deflate can make of `bytes` bytes, with room for the sync
// marks between the blocks of the parallel compressor.
std::uint64_t deflatedBound(std::uint64_t bytes)
{
    return bytes + (bytes >> 12) + (bytes >> 14) + (bytes >> 25) + 13 + 6 * (bytes / deflateBlockBytes + 1);
}

// Everything the verification pass knows of the game and of the backup set.
struct Survey {
    std::string game;
    std::string setDir;                 // where the backup set is or will be
    std::optional<uninstallData> set;   // the set's record, when a set lies there
    bool keepSet = false;               // a set exists or one is asked for
    std::vector<ArchiveFacts> facts;    // every variant's archives
    std::vector<Verified> verified;     // per entry of the chosen variant
};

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
// record does not name but whose bytes prove it against "sha_orig".
Result<Backup> backupOfChanged(const Store& store, const Survey& survey, const std::string& path,
                               const VpakInfo& entry, const ArchiveFacts& facts, const RecordEntry& recorded)
{
    switch (recorded.kind) {
    case RecordEntry::Kind::whole:
        return wholeBackupIsGenuine(joinPath(survey.setDir, recorded.origFile), facts) ? Backup::keepRecorded
                                                                                        : Backup::fresh;
    case RecordEntry::Kind::runs:
        return TRY(runsBackupIsGenuine(path, joinPath(survey.setDir, recorded.origFile), *recorded.runs, facts))
            ? Backup::keepRecorded
            : Backup::fresh;
    case RecordEntry::Kind::none:
        break;
    }
    if (facts.shaOrig.empty())
        return Backup::fresh;
    std::string origPath = joinPath(survey.setDir, origFileName(entry.Name));
    if (facts.whole)
        return wholeBackupIsGenuine(origPath, facts) ? Backup::adopt : Backup::fresh;
    RunsPayload payload = TRY(readPatch(store, entry.Patch));
    TRY(checkRuns(payload, entry));
    return TRY(runsBackupIsGenuine(path, origPath, payload.runs, facts)) ? Backup::adopt : Backup::fresh;
}

// The archives' digests, hashed on every core before the entries are judged one
// by one in manifest order. Hashing stops short of the first archive that is
// missing or of the wrong size, where the judging stops too.
std::vector<Result<std::string>> archiveDigests(const std::string& game, const std::vector<VpakInfo>& entries)
{
    std::vector<std::string> paths;
    for (const VpakInfo& entry : entries) {
        std::string path = joinPath(game, entry.Name);
        if (fileSize(path) != entry.Size)
            break;
        paths.push_back(std::move(path));
    }
    return shaFiles(paths, usableCores());
}

// Sorts one archive into its state and, where a set is kept, decides what becomes
// of its orig_ file. Nothing is written.
Result<Verified> verifyArchive(const Store& store, const Survey& survey, const VpakInfo& entry,
                               Result<std::string> hashed)
{
    std::string path = joinPath(survey.game, entry.Name);
    std::int64_t size = fileSize(path);
    if (size == -1)
        return fail(fill("не найден %s", {entry.Name}));
    if (size != entry.Size)
        return fail(fill("не та версия игры: %s весит %d, ожидалось %d",
                         {entry.Name, decimal(size), decimal(entry.Size)}));
    std::string digest = TRY(std::move(hashed));
    ArchiveFacts facts = factsOf(entry, survey.facts);
    RecordEntry recorded;
    if (survey.set)
        recorded = TRY(recordEntry(*survey.set, entry.Name));

    Verified verified{Found::original, Backup::fresh, recorded};
    if (digest == entry.ShaNew) {
        verified.state = Found::patched;
    } else if (facts.isOriginal(digest)) {
        // A whole-file archive whose original the manifest cannot tell: the orig_
        // that the record names is the original, whatever the archive holds now.
        if (survey.keepSet && facts.whole && facts.shaOrig.empty() && recorded.kind == RecordEntry::Kind::whole &&
            wholeBackupIsGenuine(joinPath(survey.setDir, recorded.origFile), facts))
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
        return changedByAnotherMod(entry);
    } else {
        auto ours = TRY(stoppedPatch(store, survey, path, entry, facts, recorded));
        if (!ours)
            return changedByAnotherMod(entry);
        return *ours;
    }
    if (survey.keepSet)
        verified.backup = TRY(backupOfChanged(store, survey, path, entry, facts, recorded));
    return verified;
}

// Whether the set's record is already what a complete install of these entries
// leaves: every entry named, with its "sha_new".
bool recordComplete(const uninstallData& record, const std::vector<VpakInfo>& entries)
{
    for (const VpakInfo& entry : entries) {
        auto recorded = recordEntry(record, entry.Name);
        if (!recorded || recorded->kind == RecordEntry::Kind::none)
            return false;
        auto sha = record.Sha.find(recorded->key);
        if (sha == record.Sha.end() || sha->second != entry.ShaNew)
            return false;
    }
    return true;
}

// Every change must be able to start before the first one does: each archive
// opens for writing (a running game holds them against it), a whole-file archive's
// swap can make its temporary file, and the volume has room for the orig_ files
// and the swaps. Nothing on disk changes, but for the temporary file made and
// removed again.
Result<> checkChangesCanStart(const Store& store, const Survey& survey, const std::vector<VpakInfo>& entries)
{
    std::uint64_t need = mebibyte;
    for (std::size_t j = 0; j < entries.size(); ++j) {
        const VpakInfo& entry = entries[j];
        std::string path = joinPath(survey.game, entry.Name);
        auto opened = File::openReadWrite(path);
        if (!opened)
            return fail(fill("нет доступа к %s (закройте игру): %v", {entry.Name, opened.error().text}));
        (void)opened->close();
        const auto size = static_cast<std::uint64_t>(entry.Size);
        bool freshBackup = survey.keepSet && survey.verified[j].backup == Backup::fresh;
        if (entry.Mode == "full") {
            auto swap = ReplacingFile::create(path);
            if (!swap)
                return fail(fill("нет доступа к %s (закройте игру): %v", {entry.Name, swap.error().text}));
            need += size + (freshBackup ? size : 0);
        } else if (freshBackup) {
            need += deflatedBound(announcedRunBytes(store, entry));
        }
    }
    // A volume that cannot tell its free space is left to the writes themselves.
    auto free = freeDiskBytes(survey.game);
    if (!free)
        return {};
    std::uint64_t needMiB = (need + mebibyte - 1) / mebibyte;
    std::uint64_t freeMiB = *free / mebibyte;
    if (needMiB > freeMiB)
        return fail(fill("недостаточно места на диске: нужно %d МБ, свободно %d МБ",
                         {decimal(static_cast<std::int64_t>(needMiB)), decimal(static_cast<std::int64_t>(freeMiB))}));
    return {};
}

// Compresses the original bytes of every run, in list order, into one zlib stream
// on every core, that replaces the orig_ file once it is on stable storage. The
// compressing threads read the runs straight from the archive.
Result<> backupRuns(File& archive, const std::vector<run>& runs, const std::string& origPath)
{
    ReplacingFile orig = TRY(ReplacingFile::create(origPath, 0644));
    TRY(deflateRuns(archive, runs, [&](std::span<const std::byte> piece) { return orig.file().write(piece); },
                    usableCores()));
    return orig.commit();
}

// The record on disk while the install runs: the earlier record with this
// install's entries replaced as they are reached. An entry's orig_ file is on
// stable storage before the record names it; the record written just before an
// archive changes has no "sha" member for it, and its "sha_new" comes only in a
// record written after the archive is flushed. Each write replaces the file in
// one step, so a stop leaves the old record or the new one.
class RecordAhead {
public:
    RecordAhead(std::string folder, uninstallData record)
        : folder_(std::move(folder))
        , record_(std::move(record))
    {
    }

    uninstallData& record() { return record_; }

    // Drops every member that names the archive; whether there was one.
    bool forget(std::string_view archive)
    {
        auto names = [&](const auto& member) { return sameArchiveName(member.first, archive); };
        return std::erase_if(record_.Runs, names) + std::erase_if(record_.Full, names) +
            std::erase_if(record_.Sha, names) > 0;
    }

    Result<> write() const
    {
        std::string text = writeUninstallRecord(record_);
        return replaceWholeFile(joinPath(folder_, uninstallRecordName), std::as_bytes(std::span(text)));
    }

private:
    std::string folder_;
    uninstallData record_;
};

// Puts each patched runs archive on stable storage on a thread of its own while
// the calling thread goes on with the next archive: a flush waits for the disk,
// not for a core. One archive at a time is in flight. Only once its flush is done
// does the record learn the archive's "sha_new" (written with the next record).
class FlushBehind {
public:
    explicit FlushBehind(std::optional<RecordAhead>& ahead)
        : ahead_(ahead)
    {
    }
    ~FlushBehind() { (void)wait(); }
    FlushBehind(const FlushBehind&) = delete;
    FlushBehind& operator=(const FlushBehind&) = delete;

    // Waits for the archive handed over before (its error comes back, and this
    // one is not taken), then flushes, closes and stamps this one behind the
    // caller's back; `key` is the record's name for it.
    Result<> hand(File archive, std::string path, std::string key, std::string shaNew)
    {
        TRY(wait());
        flight_ = std::make_unique<Flight>(std::move(archive), std::move(path), std::move(key), std::move(shaNew));
#ifdef RUS_DISK_STOPS
        // The tests that stop at the k-th disk change need every change in one
        // fixed order: there the flush runs here, and only the record's lag stays.
        flight_->land();
#else
        try {
            thread_ = std::thread([flight = flight_.get()] { flight->land(); });
        } catch (...) {
            flight_->land(); // no thread to spare: flush it here and now
        }
#endif
        return {};
    }

    // Waits for the archive in flight, if any; its flush or close error.
    Result<> wait()
    {
        if (thread_.joinable())
            thread_.join();
        if (!flight_)
            return {};
        std::unique_ptr<Flight> landed = std::move(flight_);
        TRY(std::move(landed->result));
        if (ahead_)
            ahead_->record().Sha[landed->key] = landed->shaNew;
        return {};
    }

private:
    struct Flight {
        Flight(File a, std::string p, std::string k, std::string s)
            : archive(std::move(a))
            , path(std::move(p))
            , key(std::move(k))
            , shaNew(std::move(s))
        {
        }
        File archive;
        std::string path;
        std::string key;
        std::string shaNew;
        Result<> result;

        void land()
        {
            result = catchAll([&]() -> Result<> {
                TRY(archive.flush());
                TRY(archive.close());
                (void)setFileTimes(path, stampTime);
                return {};
            });
        }
    };

    std::optional<RecordAhead>& ahead_;
    std::unique_ptr<Flight> flight_;
    std::thread thread_;
};

struct PatchContext {
    const Survey& survey;
    const progressFn& progress;
    PayloadPrefetch& payloads;
    std::optional<RecordAhead>& ahead; // set while a backup set is kept
    FlushBehind& flushes;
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

// Makes sure the backup set holds the entry's original (or, for an archive whose
// original is nowhere, its bytes as they are), then has the record name the entry
// without "sha": both are on disk before the archive's first byte changes. Returns
// the record's name for the entry. archive is the open runs archive; runs is null
// for a whole-file entry.
Result<std::string> backUpAhead(const PatchContext& ctx, File* archive, const VpakInfo& entry,
                                const Verified& verified, const std::vector<run>* runs)
{
    RecordAhead& ahead = *ctx.ahead;
    uninstallData& record = ahead.record();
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
        if (runs) {
            TRY(backupRuns(*archive, *runs, origPath));
        } else {
            std::vector<std::byte> current = TRY(readWholeFile(joinPath(ctx.survey.game, entry.Name)));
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

Result<> patchWholeFile(const PatchContext& ctx, const VpakInfo& entry, const Verified& verified)
{
    std::string path = joinPath(ctx.survey.game, entry.Name);
    std::string key = entry.Name;
    if (ctx.ahead)
        key = TRY(backUpAhead(ctx, nullptr, entry, verified, nullptr));
    RawBytes content = TRY(ctx.payloads.nextFull());
    TRY(replaceWholeFile(path, content));
    (void)setFileTimes(path, stampTime);
    if (ctx.ahead)
        ctx.ahead->record().Sha[key] = entry.ShaNew;
    return {};
}

Result<> patchRuns(const PatchContext& ctx, const VpakInfo& entry, const Verified& verified, int before, int n)
{
    std::string path = joinPath(ctx.survey.game, entry.Name);
    RunsPayload payload = TRY(ctx.payloads.nextRuns());
    TRY(checkRuns(payload, entry));

    auto opened = File::openReadWrite(path);
    if (!opened)
        return fail(fill("нет доступа к %s (закройте игру): %v", {entry.Name, opened.error().text}));
    File archive = std::move(*opened);

    std::string key = entry.Name;
    if (ctx.ahead)
        key = TRY(backUpAhead(ctx, &archive, entry, verified, &payload.runs));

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
            ctx.progress(fill("Русификация: %s  %d%%", {shown, decimal((k * 100) / r)}), percent);
        }
    }
    // The next payloads decode, and the next archive is patched, while this one
    // goes to disk.
    payload = RunsPayload();
    ctx.payloads.release();
    return ctx.flushes.hand(std::move(archive), path, key, entry.ShaNew);
}

Result<> install(const Store& store, const std::string& exePath, const std::string& backupDir,
                 const progressFn& progress)
{
    auto manifest = loadManifest(store);
    if (!manifest)
        return fail(fill("нет встроенных данных патча: %v", {manifest.error().text}));
    Survey survey;
    survey.game = TRY(gameDir(exePath));
    survey.setDir = backupDir.empty() ? joinPath(survey.game, backupFolderName) : backupDir;
    survey.set = readBackupSet(survey.setDir);
    survey.keepSet = survey.set.has_value() || !backupDir.empty();
    // The record is UTF-8 text: a folder name that is not UTF-8 (possible on Linux)
    // would be written with U+FFFD in it, and a restore would look for a folder that
    // does not exist.
    if (survey.keepSet && !isValidUtf8(survey.game))
        return fail(nonUtf8GameDirText);
    progress("Проверка файлов игры", 3);

    const std::vector<VpakInfo>& entries = manifest->vpaks();
    survey.facts = archiveFacts(*manifest);
    // Payloads decode on another core while the archives are hashed.
    PayloadPrefetch payloads(store, entries);
    std::vector<Result<std::string>> digests = archiveDigests(survey.game, entries);
    for (std::size_t j = 0; j < entries.size(); ++j) {
        Result<std::string> digest =
            j < digests.size() ? std::move(digests[j]) : shaFile(joinPath(survey.game, entries[j].Name));
        survey.verified.push_back(TRY(verifyArchive(store, survey, entries[j], std::move(digest))));
    }

    bool allPatched = std::ranges::all_of(survey.verified, [](const Verified& v) { return v.state == Found::patched; });
    // A set whose record is not yet complete (an install stopped after its last
    // archive) is finished by going through the entries once more.
    if (allPatched && (!survey.set || recordComplete(*survey.set, entries)))
        return fail("русификация уже установлена");
    TRY(checkChangesCanStart(store, survey, entries));

    std::optional<RecordAhead> ahead;
    if (survey.keepSet) {
        TRY(createDirectories(survey.setDir, 0755));
        uninstallData record = survey.set ? *survey.set : uninstallData{};
        record.GameDir = survey.game;
        ahead.emplace(survey.setDir, std::move(record));
    }

    FlushBehind flushes(ahead);
    PatchContext ctx{survey, progress, payloads, ahead, flushes};
    const int n = static_cast<int>(entries.size());
    for (int j = 0; j < n; ++j) {
        const VpakInfo& entry = entries[static_cast<std::size_t>(j)];
        const Verified& verified = survey.verified[static_cast<std::size_t>(j)];
        int before = (j * 90) / n;
        progress(fill("Русификация: %s", {shortName(entry.Name)}), before + 5);
        if (entry.Mode == "full")
            TRY(patchWholeFile(ctx, entry, verified));
        else
            TRY(patchRuns(ctx, entry, verified, before, n));
    }

    TRY(flushes.wait());
    if (ahead)
        TRY(ahead->write());
    progress("Готово", 100);
    return {};
}

} // namespace

std::string shortName(std::string_view name)
{
    std::string base = baseName(name);
    if (base.size() > 26)
        return base.substr(0, 26) + "…";
    return base;
}

std::string origFileName(std::string_view entryName)
{
    return "orig_" + std::string(entryName) + ".bin";
}

Result<std::string> gameDir(const std::string& exePath)
{
    std::string game = dirPart(exePath);
    if (!fileExists(joinPath(game, markerArchive)))
        return fail("рядом с exe нет DataPC_boot_sound_eng.vpak");
    return game;
}

Result<std::string> shaFile(const std::string& path)
{
    File file = TRY(File::openRead(path));
    return shaStream([&](std::span<std::byte> into) { return file.read(into); }, false);
}

Result<> Install(const Store& store, const std::string& exePath, const std::string& backupDir,
                 const progressFn& progress)
{
    return catchAll([&] { return install(store, exePath, backupDir, progress); });
}
