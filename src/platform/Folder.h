// Folders as the finder, the game's lock and the removal of a backup set see
// them: a listing, the identity that every path of one folder shares, the
// thread's drive-error boxes, and a folder's full path and the process's current
// folder (the shared rule in Folder.cpp, the system's steps in FolderPosix.cpp and
// FolderWindows.cpp). Thread-safe: every function may be called from any thread,
// but the current folder is the whole process's.
#pragma once

#include "base/Error.h"

#include <functional>
#include <string>
#include <vector>

// One entry of a folder listing.
struct FolderEntry {
    std::string name;
    bool isFolder = false; // a folder, or a link or junction to one
};

// The entries of folder, without "." and ".."; empty when it cannot be read.
std::vector<FolderEntry> listFolder(const std::string& folder);

// What every path of the same folder shares, reached through every link and
// junction, whatever the spelling (case, "..", short names): on Windows the
// volume's serial number and the folder's file ID, on POSIX the device and inode
// numbers. Errors: the system's errors of opening the folder; Cause::missing when
// path names something that is not a folder.
Result<std::string> folderIdentity(const std::string& folder);

// Runs body with the system's boxes for drive errors ("there is no disk in the
// drive") turned off on the calling thread, so that an empty removable drive or an
// unreachable share fails the access instead of asking the player; the thread's
// own mode comes back afterwards. When the system refuses the change, body runs
// anyway. POSIX has no such boxes.
void withoutDriveErrorBoxes(const std::function<void()>& body);

// The full path of path, made absolute against the process's current folder and
// cleaned lexically (cleanPath in Path.h: "." and "name/.." resolved, repeated
// and trailing separators dropped), without looking at the disk, so "." names
// the current folder itself. On Windows as the system makes it, also for a path
// that leans on a drive's own current folder ("C:x", "\\x"). An absolute path
// comes back cleaned. Errors: the system's, when the current folder cannot be
// told (it was removed) or path holds a NUL.
Result<std::string> fullPath(const std::string& path);

// Makes the process's current folder the parent of folder (a full path) when it
// is folder itself or lies inside it, so that folder can go: Windows refuses to
// remove a folder that is a process's current folder (POSIX removes it, and
// leaves the process in a folder that no longer exists). The comparison is
// lexical, ignoring ASCII letter case on Windows. Changes nothing otherwise.
// Errors: the system's, of telling or changing the current folder.
Result<> leaveFolder(const std::string& folder);

// The process's current folder made folder. Errors: the system's.
Result<> setCurrentFolder(const std::string& folder);
