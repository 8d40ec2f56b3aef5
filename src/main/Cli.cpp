#include "main/Cli.h"

#include "base/Text.h"
#include "patch/GameCheck.h"
#include "patch/Manifest.h"
#include "platform/Console.h"
#include "platform/File.h"
#include "platform/Path.h"
#include "steps/FindGame.h"
#include "steps/Mode.h"
#include "steps/Operations.h"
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

// The notes of a finished operation, each a line of its own before "OK".
void printNotes(const Outcome& outcome)
{
    for (const std::string& note : outcome.notes)
        writeOutput(oneLine(note) + "\n");
}

int install(const CliRequest& request, const Store& store)
{
    const std::string& exe = *request.path;
    actorsOnly = request.actorsOnly;
    std::string backup;
    if (request.uninstaller)
        backup = joinPath(dirPart(exe), backupFolderName);
    auto done = request.replace ? replaceGame(store, exe, backup, printProgress)
                                : installGame(store, exe, backup, printProgress);
    if (!done)
        return failed(done.error().text);
    printNotes(*done);
    writeOutput("OK установлено\n");
    return 0;
}

int uninstall(const CliRequest& request, const Store& store)
{
    auto done = restoreGame(store, *request.path, printProgress);
    if (!done)
        return failed(done.error().text);
    printNotes(*done);
    writeOutput("OK восстановлено\n");
    // The copy stays while any of its set does, so that the player can still use it.
    if (request.selfDelete && !done->setRemains)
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

int check(const CliRequest& request, const Store& store)
{
    auto report = checkGame(store, *request.path);
    if (!report)
        return failed(report.error().text);
    for (const std::string& line : reportLines(*report))
        writeOutput(oneLine(line) + "\n");
    return 0;
}

} // namespace

CliRequest parseCommandLine(std::span<const std::string> args)
{
    CliRequest request;
    request.find = !args.empty() && args[0] == "--find";
    request.check = !args.empty() && args[0] == "--check";
    request.install = !args.empty() && args[0] == "--install";
    if (args.size() >= 2)
        request.path = args[1];
    if (request.install) {
        request.actorsOnly = contains(args, "--actors-only");
        request.uninstaller = contains(args, "--uninstaller");
        request.replace = contains(args, "--replace");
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
            return failed(request.install || request.check ? "не указан путь к MTGrimsail.exe"
                                                           : "не указан путь к папке ZELTO_backup");
        }
        if (request.check)
            return check(request, store);
        return request.install ? install(request, store) : uninstall(request, store);
    } catch (...) {
        return failed(errorFromCurrentException().text);
    }
}
