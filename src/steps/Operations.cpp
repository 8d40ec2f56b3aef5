#include "steps/Operations.h"

#include "patch/BackupSet.h"
#include "patch/Texts.h"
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
    SetRemoval removal;
    RestoreReport report = TRY(Uninstall(store, backupDir, progress, [&](const RestoreReport& restored) {
        removal = removeBackupSet(backupDir, restored.setFiles);
    }));
    Outcome outcome;
    if (!report.leftAsIs.empty()) {
        std::string names;
        for (const std::string& name : report.leftAsIs)
            names += (names.empty() ? "" : ", ") + name;
        outcome.notes.push_back(leftAsIsNote(names));
    }
    if (removal.error)
        outcome.notes.push_back(setLeft(backupDir, removal.error->text));
    else if (removal.folderRemains)
        outcome.notes.push_back(otherFilesKept(backupDir));
    outcome.setRemains = removal.setRemains;
    return outcome;
}
