// Steam's libraryfolders.vdf, the list of a Steam installation's libraries. Its
// text comes from the player's disk, so the reader takes any bytes. Portable and
// thread-safe: no shared state.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The library folders that a libraryfolders.vdf text lists, in the file's order:
// both the old layout ("1" "D:\\Lib" right inside "LibraryFolders") and the new
// one ("1" { "path" "D:\\Lib" ... }). The parser is tolerant: quoted and bare
// tokens, the escapes \\ \" \n \t (any other backslash stays as it is), //
// comments, [$CONDITION] tags, a UTF-8 byte order mark in front; a missing closing
// brace ends the object at the end of the text, an extra one is ignored; what it
// does not know it skips, keeping nothing of it. Never fails.
std::vector<std::string> parseLibraryFolders(std::string_view text);

// The same folders, each handed to `use` as soon as it is read; reading stops
// when `use` returns false. The reader keeps one token at a time and a count of
// open braces, so its memory does not grow with the number of objects in the text.
void forEachLibraryFolder(std::string_view text, const std::function<bool(std::string)>& use);
