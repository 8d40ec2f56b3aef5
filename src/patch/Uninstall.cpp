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

Result<> restoreWholeFile(RestoreContext& ctx, const std::string& name, const std::string& origName)
{
    if (!isPlainFileName(name) || !isPlainFileName(origName))
        return damaged(name);
    std::string target = joinPath(ctx.record.GameDir, name);
    ctx.announce(name);
    std::vector<std::byte> saved = TRY(readWholeFile(joinPath(ctx.backupDir, origName)));
    // Swapped in whole: a stop part-way leaves the archive as it was, never cut short.
    TRY(replaceWholeFile(target, saved));
    (void)setFileTimes(target, stampTime);
    ++ctx.begun;
    return {};
}

Result<> restoreRuns(RestoreContext& ctx, const std::string& name, const std::vector<run>& runs)
{
    if (!isPlainFileName(name))
        return damaged(name);
    std::string target = joinPath(ctx.record.GameDir, name);
    ctx.announce(name);
    auto stored = readWholeFile(joinPath(ctx.backupDir, "orig_" + name + ".bin"));
    if (!stored)
        return fail(fill("нет резервной копии %s", {name}));
    // The runs say how long the content should be: size the buffer once.
    std::uint64_t expected = 0;
    for (const run& r : runs)
        expected += r.Len > 0 ? static_cast<std::uint64_t>(r.Len) : 0;
    Bytes saved = TRY(inflateZlib(*stored, static_cast<std::size_t>(std::min<std::uint64_t>(expected, SIZE_MAX / 2))));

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

} // namespace

bool isPlainFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    if (name.find_first_of("/\\") != std::string_view::npos)
        return false;
    bool drive = name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
    return !drive;
}

Result<> Uninstall(const std::string& backupDir, const progressFn& progress)
{
    auto text = readWholeFile(joinPath(backupDir, "uninstall.json"));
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
