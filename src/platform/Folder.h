// Folders as the finder and the game's lock see them: a listing, the identity
// that every path of one folder shares, and the thread's drive-error boxes.
// Thread-safe: every function may be called from any thread.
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
