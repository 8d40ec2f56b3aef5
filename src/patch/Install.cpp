#include "patch/Install.h"

#include "base/StampTime.h"
#include "base/Text.h"
#include "patch/Manifest.h"
#include "patch/ParallelDeflate.h"
#include "patch/Payload.h"
#include "patch/PayloadPrefetch.h"
#include "patch/Sha256.h"
#include "patch/UninstallRecord.h"
#include "patch/Zlib.h"
#include "platform/Cores.h"
#include "platform/File.h"
#include "platform/Path.h"

#include <algorithm>
#include <vector>

namespace {

constexpr std::size_t hashBlockBytes = std::size_t{4} << 20;
constexpr std::size_t runsPerProgressCall = 2000;

// What the verification pass learnt of one entry.
struct Verified {
    bool patched = false; // the archive already carries the variant's content
};

Result<std::vector<Verified>> verifyArchives(const std::string& game, const std::vector<VpakInfo>& entries)
{
    std::vector<Verified> verified;
    for (const VpakInfo& entry : entries) {
        std::string path = joinPath(game, entry.Name);
        std::int64_t size = fileSize(path);
        if (size == -1)
            return fail(fill("не найден %s", {entry.Name}));
        if (size != entry.Size)
            return fail(fill("не та версия игры: %s весит %d, ожидалось %d",
                             {entry.Name, decimal(size), decimal(entry.Size)}));
        std::string digest = TRY(shaFile(path));
        if (digest == entry.ShaNew)
            verified.push_back({true});
        else if (entry.ShaOrig.empty() || digest == entry.ShaOrig)
            verified.push_back({false});
        else
            return fail(fill("файл %s изменён другим модом — сначала верните оригинал", {entry.Name}));
    }
    return verified;
}

// Writes data as the whole file and puts it on stable storage before returning.
Result<> writeDurably(const std::string& path, std::span<const std::byte> data)
{
    File file = TRY(File::create(path, 0644));
    TRY(file.write(data));
    TRY(file.flush());
    return file.close();
}

// An orig_ file left by an install that stopped part-way holds the originals of
// an archive that is patched by now; it must survive a retry. It counts when it
// is complete: a whole-file backup of exactly the archive's size, or a runs backup
// whose content is exactly as long as the entry's runs.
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
// checked before the archive is opened.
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

// Streams the original bytes of every run, in list order, into one zlib stream
// compressed on every core and written as the orig_ file, then puts that file on
// stable storage. The runs are read straight into the compressor's blocks.
Result<> backupRuns(File& archive, const std::vector<run>& runs, const std::string& origPath)
{
    File orig = TRY(File::create(origPath, 0644));
    std::size_t index = 0;
    std::int64_t read = 0; // bytes of runs[index] already read
    auto source = [&](std::span<std::byte> into) -> Result<std::size_t> {
        std::size_t filled = 0;
        while (filled < into.size() && index < runs.size()) {
            const run& r = runs[index];
            auto n = std::min(into.size() - filled, static_cast<std::size_t>(r.Len - read));
            TRY(archive.readAt(into.subspan(filled, n), r.Off + read));
            filled += n;
            read += static_cast<std::int64_t>(n);
            if (read == r.Len) {
                ++index;
                read = 0;
            }
        }
        return filled;
    };
    TRY(deflateParallel(source, [&](std::span<const std::byte> piece) { return orig.write(piece); },
                        usableCores()));
    TRY(orig.flush());
    return orig.close();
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
        if (!(verified.patched && completeWholeBackup(origPath, entry.Size))) {
            std::vector<std::byte> original = TRY(readWholeFile(path));
            TRY(writeDurably(origPath, original));
        }
        ctx.record.Full[entry.Name] = name;
    }
    Bytes content = TRY(ctx.payloads.nextFull());
    {
        File archive = TRY(File::create(path, 0644));
        TRY(archive.write(content));
        (void)archive.flush();
        (void)archive.close();
    }
    (void)setFileTimes(path, stampTime);
    ctx.record.Sha[entry.Name] = entry.ShaNew;
    return {};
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

    if (!ctx.backupDir.empty()) {
        std::string origPath = joinPath(ctx.backupDir, origFileName(entry.Name));
        if (!(verified.patched && completeRunsBackup(origPath, runBytes)))
            TRY(backupRuns(archive, payload.runs, origPath));
        ctx.record.Runs[entry.Name] = payload.runs;
    }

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

// Writes the record beside its final name, puts it on stable storage and swaps it
// in, so a crash leaves the old record or the new one, never a torn one.
Result<> writeRecord(const std::string& backupDir, const uninstallData& record)
{
    std::string text = writeUninstallRecord(record);
    std::string finalPath = joinPath(backupDir, "uninstall.json");
    std::string temporary = finalPath + ".tmp";
    TRY(writeDurably(temporary, std::as_bytes(std::span(text))));
    return replaceFile(temporary, finalPath);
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
    std::vector<std::byte> block(hashBlockBytes);
    Sha256 sha;
    for (;;) {
        std::size_t n = TRY(file.read(block));
        if (n == 0)
            break;
        sha.update(std::span(block).first(n));
    }
    return sha256Hex(sha.finish());
}

Result<> Install(const Store& store, const std::string& exePath, const std::string& backupDir,
                 const progressFn& progress)
{
    auto manifest = loadManifest(store);
    if (!manifest)
        return fail(fill("нет встроенных данных патча: %v", {manifest.error().text}));
    std::string game = TRY(gameDir(exePath));
    progress("Проверка файлов игры", 3);

    const std::vector<VpakInfo>& entries = manifest->vpaks();
    // Payloads decode on another core while the archives are hashed.
    PayloadPrefetch payloads(store, entries);
    std::vector<Verified> verified = TRY(verifyArchives(game, entries));
    std::size_t patched = 0;
    for (const Verified& v : verified)
        patched += v.patched;
    if (patched == entries.size())
        return fail("русификация уже установлена");

    uninstallData record;
    record.GameDir = game;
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
