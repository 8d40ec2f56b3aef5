// The install: confirms the game folder, verifies every target archive of the
// chosen variant, optionally keeps a backup set, and patches the archives in place
// from the payload store.
//
// Runs on the calling thread, the only one that calls progress or touches a file.
// It starts helper threads, which decode payloads and compress the backup in
// memory, and joins every one of them before it returns. At most one install or
// restore may run at a time (the callers see to that).
#pragma once

#include "base/Error.h"
#include "patch/Store.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The progress callback: a complete status line (UTF-8) and a percent. Called
// synchronously between file operations; no call announces a failure.
using progressFn = std::function<void(std::string_view message, int percent)>;

// Patches the game whose executable is exePath with the variant that actorsOnly
// selects. backupDir empty: no backup set; otherwise the folder "ZELTO_backup" to
// fill (created with its parents). Returns the first error, whose text the caller
// shows unchanged:
//   "нет встроенных данных патча: %v"           the manifest cannot be loaded
//   "рядом с exe нет DataPC_boot_sound_eng.vpak" not a game folder
//   nonUtf8GameDirText                          a backup was asked for, but the game
//                                               folder's name is not UTF-8
//   "не найден %s"                              a target archive is missing
//   "не та версия игры: %s весит %d, ожидалось %d"
//   "файл %s изменён другим модом — сначала верните оригинал"
//   "русификация уже установлена"               every archive already patched
//   "патч %s повреждён"                         a payload that does not fit its archive
//   "нет доступа к %s (закройте игру): %v"      an archive held by another program
//   "файл %s остался недописанным после прерванной установки, а его оригинала в
//    резервной копии нет — ..."                 a backup is asked for, but an archive
//       that an earlier install left half-patched has no complete orig_ file
//   and the system's or the decoder's errors unchanged.
// Nothing on disk changes before the verification pass has passed. Before an
// archive's first byte changes, its orig_ file is on stable storage and the record
// "uninstall.json" names it together with every entry before it ("sha" lists the
// entries patched so far); the record is replaced in one step each time, and once
// more after the last archive. Whole-file archives are swapped in whole. So an
// install stopped at any moment can be restored from the backup folder, or run
// again: a runs archive stopped part-way is recognised by its content with the
// payload's runs written (it then reads as "sha_new") and patched again, keeping
// the orig_ files that already hold its originals.
inline constexpr const char* nonUtf8GameDirText =
    "имя папки игры нельзя записать в uninstall.json: в нём есть байты не в кодировке UTF-8";

Result<> Install(const Store& store, const std::string& exePath, const std::string& backupDir,
                 const progressFn& progress);

// The folder of exePath ("." when it has none), provided it holds the marker
// archive; else "рядом с exe нет DataPC_boot_sound_eng.vpak".
Result<std::string> gameDir(const std::string& exePath);

// SHA-256 of the whole file as 64 lower-case hex digits, read in blocks; the
// system's open and read errors unchanged.
Result<std::string> shaFile(const std::string& path);

// The name shown in progress messages: the last path element of name, cut to its
// first 26 bytes plus "…" when longer.
std::string shortName(std::string_view name);

// The orig_ file of an entry inside the backup folder.
std::string origFileName(std::string_view entryName);
