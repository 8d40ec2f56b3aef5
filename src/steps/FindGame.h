// Finding the installed game in the player's store libraries, so that the file
// dialog can open in its folder and the command line can list the copies.
//
// Where it looks: on Windows, Steam (its folder from the registry, then every
// library that steamapps\libraryfolders.vdf lists, then steamapps\common\*\ one
// level deep), GOG Galaxy (the registry's install folder of each of its games) and
// the Epic launcher (InstallLocation of each manifest); on Linux, the Steam
// libraries of a Proton player (~/.steam/steam, ~/.local/share/Steam and the
// libraries their libraryfolders.vdf lists). On Linux "steamapps" and "common"
// match in any ASCII letter case, as older Steam for Linux wrote "SteamApps".
//
// A game folder is one holding both gameExeName and markerArchive. Only the
// places the stores name are looked at, never a recursive walk, so a search takes
// a fraction of a second. A missing store, key, file or folder, or a malformed
// file, is skipped without notice: finding nothing is an answer, not an error.
// The store files are read only when they are regular files of at most
// maxStoreFileBytes, opened without waiting (a pipe, a device or a link at their
// place is skipped), and read in memory that grows with the file's size only. A
// path with a NUL in it names no folder and is skipped. The same folder reached
// twice (through a link or junction, or spelt with other letter case or
// separators) is listed once: folders are told apart by file identity, not text.
//
// Thread-safe: no shared state; every function may be called from any thread.
#pragma once

#include "base/Error.h"
#include "patch/Manifest.h"
#include "steps/EpicManifest.h"
#include "steps/LibraryFolders.h"
#include "steps/StoreLocations.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Steam's libraryfolders.vdf and Epic's manifests are a few kilobytes; a larger
// file at their place is not theirs and is skipped unread.
inline constexpr std::int64_t maxStoreFileBytes = 4 << 20;

// Steam keeps one library per drive or so; a libraryfolders.vdf is read up to
// this many library entries, so that a damaged one cannot keep the search busy.
inline constexpr std::size_t maxSteamLibraries = 1000;

// The full paths of gameExeName in every game folder found at `where`, each once:
// Steam's libraries in the order of their roots and vdf files (a library's games
// by folder name), then the GOG folders, then the Epic manifests by file name.
// Relative paths from a registry or a file are skipped. When *stop becomes true
// the search ends at its next folder or file, with what it found so far.
std::vector<std::string> findGameIn(const StoreLocations& where, const std::atomic<bool>* stop = nullptr);

// findGameIn(storeLocations()), with the system's boxes for drive errors turned
// off on the calling thread while it runs. The only error is running out of memory.
Result<std::vector<std::string>> findGame(const std::atomic<bool>* stop = nullptr);

// The folder the file dialog opens in: the folder of the chosen executable when
// one is chosen, else the game folder of the first copy that find() lists, else
// empty text (the system's own choice).
std::string dialogStartFolder(const std::string& chosenExe, const std::function<std::vector<std::string>()>& find);
