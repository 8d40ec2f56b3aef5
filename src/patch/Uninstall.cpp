#include "patch/Uninstall.h"

#include "base/StampTime.h"
#include "base/Text.h"
#include "patch/UninstallRecord.h"
#include "patch/Zlib.h"
#include "platform/File.h"
#include "platform/Path.h"

#include <algorithm>
#include <cstdint>

namespace {

std::unexpected<Error> damaged(std::string_view name)
{
    return fail(fill("резервная копия %s повреждена", {name}));
}

struct RestoreContext {
    const std::string& backupDir;
    const uninstallData& record;
    const progressFn& progress;
    std::size_t total;
    std::size_t begun = 0;

    void announce(std::string_view name)
    {
        int percent = static_cast<int>((begun * 100) / total) + 5;
        progress(fill("Восстановление: %s", {shortName(name)}), percent);
    }
};

// A NUL would cut the path short at the system call, so the file named would be
// another one.
bool usableFolder(std::string_view folder)
{
    return folder.find('\0') == std::string_view::npos;
}

// The saved bytes of a whole-file entry. Only a regular file inside the backup
// folder counts: a link is not followed, and a device or a pipe could feed
// endless bytes or none at all.
Result<std::vector<std::byte>> readWholeBackup(const std::string& path, const std::string& name)
{
    auto saved = readRegularFile(path);
    if (!saved && entryKind(path) == EntryKind::other)
        return damaged(name);
    return saved;
}

Result<> restoreWholeFile(RestoreContext& ctx, const std::string& name, const std::string& origName)
{
    if (!isPlainFileName(name) || !isPlainFileName(origName) || !usableFolder(ctx.record.GameDir))
        return damaged(name);
    std::string target = joinPath(ctx.record.GameDir, name);
    ctx.announce(name);
    std::vector<std::byte> saved = TRY(readWholeBackup(joinPath(ctx.backupDir, origName), name));
    // Swapped in whole: a stop part-way leaves the archive as it was, never cut short.
    TRY(replaceWholeFile(target, saved));
    (void)setFileTimes(target, stampTime);
    ++ctx.begun;
    return {};
}

// Decodes the runs backup at path, checked to the end of its zlib stream, keeping
// its first `keep` bytes. Any failure to read is "нет резервной копии".
Result<ZlibPrefix> decodeRunsBackup(const std::string& path, const std::string& name, std::size_t keep)
{
    auto opened = File::openRegular(path);
    if (!opened)
        return fail(fill("нет резервной копии %s", {name}));
    bool unreadable = false;
    auto source = [&](std::span<std::byte> buffer) -> Result<std::size_t> {
        auto n = opened->read(buffer);
        unreadable = !n;
        return n;
    };
    auto content = inflateZlibPrefix(source, keep);
    if (!content && unreadable)
        return fail(fill("нет резервной копии %s", {name}));
    return content;
}

// The content of a runs backup that the runs can use: no more than the sum of
// their lengths, and no more than the stream holds. The file is decoded as it is
// read, so neither a large file nor one that decodes to far more than the runs
// use costs more memory than they do.
Result<Bytes> readRunsBackup(const std::string& path, const std::string& name, const std::vector<run>& runs)
{
    std::uint64_t needed = 0;
    for (const run& r : runs) {
        auto length = static_cast<std::uint64_t>(std::max<std::int64_t>(r.Len, 0));
        needed = length > UINT64_MAX - needed ? UINT64_MAX : needed + length;
    }
    // A backup holds audio, which deflate hardly shrinks, so one reading keeps all
    // the runs need. Where they claim more than a few times the file's length, the
    // first reading keeps only that much and measures the stream; if it is longer,
    // a second reading keeps just the runs that it covers in full.
    constexpr std::uint64_t slack = std::uint64_t{1} << 20;
    std::int64_t size = fileSize(path);
    std::uint64_t plausible =
        size > 0 && size < (std::int64_t{1} << 60) ? static_cast<std::uint64_t>(size) * 4 + slack : slack;
    ZlibPrefix first = TRY(decodeRunsBackup(path, name, static_cast<std::size_t>(std::min(needed, plausible))));
    if (needed <= plausible || first.contentBytes == first.kept.size())
        return std::move(first.kept);
    std::uint64_t covered = 0;
    for (const run& r : runs) {
        if (r.Len < 0 || static_cast<std::uint64_t>(r.Len) > first.contentBytes - covered)
            break;
        covered += static_cast<std::uint64_t>(r.Len);
    }
    if (covered <= first.kept.size())
        return std::move(first.kept);
    first.kept = Bytes();
    ZlibPrefix second = TRY(decodeRunsBackup(path, name, static_cast<std::size_t>(covered)));
    return std::move(second.kept);
}

Result<> restoreRuns(RestoreContext& ctx, const std::string& name, const std::vector<run>& runs)
{
    if (!isPlainFileName(name) || !usableFolder(ctx.record.GameDir))
        return damaged(name);
    std::string target = joinPath(ctx.record.GameDir, name);
    ctx.announce(name);
    Bytes saved = TRY(readRunsBackup(joinPath(ctx.backupDir, "orig_" + name + ".bin"), name, runs));

    auto opened = File::openReadWrite(target);
    if (!opened)
        return fail(fill("нет доступа к %s (закройте игру): %v", {name, opened.error().text}));
    File file = std::move(*opened);
    std::size_t used = 0;
    for (const run& r : runs) {
        if (r.Len < 0 || static_cast<std::uint64_t>(r.Len) > saved.size() - used)
            return damaged(name);
        auto length = static_cast<std::size_t>(r.Len);
        TRY(file.writeAt(std::span<const std::byte>(saved).subspan(used, length), r.Off));
        used += length;
    }
    (void)file.flush();
    (void)file.close();
    (void)setFileTimes(target, stampTime);
    ++ctx.begun;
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

Result<> Uninstall(const std::string& backupDir, const progressFn& progress)
{
    auto text = readRegularFile(joinPath(backupDir, "uninstall.json"));
    if (!text)
        return fail(fill("нет данных для восстановления: %v", {text.error().text}));
    uninstallData record = TRY(parseUninstallRecord(*text));

    std::size_t total = record.Runs.size() + record.Full.size();
    if (total == 0)
        return fail("нечего восстанавливать");

    RestoreContext ctx{backupDir, record, progress, total};
    for (const auto& [name, origName] : record.Full)
        TRY(restoreWholeFile(ctx, name, origName));
    for (const auto& [name, runs] : record.Runs)
        TRY(restoreRuns(ctx, name, runs));
    progress("Готово", 100);
    return {};
}
