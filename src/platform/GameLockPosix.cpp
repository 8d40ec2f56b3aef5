#include "platform/GameLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

// flock on the folder's own open file: it follows the inode whatever path reached
// it, and the kernel drops it with the last descriptor, so with the process.

GameLock::GameLock(int fd)
    : fd_(fd)
{
}

GameLock::GameLock(GameLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
{
}

GameLock& GameLock::operator=(GameLock&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

GameLock::~GameLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

Result<GameLock> GameLock::take(const std::string& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        int code = errno;
        return fail("open " + folder + ": " + std::strerror(code),
                    code == ENOENT || code == ENOTDIR ? Cause::missing : Cause::other);
    }
    GameLock lock(fd);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int code = errno;
        if (code == EINTR)
            continue;
        return fail("lock " + folder + ": " + std::strerror(code),
                    code == EWOULDBLOCK ? Cause::held : Cause::other);
    }
    return lock;
}
