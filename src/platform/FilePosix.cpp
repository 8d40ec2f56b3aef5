/*
 * Carries out file and folder work through POSIX system calls and turns each failure into an Error
 * holding the operation, the path, the system's text and a Cause. Opening passes through openWith,
 * except for openRegular, which needs the raw descriptor to check what it got. Each File owns one
 * descriptor, and -1 means none. Creating, flushing, renaming, removing and folder syncing first
 * ask an admit function, then make the system call, and call noteDiskChange only once it has
 * succeeded. The functions in fileSteps do single steps without asking or noting.
 */
#include "platform/File.h"

#include "platform/DiskRecord.h"
#include "platform/DiskStops.h"
#include "platform/FileSteps.h"
#include "platform/Path.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Sorts by the code alone, so readOnly never comes from here: it depends on the file and its
// folder, and openWith and writableNow set it afterwards through readOnlyFile.
Cause causeOf(int code)
{
    switch (code) {
    case ENOENT:
    case ENOTDIR:
        return Cause::missing;
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
        return Cause::held;
    case EACCES:
    case EPERM:
    case EROFS:
        return Cause::refused;
    default:
        return Cause::other;
    }
}

// The default argument reads errno at the place of the call, before the strings built here can
// change it. A caller that does anything else after the failed call must save the code and pass
// it.
std::unexpected<Error> systemError(const char* operation, const std::string& path, int code = errno)
{
    return fail(std::string(operation) + " " + path + ": " + std::strerror(code), causeOf(code));
}

// Each read or write call moves at most this much, as Linux caps a transfer anyway.
constexpr std::size_t maxTransfer = std::size_t{1} << 30;

Result<File> openWith(const std::string& path, int flags, unsigned mode);

} // namespace

File::File(int fd, std::string path)
    : fd_(fd)
    , path_(std::move(path))
{
}

// The source is left with -1, so its destructor closes nothing and the descriptor keeps a single
// owner.
File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
    , path_(std::move(other.path_))
{
}

File& File::operator=(File&& other) noexcept
{
    // Without this test, moving a File holding 5 onto itself would close 5 and then store 5 again,
    // a descriptor that is no longer its own.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

File::~File()
{
    // A failure of this close goes unseen; a writer that must know calls close() first.
    if (fd_ >= 0)
        ::close(fd_);
}

bool File::isOpen() const
{
    return fd_ >= 0;
}

std::int64_t File::size() const
{
    struct stat st;
    if (::fstat(fd_, &st) != 0)
        return -1;
    return st.st_size;
}

Result<File> File::openRead(const std::string& path)
{
    TRY(admitReadAccess(path));
    return openWith(path, O_RDONLY, 0);
}

Result<File> File::openRegular(const std::string& path)
{
    // O_NONBLOCK keeps the open of a pipe from waiting for a writer; the handle is
    // refused right after anyway unless it is a regular file, where the flag does
    // nothing.
    TRY(admitReadAccess(path));
    // O_NOFOLLOW concerns only the last part of the path: a link there gives ELOOP, while links
    // among the folders before it are followed.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0 && errno == ELOOP)
        return fail("open " + path + ": не обычный файл"); // a symbolic link
    if (fd < 0)
        return systemError("open", path);
    // The File takes the descriptor before the checks, so each refusal below closes it on return.
    File file(fd, path);
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return systemError("open", path);
    if (!S_ISREG(st.st_mode))
        return fail("open " + path + ": не обычный файл");
    return file;
}

Result<File> File::openReadWrite(const std::string& path)
{
    TRY(admitWriteAccess(path));
    return openWith(path, O_RDWR, 0);
}

Result<File> File::create(const std::string& path, unsigned mode)
{
    // Asked before the open, because O_TRUNC has already emptied an existing file by the time the
    // open returns.
    TRY(admitDiskChange("open", path));
    File file = TRY(openWith(path, O_WRONLY | O_CREAT | O_TRUNC, mode));
    noteDiskChange(DiskChange::Kind::create, path);
    return file;
}

Result<std::size_t> File::read(std::span<std::byte> buffer)
{
    // Only a call interrupted by a signal is repeated. A short count goes back to the caller as it
    // is, and an empty buffer gives 0 just as the end of the file does.
    for (;;) {
        ssize_t n = ::read(fd_, buffer.data(), std::min(buffer.size(), maxTransfer));
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            return systemError("read", path_);
    }
}

Result<std::size_t> File::readSomeAt(std::span<std::byte> buffer, std::int64_t offset)
{
    // pread leaves the descriptor's own position alone, so threads reading one File do not disturb
    // each other. At most 1 GiB moves per call: a 3 GiB buffer takes at least three.
    for (;;) {
        ssize_t n = ::pread(fd_, buffer.data(), std::min(buffer.size(), maxTransfer), static_cast<off_t>(offset));
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            return systemError("read", path_);
    }
}

Result<std::size_t> File::writeSome(std::span<const std::byte> data, std::optional<std::int64_t> offset)
{
    for (;;) {
        std::size_t want = std::min(data.size(), maxTransfer);
        ssize_t n = offset ? ::pwrite(fd_, data.data(), want, static_cast<off_t>(*offset))
                           : ::write(fd_, data.data(), want);
        if (n > 0)
            return static_cast<std::size_t>(n);
        // A write of 0 bytes sets no errno, so EIO stands in for it; a caller looping until
        // everything is written would otherwise never end. Empty data ends here too, so it must
        // not be passed in.
        if (n == 0)
            return systemError("write", path_, EIO);
        if (errno != EINTR)
            return systemError("write", path_);
    }
}

std::unexpected<Error> File::negativeOffset(const char* operation) const
{
    return systemError(operation, path_, EINVAL);
}

Result<> File::flush()
{
    TRY(admitDiskChange("sync", path_));
    // Not repeated on failure: the system may drop the unwritten pages after reporting the error,
    // and a second fsync could then succeed although data was lost.
    if (::fsync(fd_) != 0)
        return systemError("sync", path_);
    noteDiskChange(DiskChange::Kind::flush, path_);
    return {};
}

Result<> File::close()
{
    // The descriptor is given up before the result is known, so even after a failed close the
    // destructor does not close that number again, which another thread's open may have received
    // by then. Closing a File twice succeeds.
    int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0)
        return systemError("close", path_);
    return {};
}

