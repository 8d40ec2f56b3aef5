/*
 * Lists folders, identifies a folder by device and inode, makes paths absolute and changes the
 * current folder through POSIX calls. The functions keep no state of their own, but fullPath
 * resolves a relative path against the process-wide current folder that setCurrentFolder moves, so
 * the order of those two matters. A path with an embedded NUL is turned away first, because
 * c_str() would stop there and name another place.
 */
#include "platform/Folder.h"

#include "platform/Path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

struct FolderCloser {
    void operator()(DIR* folder) const { closedir(folder); }
};

} // namespace

std::vector<FolderEntry> listFolder(const std::string& folder)
{
    std::vector<FolderEntry> entries;
    if (folder.find('\0') != std::string::npos)
        return entries;
    std::unique_ptr<DIR, FolderCloser> listing(opendir(folder.c_str()));
    if (!listing)
        return entries;
    while (dirent* entry = readdir(listing.get())) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        // Some file systems leave the type unknown, so only these entries pay for a stat; a
        // dangling link fails it and is listed as no folder.
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            // A library's games may be links to folders elsewhere.
            struct stat target{};
            isFolder = stat(joinPath(folder, name).c_str(), &target) == 0 && S_ISDIR(target.st_mode);
        }
        entries.push_back({std::move(name), isFolder});
    }
    return entries;
}

Result<std::string> folderIdentity(const std::string& folder)
{
    if (folder.find('\0') != std::string::npos)
        return fail("open " + folder + ": " + std::strerror(EINVAL), Cause::missing);
    struct stat st{};
    if (stat(folder.c_str(), &st) != 0)
        return fail("open " + folder + ": " + std::strerror(errno), errno == ENOENT ? Cause::missing : Cause::other);
    if (!S_ISDIR(st.st_mode))
        return fail("open " + folder + ": " + std::strerror(ENOTDIR), Cause::missing);
    // Two paths to one folder give equal text: device 2049 and inode 131 make "file 2049:131".
    return "file " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

Result<std::string> fullPath(const std::string& path)
{
    if (path.find('\0') != std::string::npos)
        return fail("open " + path + ": " + std::strerror(EINVAL));
    if (isAbsolutePath(path))
        return cleanPath(path);
    std::string current(256, '\0');
    // ERANGE means the buffer is too short, so it doubles: 256, 512, 1024 and so on.
    while (::getcwd(current.data(), current.size()) == nullptr) {
        if (errno != ERANGE)
            return fail(std::string("getcwd: ") + std::strerror(errno), errno == ENOENT ? Cause::missing : Cause::other);
        current.resize(current.size() * 2);
    }
    // Drops the zeros left after the text, which joinPath would otherwise receive as part of the
    // path.
    current.resize(std::strlen(current.c_str()));
    return joinPath(current, path);
}

Result<> setCurrentFolder(const std::string& folder)
{
    int code = folder.find('\0') != std::string::npos ? EINVAL : ::chdir(folder.c_str()) == 0 ? 0 : errno;
    if (code != 0)
        return fail("chdir " + folder + ": " + std::strerror(code));
    return {};
}

void withoutDriveErrorBoxes(const std::function<void()>& body)
{
    body();
}
