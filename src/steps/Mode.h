// How a run of the program works, chosen once at start from the command line,
// from what lies beside the executable and from the executable's own name.
#pragma once

#include "patch/BackupSet.h" // backupFolderName, uninstallRecordName

#include <functional>
#include <optional>
#include <span>
#include <string>

enum class RunMode {
    commandLine, // first argument exactly "--install", "--uninstall", "--find" or "--check"
    restore,     // a backup set with its record lies beside the executable
    refusal,     // an uninstaller copy with nothing to restore
    install,     // the window, ready to install
};

struct ModeChoice {
    RunMode mode = RunMode::install;
    std::string restoreDir; // the backup folder, in restore mode only
};

// The restore mode's state, written once before any window or second thread
// exists and only read afterwards.
extern bool uninstallMode;
extern std::string restoreDir;


inline constexpr const char* refusalCaption = "Удаление русификации";
inline constexpr const char* refusalText =
    "Данные для восстановления не найдены:\n"
    "рядом нет папки ZELTO_backup с uninstall.json.\n"
    "\n"
    "Похоже, оригинал уже восстановлен или копия была удалена.\n"
    "Для установки русификации используйте основной установщик.";

// args: the arguments after the program name. exePath: the full path of the
// running executable, if the system told it. exists: the metadata test of a path.
ModeChoice selectMode(std::span<const std::string> args, const std::optional<std::string>& exePath,
                      const std::function<bool(const std::string&)>& exists);

// The folder of the executable at exePath; "." when there is none.
std::string selfDirOf(const std::optional<std::string>& exePath);

// The folder of the running executable; "." when the system cannot tell its path.
std::string selfDir();
