#include "patch/Replace.h"

#include "base/Text.h"
#include "patch/GameFolder.h"
#include "patch/InstallSurvey.h"
#include "patch/PreFlight.h"
#include "patch/Texts.h"
#include "patch/Uninstall.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "platform/KeepAwake.h"
#include "platform/Path.h"

#include <algorithm>

namespace {

// The survey as openGame leaves it, for an install that starts afresh.
Survey surveyAsOpened(const Survey& survey)
{
    Survey fresh;
    fresh.game = survey.game;
    fresh.setDir = survey.setDir;
    fresh.set = survey.set;
    return fresh;
}

// Every archive of the chosen variant is there with the release's size, or the
// install after the restore would refuse it; the install's own sentences.
Result<> archivesInPlace(const std::string& game, const std::vector<VpakInfo>& entries)
{
    for (const VpakInfo& entry : entries) {
        std::int64_t size = fileSize(joinPath(game, entry.Name));
        if (size == -1)
            return fail(archiveMissing(entry.Name));
        if (size != entry.Size)
            return fail(wrongVersion(entry.Name, size, entry.Size));
    }
    return {};
}

// The bytes of the old set's own files, which go before the install's first change.
std::uint64_t bytesOfSet(const Survey& survey, std::span<const ArchiveFacts> facts)
{
    std::vector<std::string> files = setOwnFiles(*survey.set, facts);
    files.push_back(uninstallRecordName);
    std::uint64_t bytes = 0;
    for (const std::string& name : files)
        bytes += static_cast<std::uint64_t>(std::max<std::int64_t>(fileSize(joinPath(survey.setDir, name)), 0));
    return bytes;
}

// The install that follows the restore must be able to start as well: it finds
// every archive original, so each gets a fresh backup where a set is asked for.
Result<> installCanStart(const Store& store, const Manifest& manifest, const Survey& asOpened,
                         const std::string& backupDir, const LastWrites& last)
{
    const std::vector<VpakInfo>& entries = manifest.vpaks();
    Survey after = surveyAsOpened(asOpened);
    after.set.reset();
    after.keepSet = !backupDir.empty();
    after.facts = archiveFacts(manifest);
    after.verified.assign(entries.size(), Verified{});
    std::uint64_t freed = bytesOfSet(asOpened, after.facts);
    TRY(checkChangesCanStart(store, after, entries, last.bytes, freed));
    return {};
}

// The proof before any change: the restore's own survey brings every archive
// back to this release's original.
Result<> setRestoresAll(const Store& store, const Survey& survey)
{
    std::vector<Shortfall> shortfalls = TRY(restoreShortfalls(store, survey.setDir, *survey.set, survey.game));
    if (shortfalls.empty())
        return {};
    std::string named;
    for (const Shortfall& s : shortfalls) {
        if (!named.empty())
            named += "; ";
        named += s.name + " (" + (s.reason.empty() ? noBackup(s.name) : s.reason) + ")";
    }
    return fail(replaceRefused(named));
}

// The restore's progress on the first part of the bar; its "Готово" is the
// install's to say.
progressFn restorePart(const progressFn& progress)
{
    return [&progress](std::string_view message, int percent) {
        if (message == doneText)
            return;
        progress(message, std::clamp(percent, 0, 100) * restoreSharePercent / 100);
    };
}

progressFn installPart(const progressFn& progress)
{
    return [&progress](std::string_view message, int percent) {
        progress(message, restoreSharePercent + std::clamp(percent, 0, 100) * (100 - restoreSharePercent) / 100);
    };
}

// Restores from the old set and removes it, under the lock that opened holds.
Result<SetRemoval> restoreAndRemove(const Store& store, const Survey& survey, const progressFn& progress)
{
    const uninstallData& record = *survey.set;
    SetRemoval removal;
    auto remove = [&](const std::vector<std::string>& ownFiles) { removal = removeBackupSet(survey.setDir, ownFiles); };
    if (record.Runs.empty() && record.Full.empty()) {
        // A record that names no archive brings nothing back: only its files go.
        std::vector<ArchiveFacts> none;
        remove(setOwnFiles(record, none));
    } else {
        TRY(restoreLocked(store, {survey.setDir, record, survey.game}, restorePart(progress),
                          [&](const RestoreReport& restored) { remove(restored.setFiles); }));
    }
    if (removal.setRemains)
        return fail(replaceSetLeft(survey.setDir, removal.error ? removal.error->text : std::string()));
    return removal;
}

Result<ReplaceReport> replace(const Store& store, const std::string& exePath, const std::string& backupDir,
                              const progressFn& progress, const LastWrites& last)
{
    OpenedGame opened = TRY(openGame(store, exePath));
    const std::vector<VpakInfo>& entries = opened.manifest.vpaks();
    const Survey asOpened = surveyAsOpened(opened.survey);
    ReplaceReport report;
    if (!asOpened.set || !setOfAnotherInstall(*asOpened.set, entries)) {
        // The set is this install's own, or there is none: the install decides,
        // and only an archive of ours that the set names calls for the replace.
        Result<> plain = installOpened(store, opened, backupDir, progress, last);
        // An empty backup folder is what a replace stopped at its folder's
        // removal leaves: where no new set is asked for, it goes as that replace
        // would have let it go, still under the lock.
        if (plain && !asOpened.set && backupDir.empty() && entryKind(asOpened.setDir) == EntryKind::other &&
            listFolder(asOpened.setDir).empty())
            (void)removeFolder(asOpened.setDir);
        if (plain || plain.error().cause != Cause::ourVoiceOver)
            return plain ? Result<ReplaceReport>(report) : std::unexpected(plain.error());
        if (!asOpened.set)
            return std::unexpected(plain.error());
    } else {
        progress(checkingFilesText, 1);
    }
    TRY(archivesInPlace(asOpened.game, entries));
    TRY(setRestoresAll(store, asOpened));
    TRY(installCanStart(store, opened.manifest, asOpened, backupDir, last));

    // The writes start with the restore: one request keeps the system awake
    // across it and the install's verification to the install's last write.
    KeepAwake awake;
    report.removal = TRY(restoreAndRemove(store, asOpened, progress));
    report.replaced = true;
    opened.survey = surveyAsOpened(asOpened);
    opened.survey.set = TRY(readBackupSet(asOpened.setDir));
    TRY(installOpened(store, opened, backupDir, installPart(progress), last));
    return report;
}

} // namespace

Result<ReplaceReport> InstallReplacing(const Store& store, const std::string& exePath, const std::string& backupDir,
                                       const progressFn& progress, const LastWrites& last)
{
    return catchAll([&] { return replace(store, exePath, backupDir, progress, last); });
}
