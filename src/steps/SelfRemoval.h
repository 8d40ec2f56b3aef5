// The installer as its own uninstaller: the copy placed in the game folder, and
// the removal of the running executable after a successful restore.
#pragma once

#include "base/Error.h"

#include <string>

inline constexpr const char* uninstallerName = "Удалить русификацию.exe";

// Copies the file at source to destination whole (bits 0755), through a 1 MiB
// buffer: the content goes to destination + ".tmp" (a ReplacingFile), is put on
// stable storage and then replaces any destination in one step, its folder
// synced, so the destination is either untouched or the whole copy, also after a
// power cut, and it may be the source itself. Errors: the open, read, create,
// write, flush, close, rename and folder sync errors; the temporary file is
// removed then.
Result<> copyFile(const std::string& source, const std::string& destination);

// Whether the file at destination is a whole copy of the file at source: of the
// same size, not empty, and byte for byte the same (compared through 1 MiB
// buffers). A destination that is missing or cannot be read is no copy.
bool isCopyOf(const std::string& source, const std::string& destination);

// Has the running executable deleted once this process has ended. Windows: starts
// a hidden command processor that waits about two seconds, deletes the file and
// retries up to fifteen times until it is gone; returns at once. Elsewhere a
// running file can be unlinked, so it is removed right away. Reports nothing.
void scheduleSelfDelete();