namespace {

// Whether writing to the existing file at path is refused by its own permission
// bits while its folder lets us write: the file is read-only, not the place.
bool readOnlyFile(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // errno is tested straight after the first check, so a read-only file system (EROFS) does not
    // count. For an ordinary owner, a file of mode 0444 in a folder of mode 0755 gives true; in a
    // folder of mode 0555 it gives false and the cause stays refused.
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES &&
        ::faccessat(AT_FDCWD, dirPart(path).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

Result<File> openWith(const std::string& path, int flags, unsigned mode)
{
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0) {
        // Saved because readOnlyFile makes system calls of its own that overwrite errno.
        int code = errno;
        auto error = systemError("open", path, code);
        // O_RDONLY has neither of these bits, so a refused open for reading keeps the cause
        // refused.
        if (code == EACCES && (flags & (O_WRONLY | O_RDWR)) && readOnlyFile(path))
            error.error().cause = Cause::readOnly;
        return error;
    }
    return File(fd, path);
}

} // namespace

Result<> writableNow(const std::string& path)
{
    TRY(admitWriteAccess(path));
    struct stat st;
    // A writable folder would pass the access check below, though no open for writing accepts it.
    // A failed stat is left to that check, which then reports the reason.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return systemError("open", path, EISDIR); // as the open itself says
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0)
        return {};
    int code = errno;
    auto error = systemError("open", path, code);
    if (code == EACCES && readOnlyFile(path))
        error.error().cause = Cause::readOnly;
    return error;
}

