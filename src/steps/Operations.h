// The two operations as the player starts them, the same from the command line
// and from the window: the install with the uninstaller copy, and the restore
// with the removal of its backup set. The follow-up steps run while the engine
// still holds the game's lock, so that no second copy of the program starts
// between the operation and them.
//
// Runs on the caller's thread (the command line's, or the window's worker); the
// engine's own threads are started and joined inside.
#pragma once

#include "base/Error.h"
#include "patch/Install.h"
#include "patch/Store.h"

#include <functional>
#include <string>
#include <vector>

// What a finished operation has to tell beside its success: whole sentences that
// the command line prints before its "OK" line and the window shows in its final
// box, in that order.
struct Outcome {
    std::vector<std::string> notes;
    // After a restore: part of the backup set is still there, so the uninstaller
    // copy stays beside it rather than removing itself.
    bool setRemains = false;
};

// The note of an install whose uninstaller copy could not be made: %v the reason,
// %s the backup folder, which is complete and restores the game.
inline constexpr const char* uninstallerNotMadeText =
    "не удалось создать «Удалить русификацию.exe»: %v — резервная копия на месте, "
    "оригинал вернёт команда rusifikator --uninstall \"%s\"";
// The note of an install over a game that held the voice-over and its complete
// set already, whose uninstaller copy was missing, empty or not this program, and
// has been made again.
inline constexpr const char* uninstallerRepairedText =
    "OK: русификация уже была установлена; «Удалить русификацию.exe» отсутствовал или был повреждён — "
    "он создан заново";
// Its reason when the running executable cannot name its own file.
inline constexpr const char* selfUnknownText = "система не называет файл запущенного русификатора";

// Makes the uninstaller copy at destination from the executable at source.
using CopyMaker = std::function<Result<>(const std::string& source, const std::string& destination)>;

// Install (Install.h) into the game of exePath. With backupDir given (the set
// "ZELTO_backup" beside exePath), the running executable is then copied into the
// game folder as uninstallerName by makeCopy (copyFile when empty; tests give one
// that fails), and the pre-flight counts the executable's size with the rest, so
// that a disk without room for it is refused before any change. Errors: those of
// Install. A copy that fails all the same does not fail the install, whose set is
// complete: the outcome's note (uninstallerNotMadeText) says so and why.
// Where the game holds the variant and its complete set already, a copy that is
// missing, empty or not this program (isCopyOf) is made again in the same way,
// still under the game's lock: the install then succeeds with the note
// uninstallerRepairedText (or uninstallerNotMadeText where the copy fails); with
// the copy whole it is Install's alreadyInstalledText.
Result<Outcome> installGame(const Store& store, const std::string& exePath, const std::string& backupDir,
                            const progressFn& progress, const CopyMaker& makeCopy = {});

// The same install where the player asked for the replace (patch/Replace.h): our
// voice-over of another release or variant, which the set beside the game
// undoes, is restored and its set removed before the install, in one run under
// one lock. Errors: those of InstallReplacing. Notes: the uninstaller copy's, as
// for installGame; where no new set is asked for, those of the old set's removal
// as restoreGame gives them (setLeftText, otherFilesKeptText).
Result<Outcome> replaceGame(const Store& store, const std::string& exePath, const std::string& backupDir,
                            const progressFn& progress, const CopyMaker& makeCopy = {});

// Restore (Uninstall.h) from backupDir, then remove the set (removeBackupSet):
// its own files only, the folder only when nothing else is in it. backupDir is
// taken by its full path (fullPath in platform/Folder.h), which the restore, the
// removal and every note use, and the process leaves the folder before it goes
// when it works inside it (leaveFolder). Errors: those of fullPath and of
// Uninstall; a failed removal does not fail the restore. Notes, in this order
// (Texts.h): leftAsIsNoteText naming the archives that the restore left as they
// are; setLeftText naming the folder where part of it could not be removed (and
// setRemains while its "uninstall.json" is still there), or otherFilesKeptText
// where the player's own files keep the folder.
Result<Outcome> restoreGame(const Store& store, const std::string& backupDir, const progressFn& progress);
