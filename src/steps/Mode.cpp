#include "steps/Mode.h"

#include "platform/File.h"
#include "platform/Path.h"
#include "platform/Unicode.h"

bool uninstallMode = false;
std::string restoreDir;

std::string selfDirOf(const std::optional<std::string>& exePath)
{
    return exePath ? dirPart(*exePath) : std::string(".");
}

std::string selfDir()
{
    return selfDirOf(executablePath());
}

ModeChoice selectMode(std::span<const std::string> args, const std::optional<std::string>& exePath,
                      const std::function<bool(const std::string&)>& exists)
{
    if (!args.empty() && (args[0] == "--install" || args[0] == "--uninstall" || args[0] == "--find" ||
                          args[0] == "--check"))
        return {RunMode::commandLine, {}};

    std::string backup = joinPath(selfDirOf(exePath), backupFolderName);
    if (exists(joinPath(backup, uninstallRecordName)))
        return {RunMode::restore, backup};

    if (exePath && lowerCase(baseName(*exePath)).find("удалить") != std::string::npos)
        return {RunMode::refusal, {}};

    return {RunMode::install, {}};
}
