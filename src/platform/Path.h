// Lexical path handling: no file system access. Paths are UTF-8 text. The native
// style joins with the system separator; the Windows style also accepts '/', knows
// drive letters ("C:") and UNC shares ("\\host\share"). Both styles are built on
// every target so each can be tested anywhere. Thread-safe.
#pragma once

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
