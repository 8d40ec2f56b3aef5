/*
 * Locates, locks and hashes what the game folder holds, and puts system errors into the program's
 * own words. The cause travels with the reworded lock and write errors, so callers can still
 * branch on it.
 */
#include "patch/GameFolder.h"

#include "patch/Manifest.h"
#include "patch/ParallelHash.h"
#include "platform/File.h"
#include "platform/Path.h"

Result<GameLock> lockGame(const std::string& game)
{
    auto lock = GameLock::take(game);
    if (!lock && lock.error().cause == Cause::held)
        return fail(anotherCopyText, Cause::held);
    return lock;
}

Error writingRefused(std::string_view name, const Error& error)
{
    if (error.cause == Cause::readOnly)
        return Error{readOnlyFile(name), Cause::readOnly};
    // Passing the error's text instead of the Error picks another overload, so this does not
    // recurse.
    if (error.cause == Cause::refused)
        return Error{writingRefused(name, error.text), Cause::refused};
    return Error{noAccess(name, error.text), error.cause};
}

Result<std::string> gameDir(const std::string& exePath)
{
    std::string game = dirPart(exePath);
    if (!fileExists(joinPath(game, markerArchive)))
        return fail(notGameFolderText);
    return game;
}

Result<std::string> shaFile(const std::string& path)
{
    File file = TRY(File::openRead(path));
    return shaStream([&](std::span<std::byte> into) { return file.read(into); }, false);
}

std::string shortName(std::string_view name)
{
    std::string base = baseName(name);
    // A 30-byte name keeps 26 bytes before the ellipsis; one of exactly 26 stays whole.
    if (base.size() > 26)
        return base.substr(0, 26) + "…";
    return base;
}
