#include "steps/Operations.h"

#include "base/Text.h"
#include "patch/BackupSet.h"
#include "patch/Texts.h"
#include "patch/Uninstall.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "platform/Path.h"
#include "steps/SelfRemoval.h"

Result<Outcome> installGame(const Store& store, const std::string& exePath, const std::string& backupDir,
                            const progressFn& progress, const CopyMaker& makeCopy)
{
    if (backupDir.empty()) {
        TRY(Install(store, exePath, backupDir, progress));
        return Outcome{};
    }
    std::optional<std::string> self = executablePath();
    std::int64_t selfSize = self ? fileSize(*self) : -1;
    Result<> copied = fail(selfUnknownText);
    auto placeUninstaller = [&] {
        if (!self)
            return;
        std::string destination = joinPath(dirPart(backupDir), uninstallerName);
        copied = makeCopy ? makeCopy(*self, destination) : copyFile(*self, destination);
    };
    TRY(Install(store, exePath, backupDir, progress, placeUninstaller,
                selfSize > 0 ? static_cast<std::uint64_t>(selfSize) : 0));
    Outcome outcome;
    if (!copied)
        outcome.notes.push_back(fill(uninstallerNotMadeText, {copied.error().text, backupDir}));
    return outcome;
}

Result<Outcome> restoreGame(const Store& store, const std::string& backupDir, const progressFn& progress)
{
    // By its full path, so that "." or a trailing separator still names a folder
    // that can be removed, and every note says which folder it is.
    std::string folder = TRY(fullPath(backupDir));
    SetRemoval removal;
    RestoreReport report = TRY(Uninstall(store, folder, progress, [&](const RestoreReport& restored) {
        // A failure to step out leaves the folder to the removal's own error.
        (void)leaveFolder(folder);
        removal = removeBackupSet(folder, restored.setFiles);
    }));
    Outcome outcome;
    if (!report.leftAsIs.empty()) {
        std::string names;
        for (const std::string& name : report.leftAsIs)
            names += (names.empty() ? "" : ", ") + name;
        outcome.notes.push_back(leftAsIsNote(names));
    }
    if (removal.error)
        outcome.notes.push_back(setLeft(folder, removal.error->text));
    else if (removal.folderRemains)
        outcome.notes.push_back(otherFilesKept(folder));
    outcome.setRemains = removal.setRemains;
    return outcome;
}
