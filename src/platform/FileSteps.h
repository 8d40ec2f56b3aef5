// The per-system steps that File.cpp builds removeTree and createDirectories
// from, so that their policy (what goes first, what counts as done) is written
// once. The platform's own: only File.cpp and the two system files include it.
#pragma once

#include "base/Error.h"

#include <string>
#include <vector>

namespace fileSteps {

enum class Standing { nothing, folder, other };

// What stands at path for a removal, a link or junction not followed (it counts
// as other). On Windows a read-only entry loses that attribute, so that it can go.
// Errors: the system's, as "remove <path>", except that nothing there is none.
Result<Standing> forRemoval(const std::string& path);

// What stands at path, links followed; nothing when the system cannot tell.
Standing followed(const std::string& path);

// The system's error for something other than a folder at path.
std::unexpected<Error> notAFolder(const char* operation, const std::string& path);

// The full paths of folder's entries, without "." and "..". Errors: the
// system's, as "open <path>" (on Windows a folder that cannot be listed has none).
Result<std::vector<std::string>> children(const std::string& folder);

// Removes an empty folder; a file, or a link or junction. Errors: the system's,
// as "remove <path>" (on POSIX a file already gone is fine).
Result<> removeEmptyFolder(const std::string& path);
Result<> removeEntry(const std::string& path);

// Makes one folder whose parent exists; one that exists already is fine.
// Errors: the system's, as "mkdir <path>".
Result<> makeFolder(const std::string& path, unsigned mode);

#ifndef _WIN32
// The system's error for `code` (an errno value), as "<operation> <path>: <text>",
// with its Cause.
std::unexpected<Error> posixError(const char* operation, const std::string& path, int code);
#endif

} // namespace fileSteps