Result<> replaceableNow(const std::string& path)
{
    // The temporary file is made beside path and renamed over it: both need the
    // folder's write and search permissions, whatever the file's own; and no file
    // is renamed over a folder.
    if (::faccessat(AT_FDCWD, dirPart(path).c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return systemError("open", path + ".tmp");
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return systemError("rename", path + ".tmp", EISDIR);
    return {};
}

std::int64_t fileSize(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return -1;
    return st.st_size;
}

bool fileExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

EntryKind entryKind(const std::string& path)
{
    struct stat st;
    // Looks at the link itself, so a link to a regular file is other. Any failure reads as none, a
    // folder that may not be searched included.
    if (::lstat(path.c_str(), &st) != 0)
        return EntryKind::none;
    return S_ISREG(st.st_mode) ? EntryKind::regular : EntryKind::other;
}

namespace fileSteps {

Result<Standing> forRemoval(const std::string& path)
{
    struct stat st;
    // lstat makes a link to a folder count as other, so that the link itself can be removed and
    // not what it points to. Only ENOENT means nothing is there; other failures are errors.
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? Result<Standing>(Standing::nothing) : systemError("remove", path);
    return S_ISDIR(st.st_mode) ? Standing::folder : Standing::other;
}

// Unlike forRemoval it follows links, so a link to a folder counts as a folder, and any failure
// counts as nothing.
Standing followed(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return Standing::nothing;
    return S_ISDIR(st.st_mode) ? Standing::folder : Standing::other;
}

std::unexpected<Error> notAFolder(const char* operation, const std::string& path)
{
    return systemError(operation, path, ENOTDIR);
}

Result<std::vector<std::string>> children(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return systemError("open", folder);
    // The whole list is gathered before it is returned, so the caller may remove entries without
    // disturbing a directory read in progress.
    std::vector<std::string> paths;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        // A recursive walk would otherwise enter the same folder again or climb to its parent.
        if (name != "." && name != "..")
            paths.push_back(joinPath(folder, name));
    }
    ::closedir(dir);
    return paths;
}

Result<> removeEmptyFolder(const std::string& path)
{
    // Stricter than removeFolder: a missing folder and one that still holds entries are both
    // errors here.
    if (::rmdir(path.c_str()) != 0)
        return systemError("remove", path);
    return {};
}

Result<> removeEntry(const std::string& path)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return systemError("remove", path);
    return {};
}

Result<> makeFolder(const std::string& path, unsigned mode)
{
    // mkdir answers EEXIST for whatever stands at path, a file too, so success alone does not
    // prove that a folder is there. An existing folder keeps its mode.
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
        return systemError("mkdir", path);
    return {};
}

std::unexpected<Error> posixError(const char* operation, const std::string& path, int code)
{
    return systemError(operation, path, code);
}

} // namespace fileSteps

Result<> removeFile(const std::string& path)
{
    TRY(admitRemoval(path));
    TRY(admitDiskChange("remove", path));
    // A file already missing counts as removed and is noted like any other removal.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return systemError("remove", path);
    noteDiskChange(DiskChange::Kind::remove, path);
    return {};
}

Result<bool> removeFolder(const std::string& path)
{
    TRY(admitRemoval(path));
    TRY(admitDiskChange("remove", path));
    if (::rmdir(path.c_str()) == 0 || errno == ENOENT) {
        noteDiskChange(DiskChange::Kind::dropFolder, path);
        return true;
    }
    // POSIX lets a system report a folder that still holds entries with either code.
    if (errno == ENOTEMPTY || errno == EEXIST)
        return false;
    return systemError("remove", path);
}

// An error does not prove that the old file still stands: when the rename succeeds and the folder
// sync fails, `to` is already the new file.
Result<> replaceFile(const std::string& from, const std::string& to)
{
    TRY(admitDiskChange("rename", from));
    if (::rename(from.c_str(), to.c_str()) != 0)
        return systemError("rename", from);
    noteDiskChange(DiskChange::Kind::rename, from, to);
    // The rename itself must survive a power loss: sync the folder that holds it.
    return syncFolder(dirPart(to));
}

Result<> syncFolder(const std::string& folder)
{
    TRY(admitDiskChange("sync", folder));
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return systemError("sync", folder);
    int synced = ::fsync(dir);
    // Kept before the close, which may change errno.
    int error = errno;
    ::close(dir);
    if (synced != 0 && error != EINVAL)
        return systemError("sync", folder, error);
    noteDiskChange(DiskChange::Kind::syncFolder, folder);
    return {};
}

Result<std::uint64_t> freeDiskBytes(const std::string& folder)
{
    if (auto pretended = pretendedFreeDiskBytes())
        return *pretended;
    struct statvfs st;
    if (::statvfs(folder.c_str(), &st) != 0)
        return systemError("statvfs", folder);
    // f_bavail counts blocks of f_frsize bytes. The cast comes first so that the product is made
    // in 64 bits: 2000000 blocks of 4096 give 8192000000, more than 32 bits hold.
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

Result<> setFileTimes(const std::string& path, std::int64_t unixSeconds)
{
    TRY(admitDiskChange("utimes", path));
    timespec times[2];
    // Entry 0 is the access time and entry 1 the modification time; both get the same whole
    // second.
    times[0].tv_sec = static_cast<time_t>(unixSeconds);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        return systemError("utimes", path);
    return {};
}

std::optional<std::string> executablePath()
{
    if (auto pretended = pretendedExecutablePath())
        return pretended;
    std::string buffer(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink cuts a long path without saying so and adds no NUL. A result that fills all 4096
    // bytes may be cut, so 4095 is the longest accepted.
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size())
        return std::nullopt;
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}
