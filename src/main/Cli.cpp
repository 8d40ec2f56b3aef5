#include "main/Cli.h"

#include "base/Text.h"
#include "patch/Install.h"
#include "patch/Manifest.h"
#include "patch/Uninstall.h"
#include "platform/Console.h"
#include "platform/File.h"
#include "platform/Path.h"
#include "steps/FindGame.h"
#include "steps/Mode.h"
#include "steps/SelfRemoval.h"

#include <algorithm>

namespace {

bool contains(std::span<const std::string> args, std::string_view word)
{
    return std::ranges::find(args, word) != args.end();
}

void printProgress(std::string_view message, int percent)
{
    writeOutput(fill("[%3d%%] %s\n", {decimal(percent), oneLine(message)}));
}

int failed(std::string_view text)
{
    writeOutput("ОШИБКА: " + oneLine(text) + "\n");
    return 1;
}

int install(const CliRequest& request, const Store& store)
{
    const std::string& exe = *request.path;
    actorsOnly = request.actorsOnly;
    std::string backup;
    if (request.uninstaller)
        backup = joinPath(dirPart(exe), backupFolderName);

    // The uninstaller copy is a convenience: a failed copy does not fail the
    // install. It is made while the game is still locked.
    auto placeUninstaller = [&] {
        if (auto self = executablePath())
            (void)copyFile(*self, joinPath(dirPart(backup), uninstallerName));
    };
    auto done = backup.empty() ? Install(store, exe, backup, printProgress)
                               : Install(store, exe, backup, printProgress, placeUninstaller);
    if (!done)
        return failed(done.error().text);
    writeOutput("OK установлено\n");
    return 0;
}

int uninstall(const CliRequest& request, const Store& store)
{
    const std::string& backup = *request.path;
    // The set goes while the game is still locked, so that no install starts
    // between the restore and the removal.
    if (auto done = Uninstall(store, backup, printProgress, [&] { (void)removeBackupSet(backup); }); !done)
        return failed(done.error().text);
    writeOutput("OK восстановлено\n");
    if (request.selfDelete)
        scheduleSelfDelete();
    return 0;
}

int find()
{
    auto found = findGame();
    if (!found)
        return failed(found.error().text);
    if (found->empty()) {
        writeOutput("игра не найдена\n");
        return 1;
    }
    for (const std::string& exe : *found)
        writeOutput(oneLine(exe) + "\n");
    return 0;
}

} // namespace

CliRequest parseCommandLine(std::span<const std::string> args)
{
    CliRequest request;
    request.find = !args.empty() && args[0] == "--find";
    request.install = !args.empty() && args[0] == "--install";
    if (args.size() >= 2)
        request.path = args[1];
    if (request.install) {
        request.actorsOnly = contains(args, "--actors-only");
        request.uninstaller = contains(args, "--uninstaller");
    } else {
        request.selfDelete = contains(args, "--selfdelete");
    }
    return request;
}

int runCommandLine(std::span<const std::string> args, const Store& store)
{
    // The engine turns what the standard library throws into errors; this catches
    // the rest of the command line's own steps, so the player always gets a line.
    try {
        CliRequest request = parseCommandLine(args);
        if (request.find)
            return find();
        if (!request.path) {
            return failed(request.install ? "не указан путь к MTGrimsail.exe"
                                          : "не указан путь к папке ZELTO_backup");
        }
        return request.install ? install(request, store) : uninstall(request, store);
    } catch (...) {
        return failed(errorFromCurrentException().text);
    }
}
