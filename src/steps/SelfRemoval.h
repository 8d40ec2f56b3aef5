// The installer as its own uninstaller: the copy placed in the game folder, and
// the removal of the running executable after a successful restore.
#pragma once

#include "base/Error.h"

#include <string>

inline constexpr const char* uninstallerName = "Удалить русификацию.exe";

// Copies the file at source to destination whole (created or truncated, bits
// 0755). Errors: the read error (then nothing is created) or the write error.
// Holds the whole file in memory: the executable with its payloads, about 300 MB.
Result<> copyFile(const std::string& source, const std::string& destination);

// Has the running executable deleted once this process has ended. Windows: starts
// a hidden command processor that waits about two seconds, deletes the file and
// retries up to fifteen times until it is gone; returns at once. Elsewhere a
// running file can be unlinked, so it is removed right away. Reports nothing.
void scheduleSelfDelete();
