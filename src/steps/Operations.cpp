#include "steps/Operations.h"

#include "base/Text.h"
#include "patch/BackupSet.h"
#include "patch/Replace.h"
#include "patch/Texts.h"
#include "patch/Uninstall.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "platform/Path.h"
#include "steps/SelfRemoval.h"

namespace {

// The notes of a removed backup set (removeBackupSet): part of it left, or the
// player's own files keeping its folder.
void noteRemoval(const SetRemoval& removal, const std::string& backupDir, Outcome& outcome)
{
    if (removal.error)
        outcome.notes.push_back(setLeft(backupDir, removal.error->text));
    else if (removal.folderRemains)
        outcome.notes.push_back(otherFilesKept(backupDir));
}

// An install by `run`, given the uninstaller copy as its last writes where a set
// is asked for. run: Result<T>(const LastWrites&).
template <class Run>
auto withUninstaller(const std::string& backupDir, const CopyMaker& makeCopy, Outcome& outcome, Run run)
    -> decltype(run(LastWrites{}))
{
    if (backupDir.empty())
        return run(LastWrites{});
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
    auto done = run(LastWrites{placeUninstaller, selfSize > 0 ? static_cast<std::uint64_t>(selfSize) : 0});
    // The install found nothing else to do, and its set is complete.
    if (!done && repaired)
        done = decltype(done){};
    if (done && !copied)
        outcome.notes.push_back(fill(uninstallerNotMadeText, {copied.error().text, backupDir}));
    else if (done && repaired)
        outcome.notes.push_back(uninstallerRepairedText);
    return done;
}

} // namespace

Result<Outcome> installGame(const Store& store, const std::string& exePath, const std::string& backupDir,
                            const progressFn& progress, const CopyMaker& makeCopy)
{
    Outcome outcome;
    TRY(withUninstaller(backupDir, makeCopy, outcome, [&](const LastWrites& last) {
        return Install(store, exePath, backupDir, progress, last.run, last.bytes);
    }));
    return outcome;
}

Result<Outcome> replaceGame(const Store& store, const std::string& exePath, const std::string& backupDir,
                            const progressFn& progress, const CopyMaker& makeCopy)
{
    Outcome outcome;
    ReplaceReport report = TRY(withUninstaller(backupDir, makeCopy, outcome, [&](const LastWrites& last) {
        return InstallReplacing(store, exePath, backupDir, progress, last);
    }));
    // With a new set asked for, the old set's folder is the new one's.
    if (report.replaced && backupDir.empty())
        noteRemoval(report.removal, joinPath(dirPart(exePath), backupFolderName), outcome);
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
    noteRemoval(removal, folder, outcome);
    outcome.setRemains = removal.setRemains;
    return outcome;
}
