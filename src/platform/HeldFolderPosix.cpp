/*
 * Removes entries of a folder, and then the folder, through a descriptor opened without following
 * a link. open yields the descriptor, removeEntry and entryKind work relative to it, and
 * removeSelf gives it up and deletes the folder through its parent. path_ serves the admission
 * checks, the records and the messages; only removeSelf goes back to it to find the folder. A
 * removal is admitted before the disk is touched and noted only after it succeeded.
 */
#include "platform/HeldFolder.h"

#include "platform/DiskRecord.h"
#include "platform/DiskStops.h"
#include "platform/FileSteps.h"
#include "platform/Path.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace {

std::unexpected<Error> notAFolder(const std::string& path)
{
    return fail("open " + path + ": не папка (ссылка или файл)");
}

// The folder that holds path's last element, opened as the system finds it.
Result<int> openParent(const std::string& path)
{
    std::string parent = dirPart(path);
    int fd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fileSteps::posixError("open", parent, errno);
    return fd;
}

} // namespace

bool isLinkOrJunction(const std::string& given)
{
    // Cleaned, so that a trailing separator does not lead through the link.
    const std::string path = cleanPath(given);
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

HeldFolder::HeldFolder(int fd, std::string path)
    : fd_(fd)
    , path_(std::move(path))
{
}

// The source is left with -1, so its destructor does not close the descriptor now owned here.
HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
    , path_(std::move(other.path_))
{
}

HeldFolder::~HeldFolder()
{
    if (fd_ >= 0)
        ::close(fd_);
}

Result<HeldFolder> HeldFolder::open(const std::string& given)
{
    const std::string path = cleanPath(given);
    if (path.find('\0') != std::string::npos)
        return fileSteps::posixError("open", path, EINVAL);
    // O_NOFOLLOW refuses a link at the last element (ELOOP); the elements before
    // it lead to the game and are followed as the system finds them.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // ENOTDIR also comes when an earlier element is a file; access succeeding shows that something
    // stands at the path itself.
    if (fd < 0 && (errno == ELOOP || (errno == ENOTDIR && ::access(path.c_str(), F_OK) == 0)))
        return notAFolder(path);
    if (fd < 0)
        return fileSteps::posixError("open", path, errno);
    return HeldFolder(fd, path);
}

Result<> HeldFolder::removeEntry(std::string_view name)
{
    std::string path = joinPath(path_, name);
    TRY(admitRemoval(path));
    TRY(admitDiskChange("remove", path));
    if (::unlinkat(fd_, std::string(name).c_str(), 0) != 0) {
        // An entry already gone counts as success but is not noted, since nothing changed on disk.
        if (errno != ENOENT)
            return fileSteps::posixError("remove", path, errno);
        return {};
    }
    noteDiskChange(DiskChange::Kind::remove, path);
    return {};
}

EntryKind HeldFolder::entryKind(std::string_view name) const
{
    struct stat st;
    if (::fstatat(fd_, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return EntryKind::none;
    return S_ISREG(st.st_mode) ? EntryKind::regular : EntryKind::other;
}

Result<bool> HeldFolder::removeSelf()
{
    // Both checks come before the descriptor is closed, so a refusal leaves the folder held.
    TRY(admitRemoval(path_));
    TRY(admitDiskChange("remove", path_));
    struct stat held;
    // Device and inode are read while the descriptor is open, to compare with what stands at the
    // path afterwards. Once fd_ is -1, a further call ends in notAFolder.
    bool known = fd_ >= 0 && ::fstat(fd_, &held) == 0;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!known)
        return notAFolder(path_);
    int parent = TRY(openParent(path_));
    std::string name = baseName(path_);
    // Only the folder held is removed, never what took its place meanwhile.
    struct stat there;
    // EXDEV is set by hand below to mark that something else stands at the name.
    int code = 0;
    if (::fstatat(parent, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0)
        code = errno;
    else if (!S_ISDIR(there.st_mode) || there.st_dev != held.st_dev || there.st_ino != held.st_ino)
        code = EXDEV;
    else if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0)
        code = errno;
    ::close(parent);
    if (code == 0)
        noteDiskChange(DiskChange::Kind::dropFolder, path_);
    if (code == 0 || code == ENOENT)
        return true;
    if (code == EXDEV)
        return notAFolder(path_);
    // POSIX lets a system report a folder that still has entries by either code.
    if (code == ENOTEMPTY || code == EEXIST)
        return false;
    return fileSteps::posixError("remove", path_, code);
}
