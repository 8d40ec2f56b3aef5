#include "platform/Folder.h"

#include "platform/File.h"
#include "platform/Path.h"
#include "platform/Unicode.h"

#include <windows.h>

#include <memory>
#include <utility>

namespace {

struct SearchCloser {
    void operator()(HANDLE search) const { FindClose(search); }
};

// FILE_ID_INFO, which the headers show only to Windows 8 and later; Windows 7
// refuses the query and the 64-bit file index of GetFileInformationByHandle is
// used instead (unique there: ReFS, whose IDs need 128 bits, came with Windows 8).
struct FileIdInfo128 {
    ULONGLONG volumeSerialNumber;
    BYTE fileId[16];
};
constexpr auto fileIdInfoClass = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);

void appendHex(std::string& out, const void* bytes, std::size_t count)
{
    constexpr char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char byte = static_cast<const unsigned char*>(bytes)[i];
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 15]);
    }
}

} // namespace

std::vector<FolderEntry> listFolder(const std::string& folder)
{
    std::vector<FolderEntry> entries;
    U16 pattern = systemPath(joinPath(folder, "*"));
    if (!pattern.get())
        return entries;
    WIN32_FIND_DATAW found{};
    HANDLE first = FindFirstFileExW(pattern.w(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                    FIND_FIRST_EX_LARGE_FETCH);
    if (first == INVALID_HANDLE_VALUE)
        return entries;
    std::unique_ptr<void, SearchCloser> search(first);
    do {
        std::string name = utf8FromUtf16(reinterpret_cast<const char16_t*>(found.cFileName));
        if (name == "." || name == "..")
            continue;
        // A junction or a folder link carries the folder attribute as well.
        entries.push_back({std::move(name), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(search.get(), &found));
    return entries;
}

Result<std::string> folderIdentity(const std::string& folder)
{
    U16 name = systemPath(folder);
    if (!name.get())
        return std::unexpected(systemFileError("open", folder, ERROR_INVALID_NAME));
    // Backup semantics is what opens a folder (a link or junction on the way is
    // followed to the folder itself); reading its attributes needs no right that a
    // running game or a scanner could hold against us.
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
    // The 128-bit ID first: on ReFS the 64-bit index need not be unique.
    FileIdInfo128 id;
    std::string identity;
    if (GetFileInformationByHandleEx(h, fileIdInfoClass, &id, sizeof id)) {
        identity.push_back('v');
        appendHex(identity, &id.volumeSerialNumber, sizeof id.volumeSerialNumber);
        identity.push_back('-');
        appendHex(identity, id.fileId, sizeof id.fileId);
        return identity;
    }
    identity.push_back('i');
    appendHex(identity, &info.dwVolumeSerialNumber, sizeof info.dwVolumeSerialNumber);
    identity.push_back('-');
    appendHex(identity, &info.nFileIndexHigh, sizeof info.nFileIndexHigh);
    appendHex(identity, &info.nFileIndexLow, sizeof info.nFileIndexLow);
    return identity;
}

Result<std::string> fullPath(const std::string& path)
{
    U16 name = u16(path);
    if (!name.get())
        return std::unexpected(systemFileError("open", path, ERROR_INVALID_NAME));
    // The system's own making of a full path: lexical, and it knows the drives'
    // current folders. The length it needs comes back when the buffer is short.
    std::u16string full(MAX_PATH, u'\0');
    for (;;) {
        DWORD n = GetFullPathNameW(name.w(), static_cast<DWORD>(full.size()), reinterpret_cast<wchar_t*>(full.data()),
                                   nullptr);
        if (n == 0)
            return std::unexpected(systemFileError("open", path, GetLastError()));
        bool fits = n < full.size();
        full.resize(n);
        if (fits)
            break;
    }
    return cleanPath(utf8FromUtf16(full));
}

Result<> setCurrentFolder(const std::string& folder)
{
    U16 name = systemPath(folder);
    if (!name.get() || !SetCurrentDirectoryW(name.w()))
        return std::unexpected(systemFileError("chdir", folder, name.get() ? GetLastError() : ERROR_INVALID_NAME));
    return {};
}

void withoutDriveErrorBoxes(const std::function<void()>& body)
{
    // The mode is the thread's own, so the window's thread keeps its boxes.
    DWORD previous = 0;
    bool changed = SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous) != 0;
    struct Restore {
        bool changed;
        DWORD previous;
        ~Restore()
        {
            if (changed)
                SetThreadErrorMode(previous, nullptr);
        }
    } restore{changed, previous};
    body();
}
