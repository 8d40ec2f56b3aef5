#include "patch/Install.h"

#include "base/StampTime.h"
#include "base/Text.h"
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
#include <optional>
#include <vector>

namespace {

constexpr std::size_t hashBlockBytes = std::size_t{4} << 20;
constexpr std::size_t runsPerProgressCall = 2000;

// What the verification pass found an archive to hold.
enum class Found {
    original,    // the release as shipped, or any content where "sha_orig" is empty
    patched,     // the variant's content already
    interrupted, // our own patch, stopped part-way: some runs written, others not
};

struct Verified {
    Found state = Found::original;
};

// An orig_ file left by an install that stopped part-way holds the originals of
// an archive that may be patched by now; it must survive a retry. It counts when
// it is complete: a whole-file backup of exactly the archive's size, or a runs
// backup whose content is exactly as long as the entry's runs.
bool completeWholeBackup(const std::string& path, std::int64_t size)
{
    return fileSize(path) == size;
}

bool completeRunsBackup(const std::string& path, std::uint64_t runBytes)
{
    auto file = File::openRead(path);
    if (!file)
        return false;
    auto content = zlibContentSize(*file);
    return content && *content == runBytes;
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

// SHA-256 of the archive as it would read with every run of the payload written,
// streamed in blocks like shaFile. Runs are found by a sweep over their offsets;
// where runs overlap, the later one in list order wins, as it does when written.
Result<std::string> shaWithRunsWritten(const std::string& path, const RunsPayload& payload)
{
    const std::vector<run>& runs = payload.runs;
    std::span<const std::byte> replacement = payload.replacement();
    std::vector<std::uint64_t> from(runs.size()); // where each run's bytes start in the replacement
    for (std::size_t i = 1; i < runs.size(); ++i)
        from[i] = from[i - 1] + static_cast<std::uint64_t>(runs[i - 1].Len);
    std::vector<std::size_t> byOffset(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i)
        byOffset[i] = i;
    std::stable_sort(byOffset.begin(), byOffset.end(),
                     [&](std::size_t a, std::size_t b) { return runs[a].Off < runs[b].Off; });

    File file = TRY(File::openRead(path));
    std::vector<std::byte> block(hashBlockBytes);
    Sha256 sha;
    std::vector<std::size_t> reaching; // runs that start before the block's end and are not yet passed
    std::size_t next = 0;
    std::int64_t pos = 0;
    for (;;) {
        std::size_t n = TRY(file.read(block));
        if (n == 0)
            break;
        const std::int64_t end = pos + static_cast<std::int64_t>(n);
        while (next < byOffset.size() && runs[byOffset[next]].Off < end)
            reaching.push_back(byOffset[next++]);
        std::erase_if(reaching, [&](std::size_t i) { return runs[i].Off + runs[i].Len <= pos; });
        std::vector<std::size_t> inListOrder = reaching;
        std::sort(inListOrder.begin(), inListOrder.end());
        for (std::size_t i : inListOrder) {
            std::int64_t lo = std::max(runs[i].Off, pos);
            std::int64_t hi = std::min(runs[i].Off + runs[i].Len, end);
            if (lo >= hi)
                continue;
            auto source = replacement.subspan(from[i] + static_cast<std::uint64_t>(lo - runs[i].Off),
                                              static_cast<std::size_t>(hi - lo));
            std::copy(source.begin(), source.end(), block.begin() + (lo - pos));
        }
        sha.update(std::span(block).first(n));
        pos = end;
    }
    return sha256Hex(sha.finish());
}

// Whether a runs archive that matches neither digest is our own patch stopped
// part-way: with the payload's runs written over it, it reads as "sha_new".
// Returns the runs' total length when it is, nothing when it is not.
Result<std::optional<std::uint64_t>> interruptedPatch(const Store& store, const std::string& path,
                                                      const VpakInfo& entry)
{
    RunsPayload payload = TRY(readPatch(store, entry.Patch));
    std::uint64_t runBytes = TRY(checkRuns(payload, entry));
    if (TRY(shaWithRunsWritten(path, payload)) != entry.ShaNew)
        return std::nullopt;
    return runBytes;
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

Result<std::vector<Verified>> verifyArchives(const Store& store, const std::string& game, const std::string& backupDir,
                                             const std::vector<VpakInfo>& entries)
{
    std::vector<Result<std::string>> digests = archiveDigests(game, entries);
    std::vector<Verified> verified;
    for (const VpakInfo& entry : entries) {
        std::string path = joinPath(game, entry.Name);
        std::int64_t size = fileSize(path);
        if (size == -1)
            return fail(fill("не найден %s", {entry.Name}));
        if (size != entry.Size)
            return fail(fill("не та версия игры: %s весит %d, ожидалось %d",
                             {entry.Name, decimal(size), decimal(entry.Size)}));
        std::size_t j = verified.size();
        std::string digest = TRY(j < digests.size() ? std::move(digests[j]) : shaFile(path));
        if (digest == entry.ShaNew) {
            verified.push_back({Found::patched});
            continue;
        }
        if (entry.ShaOrig.empty() || digest == entry.ShaOrig) {
            verified.push_back({Found::original});
            continue;
        }
        std::optional<std::uint64_t> ours;
        if (entry.Mode != "full")
            ours = TRY(interruptedPatch(store, path, entry));
        if (!ours)
            return fail(fill("файл %s изменён другим модом — сначала верните оригинал", {entry.Name}));
        // Some of its runs already hold new bytes: only a backup made before the
        // first of them was written still has the originals.
        if (!backupDir.empty() && !completeRunsBackup(joinPath(backupDir, origFileName(entry.Name)), *ours))
            return fail(fill("файл %s остался недописанным после прерванной установки, а его оригинала "
                             "в резервной копии нет — верните оригинал проверкой целостности файлов игры "
                             "и запустите установку снова",
                             {entry.Name}));
        verified.push_back({Found::interrupted});
    }
    return verified;
}

// The record of an earlier install in the backup folder, if one can be read.
uninstallData earlierRecord(const std::string& backupDir)
{
    auto text = readWholeFile(joinPath(backupDir, "uninstall.json"));
    if (!text)
        return {};
    auto record = parseUninstallRecord(*text);
    return record ? *record : uninstallData{};
}

// The entries that an earlier install, stopped part-way, had already backed up:
// named by its record, with an orig_ file that holds every byte the record says.
// The new record names them from the start, so that no record written meanwhile
// leaves out originals that the backup folder holds; their orig_ files are kept.
void carryOver(const uninstallData& earlier, const std::string& backupDir, const std::vector<VpakInfo>& entries,
               uninstallData& record)
{
    for (const VpakInfo& entry : entries) {
        std::string origPath = joinPath(backupDir, origFileName(entry.Name));
        if (entry.Mode == "full") {
            auto it = earlier.Full.find(entry.Name);
            if (it != earlier.Full.end() && it->second == origFileName(entry.Name) &&
                completeWholeBackup(origPath, entry.Size))
                record.Full[entry.Name] = it->second;
            continue;
        }
        auto it = earlier.Runs.find(entry.Name);
        if (it == earlier.Runs.end())
            continue;
        std::uint64_t runBytes = 0;
        bool valid = true;
        for (const run& r : it->second) {
            valid = valid && r.Len >= 0;
            runBytes += r.Len > 0 ? static_cast<std::uint64_t>(r.Len) : 0;
        }
        if (valid && completeRunsBackup(origPath, runBytes))
            record.Runs[entry.Name] = it->second;
    }
}

// Whether an install stopped after its last archive was patched and before its
// record was complete: the backup folder holds every entry's originals, but the
// record does not yet list every entry as patched. Such a set is finished by
// going through the entries once more, rather than called installed.
bool unfinishedBackupSet(const uninstallData& earlier, const uninstallData& carried,
                         const std::vector<VpakInfo>& entries)
{
    if (entries.empty() || carried.Runs.size() + carried.Full.size() != entries.size())
        return false;
    for (const VpakInfo& entry : entries) {
        auto sha = earlier.Sha.find(entry.Name);
        if (sha == earlier.Sha.end() || sha->second != entry.ShaNew)
            return true;
    }
    return false;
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

// Replaces the record in one step, so a stop leaves the old record or the new one.
Result<> writeRecord(const std::string& backupDir, const uninstallData& record)
{
    std::string text = writeUninstallRecord(record);
    return replaceWholeFile(joinPath(backupDir, "uninstall.json"), std::as_bytes(std::span(text)));
}

struct PatchContext {
    const Store& store;
    const std::string& game;
    const std::string& backupDir;
    const progressFn& progress;
    uninstallData& record;
    PayloadPrefetch& payloads;
};

Result<> patchWholeFile(const PatchContext& ctx, const VpakInfo& entry, const Verified& verified)
{
    std::string path = joinPath(ctx.game, entry.Name);
    if (!ctx.backupDir.empty()) {
        std::string name = origFileName(entry.Name);
        std::string origPath = joinPath(ctx.backupDir, name);
        bool keep = ctx.record.Full.contains(entry.Name) ||
            (verified.state == Found::patched && completeWholeBackup(origPath, entry.Size));
        if (!keep) {
            std::vector<std::byte> original = TRY(readWholeFile(path));
            TRY(replaceWholeFile(origPath, original));
        }
        ctx.record.Full[entry.Name] = name;
        TRY(writeRecord(ctx.backupDir, ctx.record));
    }
    Bytes content = TRY(ctx.payloads.nextFull());
    TRY(replaceWholeFile(path, content));
    (void)setFileTimes(path, stampTime);
    ctx.record.Sha[entry.Name] = entry.ShaNew;
    return {};
}

// Makes sure the orig_ file holds the originals of every run, then has the record
// name the entry: both are on disk before the archive's first byte changes.
Result<> backUpAhead(const PatchContext& ctx, File& archive, const VpakInfo& entry, const Verified& verified,
                     const std::vector<run>& runs, std::uint64_t runBytes)
{
    std::string origPath = joinPath(ctx.backupDir, origFileName(entry.Name));
    auto named = ctx.record.Runs.find(entry.Name);
    bool carried = named != ctx.record.Runs.end();
    bool keep = (carried && named->second == runs) ||
        (verified.state != Found::original && completeRunsBackup(origPath, runBytes));
    if (!keep) {
        // A record must never name an orig_ file made for other runs.
        if (carried) {
            ctx.record.Runs.erase(named);
            TRY(writeRecord(ctx.backupDir, ctx.record));
        }
        TRY(backupRuns(archive, runs, origPath));
    }
    ctx.record.Runs[entry.Name] = runs;
    return writeRecord(ctx.backupDir, ctx.record);
}

Result<> patchRuns(const PatchContext& ctx, const VpakInfo& entry, const Verified& verified, int before, int n)
{
    std::string path = joinPath(ctx.game, entry.Name);
    RunsPayload payload = TRY(ctx.payloads.nextRuns());
    std::uint64_t runBytes = TRY(checkRuns(payload, entry));

    auto opened = File::openReadWrite(path);
    if (!opened)
        return fail(fill("нет доступа к %s (закройте игру): %v", {entry.Name, opened.error().text}));
    File archive = std::move(*opened);

    if (!ctx.backupDir.empty())
        TRY(backUpAhead(ctx, archive, entry, verified, payload.runs, runBytes));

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
    (void)archive.flush();
    (void)archive.close();
    (void)setFileTimes(path, stampTime);
    ctx.record.Sha[entry.Name] = entry.ShaNew;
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
    auto manifest = loadManifest(store);
    if (!manifest)
        return fail(fill("нет встроенных данных патча: %v", {manifest.error().text}));
    std::string game = TRY(gameDir(exePath));
    // The record is UTF-8 text: a folder name that is not UTF-8 (possible on Linux)
    // would be written with U+FFFD in it, and a restore would look for a folder that
    // does not exist.
    if (!backupDir.empty() && !isValidUtf8(game))
        return fail(nonUtf8GameDirText);
    progress("Проверка файлов игры", 3);

    const std::vector<VpakInfo>& entries = manifest->vpaks();
    // Payloads decode on another core while the archives are hashed.
    PayloadPrefetch payloads(store, entries);
    std::vector<Verified> verified = TRY(verifyArchives(store, game, backupDir, entries));
    uninstallData record;
    record.GameDir = game;
    bool unfinishedSet = false;
    if (!backupDir.empty()) {
        uninstallData earlier = earlierRecord(backupDir);
        carryOver(earlier, backupDir, entries, record);
        unfinishedSet = unfinishedBackupSet(earlier, record, entries);
    }
    std::size_t patched = 0;
    for (const Verified& v : verified)
        patched += v.state == Found::patched;
    if (patched == entries.size() && !unfinishedSet)
        return fail("русификация уже установлена");

    if (!backupDir.empty())
        TRY(createDirectories(backupDir, 0755));

    PatchContext ctx{store, game, backupDir, progress, record, payloads};
    const int n = static_cast<int>(entries.size());
    for (int j = 0; j < n; ++j) {
        const VpakInfo& entry = entries[static_cast<std::size_t>(j)];
        int before = (j * 90) / n;
        progress(fill("Русификация: %s", {shortName(entry.Name)}), before + 5);
        if (entry.Mode == "full")
            TRY(patchWholeFile(ctx, entry, verified[static_cast<std::size_t>(j)]));
        else
            TRY(patchRuns(ctx, entry, verified[static_cast<std::size_t>(j)], before, n));
    }

    if (!backupDir.empty())
        TRY(writeRecord(backupDir, record));
    progress("Готово", 100);
    return {};
}
