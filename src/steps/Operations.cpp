#include "steps/Operations.h"

#include "patch/BackupSet.h"
#include "patch/Uninstall.h"
#include "platform/File.h"
#include "platform/Path.h"
#include "steps/SelfRemoval.h"

Result<Outcome> installGame(const Store& store, const std::string& exePath, const std::string& backupDir,
                            const progressFn& progress)
{
    if (backupDir.empty()) {
        TRY(Install(store, exePath, backupDir, progress));
        return Outcome{};
    }
    auto placeUninstaller = [&] {
        if (auto self = executablePath())
            (void)copyFile(*self, joinPath(dirPart(backupDir), uninstallerName));
    };
    TRY(Install(store, exePath, backupDir, progress, placeUninstaller));
    return Outcome{};
}

Result<Outcome> restoreGame(const Store& store, const std::string& backupDir, const progressFn& progress)
{
    TRY(Uninstall(store, backupDir, progress, [&] { (void)removeBackupSet(backupDir); }));
    return Outcome{};
}
