#include "platform/GameLock.h"

#include "platform/File.h"
#include "platform/Unicode.h"

#include <windows.h>

#include <cstdio>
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

// FILE_ID_INFO, which the headers show only to Windows 8 and later; Windows 7
// refuses the query and the 64-bit file index of GetFileInformationByHandle is
// used instead (unique there: ReFS, whose IDs need 128 bits, came with Windows 8).
struct FileIdInfo128 {
    ULONGLONG volumeSerialNumber;
    BYTE fileId[16];
};
constexpr auto fileIdInfoClass = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);

std::string hex(const void* bytes, std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", static_cast<const unsigned char*>(bytes)[i]);
        out += pair;
    }
    return out;
}

// The folder's identity as text: which volume, which file on it.
Result<std::string> folderIdentity(const std::string& folder)
{
    U16 name = systemPath(folder);
    // Backup semantics is what opens a folder; reading its attributes needs no
    // right that a running game or a scanner could hold against us.
    HANDLE h = CreateFileW(name.w(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::unexpected(systemFileError("open", folder, GetLastError()));
    File owner(h, folder);
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info))
        return std::unexpected(systemFileError("open", folder, GetLastError()));
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        Error error = systemFileError("open", folder, ERROR_DIRECTORY);
        error.cause = Cause::missing;
        return std::unexpected(std::move(error));
    }
    FileIdInfo128 id;
    if (GetFileInformationByHandleEx(h, fileIdInfoClass, &id, sizeof id))
        return "v" + hex(&id.volumeSerialNumber, sizeof id.volumeSerialNumber) + "-" + hex(id.fileId, sizeof id.fileId);
    return "i" + hex(&info.dwVolumeSerialNumber, sizeof info.dwVolumeSerialNumber) + "-" +
        hex(&info.nFileIndexHigh, sizeof info.nFileIndexHigh) + hex(&info.nFileIndexLow, sizeof info.nFileIndexLow);
}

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
