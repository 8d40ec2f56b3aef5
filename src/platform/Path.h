// Lexical path handling: no file system access. Paths are UTF-8 text. The native
// style joins with the system separator; the Windows style also accepts '/', knows
// drive letters ("C:") and UNC shares ("\\host\share"). Both styles are built on
// every target so each can be tested anywhere. Thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

enum class PathStyle { posix, windows };

#ifdef _WIN32
inline constexpr PathStyle nativePathStyle = PathStyle::windows;
#else
inline constexpr PathStyle nativePathStyle = PathStyle::posix;
#endif

// The shortest equivalent path: repeated separators collapsed, "." elements
// dropped, "name/.." pairs removed, ".." at the root dropped; "." for an empty path.
std::string cleanPath(std::string_view path, PathStyle style = nativePathStyle);

// a and b joined with the separator, then cleaned; an empty a yields b cleaned.
std::string joinPath(std::string_view a, std::string_view b, PathStyle style = nativePathStyle);

// The path without its last element, cleaned; "." when there is no folder part.
std::string dirPart(std::string_view path, PathStyle style = nativePathStyle);

// The last element; trailing separators are ignored. "." for an empty path.
std::string baseName(std::string_view path, PathStyle style = nativePathStyle);

// Whether path names its place without reference to a current folder: "/..." on
// POSIX; on Windows a drive with its root ("C:\..."), a share ("\\host\share...")
// or a device path ("\\?\...", "\\.\..."). "C:x" and "\x" lean on the current
// folder of a drive, so they are relative.
bool isAbsolutePath(std::string_view path, PathStyle style = nativePathStyle);

// Windows paths of this many UTF-16 units or more reach the system with the "\\?\"
// prefix: MAX_PATH (260) less the 12 that CreateDirectory keeps for an 8.3 name,
// the shortest limit among the calls the program makes.
inline constexpr std::size_t longWindowsPathUnits = 248;

// An absolute Windows path as the W calls take it without a manifest that lifts
// the limit. One of longWindowsPathUnits UTF-16 units or more comes back cleaned
// as cleanPath does ('/' made '\', "." and ".." resolved, repeated separators
// collapsed, a trailing separator dropped) behind "\\?\" ("\\?\UNC\host\share\..."
// for a share): that prefix turns the system's own cleaning off. Names ending in a
// dot or a blank, which the system would trim from a short path, stay as written.
// Every other path comes back unchanged: a shorter one, a relative one, one with
// a device prefix already.
std::string longPathForm(std::string_view path);
