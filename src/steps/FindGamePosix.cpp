/*
 * Answers the search's questions to a Linux system: where the player's home is, what a folder
 * holds and whether two paths reach the same folder. The home folder decides which Steam locations
 * are searched. A folder that cannot be opened yields an empty listing or its cleaned path as
 * identity, not an error.
 */
#include "steps/FindGame.h"

#include "platform/Path.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

struct FolderCloser {
    void operator()(DIR* folder) const { closedir(folder); }
};

// $HOME as the shell keeps it; else the user database's home folder; none when
// neither tells.
std::optional<std::string> homeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit; 16384 bytes then serve.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir ||
        !*found->pw_dir)
        return std::nullopt;
    // pw_dir points into buffer, so the text is copied out before buffer goes.
    return std::string(found->pw_dir);
}

} // namespace

StoreLocations storeLocations()
{
    auto home = homeFolder();
    return home ? protonStoreLocations(*home) : StoreLocations{};
}

std::vector<FolderEntry> listFolder(const std::string& folder)
{
    std::vector<FolderEntry> entries;
    // c_str() would end at the NUL, and "/a\0b" would list "/a".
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
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            // A library's games may be links to folders elsewhere.
            struct stat target{};
            // stat follows links, so a dangling one fails and is listed as no folder. It also
            // settles entries whose file system reports no type.
            isFolder = stat(joinPath(folder, name).c_str(), &target) == 0 && S_ISDIR(target.st_mode);
        }
        entries.push_back({std::move(name), isFolder});
    }
    return entries;
}

std::string folderIdentity(const std::string& folder)
{
    struct stat st{};
    // The colon keeps device 1, inode 23 ("file 1:23") apart from device 12, inode 3 ("file
    // 12:3").
    if (folder.find('\0') == std::string::npos && stat(folder.c_str(), &st) == 0)
        return "file " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    return cleanPath(folder);
}

std::vector<std::string> withoutDriveErrorBoxes(const std::function<std::vector<std::string>()>& search)
{
    return search();
}
