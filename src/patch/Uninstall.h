// The restore: puts the unpatched bytes back into the game's archives from a
// backup set ("uninstall.json" and the orig_ files in backupDir). It takes the set
// at its word: no manifest, no digests; it writes exactly what the set holds to
// the places the set names, and changes nothing inside the set.
//
// Runs entirely on the calling thread; takes no lock and starts no thread.
#pragma once

#include "base/Error.h"
#include "patch/Install.h"

#include <string>

// Restores whole-file entries first, then runs entries. Returns the first error:
//   "нет данных для восстановления: %v"   "uninstall.json" cannot be read
//   "нечего восстанавливать"               the record names no entry
//   "нет резервной копии %s"               a runs backup cannot be read
//   "нет доступа к %s (закройте игру): %v" a target held by another program
//   "резервная копия %s повреждена"        an entry name or file name that is not a
//       plain file name, a negative run length, or runs beyond the backup's content
//   and the JSON reader's, the decoder's and the system's errors unchanged.
// A restore that failed part-way can simply be started again.
Result<> Uninstall(const std::string& backupDir, const progressFn& progress);

// Whether name is a plain file name: not empty, not "." or "..", no / or \, no
// drive such as "C:". Only such names may come from the record into a path.
bool isPlainFileName(std::string_view name);
