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
// A game folder is one holding both gameExeName and markerArchiveName. Only the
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

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* gameExeName = "MTGrimsail.exe";
inline constexpr const char* markerArchiveName = "DataPC_boot_sound_eng.vpak";

// Steam's libraryfolders.vdf and Epic's manifests are a few kilobytes; a larger
// file at their place is not theirs and is skipped unread.
inline constexpr std::int64_t maxStoreFileBytes = 4 << 20;

// Steam keeps one library per drive or so; a libraryfolders.vdf is read up to
// this many library entries, so that a damaged one cannot keep the search busy.
inline constexpr std::size_t maxSteamLibraries = 1000;

// Where the stores keep their games on this machine.
struct StoreLocations {
    std::vector<std::string> steamRoots;          // Steam's own folders, each with steamapps\ below it
    std::vector<std::string> gameFolders;         // install folders that a store records per game (GOG)
    std::vector<std::string> epicManifestFolders; // folders of the Epic launcher's *.item manifests
};

// The library folders that a libraryfolders.vdf text lists, in the file's order:
// both the old layout ("1" "D:\\Lib" right inside "LibraryFolders") and the new
// one ("1" { "path" "D:\\Lib" ... }). The parser is tolerant: quoted and bare
// tokens, the escapes \\ \" \n \t (any other backslash stays as it is), //
// comments, [$CONDITION] tags, a UTF-8 byte order mark in front; a missing closing
// brace ends the object at the end of the text, an extra one is ignored; what it
// does not know it skips, keeping nothing of it. Never fails.
std::vector<std::string> parseLibraryFolders(std::string_view text);

// The member InstallLocation of an Epic launcher manifest (JSON, a UTF-8 byte
// order mark in front allowed); none when the text is not a JSON object or the
// member is missing, empty or not text. Nothing but that member is kept.
std::optional<std::string> epicInstallLocation(std::span<const std::byte> text);

// What the finder asks of the Windows registry; the real one reads it through the
// procedure table (FindGameWindows.cpp), tests hand in their own.
enum class RegistryRoot { currentUser, localMachine };
struct RegistryReader {
    // The text of a REG_SZ value; none when the key or value is missing or is not text.
    std::function<std::optional<std::string>(RegistryRoot, const std::string& key, const std::string& value)> text;
    // The names of key's subkeys; empty when the key is missing.
    std::function<std::vector<std::string>(RegistryRoot, const std::string& key)> subkeys;
};

// The Windows stores' locations, from the registry and the %ProgramData% folder
// (none when the variable is unset). Paths in the Windows style on every system.
StoreLocations windowsStoreLocations(const RegistryReader& registry, const std::optional<std::string>& programData);

// The Steam folders of a Proton player with the home folder `home`.
StoreLocations protonStoreLocations(const std::string& home);

// This machine's store locations: windowsStoreLocations with the real registry on
// Windows, protonStoreLocations with $HOME (else the user database's home) on Linux.
StoreLocations storeLocations();

// One entry of a folder listing.
struct FolderEntry {
    std::string name;
    bool isFolder = false; // a folder, or a link or junction to one
};

// The entries of folder, without "." and ".."; empty when it cannot be read.
// Platform file.
std::vector<FolderEntry> listFolder(const std::string& folder);

// What two paths of the same folder share: its file identity (on Windows the
// volume and file ID, on Linux the device and inode number), reached through every
// link and junction; the cleaned path (on Windows in lower case) when the folder
// cannot be opened, as when it is missing. Platform file.
std::string folderIdentity(const std::string& folder);

// The full paths of gameExeName in every game folder found at `where`, each once:
// Steam's libraries in the order of their roots and vdf files (a library's games
// by folder name), then the GOG folders, then the Epic manifests by file name.
// Relative paths from a registry or a file are skipped. When *stop becomes true
// the search ends at its next folder or file, with what it found so far.
std::vector<std::string> findGameIn(const StoreLocations& where, const std::atomic<bool>* stop = nullptr);

// findGameIn(storeLocations()), with the system's boxes for drive errors turned
// off on the calling thread while it runs. The only error is running out of memory.
Result<std::vector<std::string>> findGame(const std::atomic<bool>* stop = nullptr);

// Runs search with the system's boxes for drive errors ("there is no disk in the
// drive") turned off on the calling thread, so that an empty removable drive or
// an unreachable share fails the access instead of asking the player; the
// thread's own mode comes back afterwards. Platform file; Linux has no such boxes.
std::vector<std::string> withoutDriveErrorBoxes(const std::function<std::vector<std::string>()>& search);

// The folder the file dialog opens in: the folder of the chosen executable when
// one is chosen, else the game folder of the first copy that find() lists, else
// empty text (the system's own choice).
std::string dialogStartFolder(const std::string& chosenExe, const std::function<std::vector<std::string>()>& find);
