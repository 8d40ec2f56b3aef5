#include "platform/HeldFolder.h"

#include "platform/Folder.h"
#include "platform/Path.h"

#include <windows.h>

#include <utility>

namespace {

std::unexpected<Error> notAFolder(const std::string& path)
{
    return fail("open " + path + ": не папка (ссылка или файл)");
}

} // namespace

bool isLinkOrJunction(const std::string& given)
{
    // Cleaned, so that a trailing separator does not lead through the link.
    const std::string path = cleanPath(given);
    U16 name = systemPath(path);
    if (!name.get())
        return false;
    DWORD attributes = GetFileAttributesW(name.w());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

HeldFolder::HeldFolder(void* handle, std::string path, std::string identity)
    : handle_(handle)
    , identity_(std::move(identity))
    , path_(std::move(path))
{
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr))
    , identity_(std::move(other.identity_))
    , path_(std::move(other.path_))
{
}

HeldFolder::~HeldFolder()
{
    if (handle_)
        CloseHandle(handle_);
}

Result<HeldFolder> HeldFolder::open(const std::string& given)
{
    const std::string path = cleanPath(given);
    U16 name = systemPath(path);
    if (!name.get())
        return std::unexpected(systemFileError("open", path, ERROR_INVALID_NAME));
    // The folder itself, never what a reparse point leads to; held without
    // sharing its deletion, so that nobody renames or replaces it meanwhile.
    HANDLE h = CreateFileW(name.w(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::unexpected(systemFileError("open", path, GetLastError()));
    HeldFolder held(h, path, {});
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info))
        return std::unexpected(systemFileError("open", path, GetLastError()));
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return notAFolder(path);
    held.identity_ = TRY(folderIdentity(path));
    return held;
}

Result<> HeldFolder::removeEntry(std::string_view name)
{
    // The path leads into the folder held: it cannot be replaced while held.
    return removeFile(joinPath(path_, name));
}

EntryKind HeldFolder::entryKind(std::string_view name) const
{
    return ::entryKind(joinPath(path_, name));
}

Result<bool> HeldFolder::removeSelf()
{
    if (handle_)
        CloseHandle(handle_);
    handle_ = nullptr;
    // Only the folder held is removed, never what took its place meanwhile.
    if (!fileExists(path_))
        return true;
    auto identity = folderIdentity(path_);
    if (isLinkOrJunction(path_) || !identity || *identity != identity_)
        return notAFolder(path_);
    return removeFolder(path_);
}
