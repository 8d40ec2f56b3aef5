#include "steps/Operations.h"

#include "base/Text.h"
#include "patch/BackupSet.h"
#include "patch/Texts.h"
#include "patch/Uninstall.h"
#include "platform/File.h"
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
    bool repaired = false; // the copy was made again over an install that had nothing else to do
    auto placeUninstaller = [&](LastWritesAfter after) {
        if (!self)
            return;
        std::string destination = joinPath(dirPart(backupDir), uninstallerName);
        if (after == LastWritesAfter::alreadyInstalled) {
            if (isCopyOf(*self, destination))
                return;
            repaired = true;
        }
        copied = makeCopy ? makeCopy(*self, destination) : copyFile(*self, destination);
    };
    auto installed = Install(store, exePath, backupDir, progress, placeUninstaller,
                             selfSize > 0 ? static_cast<std::uint64_t>(selfSize) : 0);
    if (!installed && !repaired)
        return std::unexpected(installed.error());
    Outcome outcome;
    if (!copied)
        outcome.notes.push_back(fill(uninstallerNotMadeText, {copied.error().text, backupDir}));
    else if (repaired)
        outcome.notes.push_back(uninstallerRepairedText);
    return outcome;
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
