// A folder opened where it stands and held open, so that what is removed from it
// is removed there and never through a symbolic link or junction that stands in
// its place, or is put there meanwhile. The program's own folders (the backup
// set) are removed through it; a folder that is a link is never opened.
//
// POSIX: the folder is opened without following a link at its last element, and
// every removal is made relative to that open folder (unlinkat), so a link put in
// its place meanwhile changes nothing. Windows: the folder is opened as itself
// (a reparse point is not followed) and its attributes are checked on the handle;
// it is held without sharing its deletion, so that it cannot be renamed, removed
// or replaced by a junction while it is held, and each entry is removed by its
// path inside it (a link entry itself, never what it points to).
//
// Paths are UTF-8. A HeldFolder belongs to one thread at a time and lets go of
// the folder when destroyed, on every path.
#pragma once

#include "base/Error.h"
#include "platform/File.h"

#include <string>
#include <string_view>

// Whether path names a symbolic link or a junction (on Windows any reparse point)
// itself, looked at without following it.
bool isLinkOrJunction(const std::string& path);

class HeldFolder {
public:
    // Errors: Cause::missing when nothing stands at path; "open <path>: не папка
    // (ссылка или файл)" when a link, a junction or anything else that is not a
    // folder stands there; otherwise the system's.
    static Result<HeldFolder> open(const std::string& path);

    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&&) = delete;
    HeldFolder(const HeldFolder&) = delete;
    ~HeldFolder();

    // Removes the entry `name` of the folder: a file, or a link itself; a missing
    // one is fine. On Windows a removal that meets a scanner's hold gets the short
    // waits of File.h. Errors: the system's, as "remove <path>".
    Result<> removeEntry(std::string_view name);

    // What stands at `name` inside the folder, a link not followed.
    EntryKind entryKind(std::string_view name) const;

    // Lets go of the folder and removes it when it is empty, as removeFolder does:
    // true once it is gone, false when it still holds entries. Refused, as open
    // refuses, when what stands at its path now is not the folder held. Once.
    Result<bool> removeSelf();

private:
#ifdef _WIN32
    HeldFolder(void* handle, std::string path, std::string identity);
    void* handle_ = nullptr;
    std::string identity_; // the folder's identity (Folder.h) when it was opened
#else
    HeldFolder(int fd, std::string path);
    int fd_ = -1;
#endif
    std::string path_;
};
