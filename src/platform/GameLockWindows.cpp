#include "platform/GameLock.h"

#include "platform/File.h"
#include "platform/Folder.h"
#include "platform/Unicode.h"

#include <windows.h>

#include <utility>

// A named mutex whose name is the folder's identity, the volume's serial number
// and the folder's file ID, which every spelling of its path (case, "..", short
// names, junctions, links) reaches alike. The mutex existing is the lock: a thread
// owning it plays no part, so a GameLock may move between threads. The system
// destroys it with its last handle, which is the holder's (the handle is not
// inherited by child processes), so it ends with the process however that ends.
// "Global\" shows it to every session: another user's desktop, a copy started as
// administrator.

namespace {

std::unexpected<Error> held(const std::string& folder)
{
    return fail("lock " + folder + ": с этой папкой уже работает другая копия программы", Cause::held);
}

} // namespace

GameLock::GameLock(void* handle)
    : handle_(handle)
{
}

GameLock::GameLock(GameLock&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr))
{
}

GameLock& GameLock::operator=(GameLock&& other) noexcept
{
    if (this != &other) {
        if (handle_)
            CloseHandle(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

GameLock::~GameLock()
{
    if (handle_)
        CloseHandle(handle_);
}

Result<GameLock> GameLock::take(const std::string& folder)
{
    std::string identity = TRY(folderIdentity(folder));
    U16 global = u16("Global\\rusifikator-game-" + identity);
    SetLastError(ERROR_SUCCESS);
    HANDLE h = CreateMutexW(nullptr, FALSE, global.w());
    DWORD code = GetLastError();
    if (!h && code == ERROR_ACCESS_DENIED) {
        // The name exists with a security descriptor that leaves us out (made by a
        // copy running as administrator or as another user), or this process may
        // not make names in the global space (a sandbox); then the session's own.
        HANDLE other = OpenMutexW(SYNCHRONIZE, FALSE, global.w());
        DWORD openCode = GetLastError();
        if (other) {
            CloseHandle(other);
            return held(folder);
        }
        if (openCode == ERROR_ACCESS_DENIED)
            return held(folder);
        U16 local = u16("Local\\rusifikator-game-" + identity);
        SetLastError(ERROR_SUCCESS);
        h = CreateMutexW(nullptr, FALSE, local.w());
        code = GetLastError();
    }
    if (!h)
        return std::unexpected(systemFileError("lock", folder, code));
    GameLock lock(h);
    if (code == ERROR_ALREADY_EXISTS)
        return held(folder);
    return lock;
}
