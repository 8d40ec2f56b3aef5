#include "platform/File.h"

#include "platform/DiskRecord.h"
#include "platform/DiskStops.h"
#include "platform/FileSteps.h"
#include "platform/Holds.h"
#include "platform/Path.h"
#include "platform/Unicode.h"

#include <windows.h>

#include <algorithm>
#include <iterator>

namespace {

std::string systemText(DWORD code)
{
    wchar_t* buffer = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || !buffer)
        return "системная ошибка " + std::to_string(code);
    std::u16string text(reinterpret_cast<char16_t*>(buffer), length);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' '))
        text.pop_back();
    return utf8FromUtf16(text);
}

Cause causeOf(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY:     // a drive without its disc or card
    case ERROR_BAD_NETPATH:   // no such host
    case ERROR_BAD_NET_NAME:  // no such share
    case ERROR_INVALID_NAME:  // no file can have this name
    case ERROR_BAD_PATHNAME:
        return Cause::missing;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE: // another program maps the file into its memory
    case ERROR_DELETE_PENDING:   // removed, but still open somewhere
    case ERROR_BUSY:
    case ERROR_DRIVE_LOCKED:
        return Cause::held;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_FILE_READ_ONLY:
    case ERROR_PRIVILEGE_NOT_HELD:
        return Cause::refused;
    default:
        return Cause::other;
    }
}

std::unexpected<Error> systemError(const char* operation, const std::string& path, DWORD code = GetLastError())
{
    return std::unexpected(systemFileError(operation, path, code));
}

// A path with a NUL cannot name a file; the system gets a null pointer for it and
// reports the failure itself.
const wchar_t* wide(const U16& path)
{
    return path.w();
}

// A virus scanner or the search indexer opens a file that was just written or
// read for a moment, often without sharing it; an open, rename or replacement
// that meets it fails with one of these errors and succeeds a little later.
bool passingHold(DWORD code)
{
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_ACCESS_DENIED ||
        code == ERROR_USER_MAPPED_FILE;
}

// The waits between the attempts, growing: 900 ms in all, nine attempts.
constexpr DWORD scannerWaitsMs[] = {25, 50, 75, 100, 125, 150, 175, 200};

bool isFolder(const U16& name)
{
    DWORD attributes = GetFileAttributesW(wide(name));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A file carrying the read-only attribute, which refuses writing to everyone.
bool readOnlyFile(const U16& name)
{
    DWORD attributes = GetFileAttributesW(wide(name));
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        (attributes & FILE_ATTRIBUTE_READONLY);
}

// Runs attempt (true on success; the system's last error tells why not) on the
// file `name` until it succeeds, fails otherwise than by a passing hold, or the
// waits are spent. The result is ERROR_SUCCESS or the last attempt's error. A
// folder where a file is meant, and a read-only file, are refused with access
// denied at once, and for good.
template <class Attempt>
DWORD withScannerWaits(const U16& name, Attempt attempt)
{
    for (std::size_t i = 0;; ++i) {
        if (attempt())
            return ERROR_SUCCESS;
        DWORD code = GetLastError();
        if (!passingHold(code) || i == std::size(scannerWaitsMs) ||
            (code == ERROR_ACCESS_DENIED && (isFolder(name) || readOnlyFile(name))))
            return code;
        holdAt(HoldPoint::scannerWait);
        Sleep(scannerWaitsMs[i]);
    }
}

constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// MoveFileEx reports a source or target that another program has open without
// sharing its deletion as access denied, as it does a refusal; opening the file
// for deletion tells the two apart.
bool heldAgainstDeletion(const U16& name)
{
    HANDLE h = CreateFileW(wide(name), DELETE, shareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

// Each read or write call moves at most this much: the system counts in 32 bits.
constexpr std::size_t maxTransfer = std::size_t{1} << 30;

// The error of writing to a file that carries the read-only attribute.
std::unexpected<Error> readOnlyError(const char* operation, const std::string& path)
{
    Error error = systemFileError(operation, path, ERROR_ACCESS_DENIED);
    error.cause = Cause::readOnly;
    return std::unexpected(std::move(error));
}

Result<File> openWith(const std::string& path, DWORD access, DWORD disposition, DWORD attributes)
{
    U16 name = systemPath(path);
    // The attribute refuses writing to everyone, so it is looked at first: the
    // answer is the same as the system's, without the waits for scanners, and the
    // same under Wine, which lets its root user write such a file.
    if ((access & GENERIC_WRITE) && readOnlyFile(name))
        return readOnlyError("open", path);
    HANDLE h = INVALID_HANDLE_VALUE;
    DWORD code = withScannerWaits(name, [&] {
        h = CreateFileW(wide(name), access, shareAll, nullptr, disposition, attributes, nullptr);
        return h != INVALID_HANDLE_VALUE;
    });
    if (code == ERROR_ACCESS_DENIED && isFolder(name)) {
        // A folder where a file should be: no permission would help.
        Error error = systemFileError("open", path, code);
        error.cause = Cause::other;
        return std::unexpected(std::move(error));
    }
    if (code == ERROR_ACCESS_DENIED && (access & GENERIC_WRITE) && readOnlyFile(name))
        return readOnlyError("open", path);
    if (code != ERROR_SUCCESS)
        return systemError("open", path, code);
    return File(h, path);
}

// Whether another program has the file open for reading, or shares nothing: an
// open for reading alone that lets others do anything but read then meets a
// sharing violation. It asks no write access, so nothing sees a write. The
// result is ERROR_SUCCESS or the last attempt's error, after the scanners' waits.
DWORD heldByAReader(const U16& name)
{
    HANDLE h = INVALID_HANDLE_VALUE;
    DWORD code = withScannerWaits(name, [&] {
        h = CreateFileW(wide(name), FILE_READ_DATA, FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        return h != INVALID_HANDLE_VALUE;
    });
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    return code;
}

bool heldCode(DWORD code)
{
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

OVERLAPPED at(std::int64_t offset)
{
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
    o.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return o;
}

FILETIME fileTime(std::int64_t unixSeconds)
{
    // FILETIME counts 100 ns intervals since 1601-01-01.
    std::uint64_t ticks = static_cast<std::uint64_t>(unixSeconds + 11644473600LL) * 10000000ULL;
    FILETIME t;
    t.dwLowDateTime = static_cast<DWORD>(ticks);
    t.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return t;
}

} // namespace

Error systemFileError(const char* operation, const std::string& path, unsigned long code)
{
    return Error{std::string(operation) + " " + path + ": " + systemText(code), causeOf(code)};
}

U16 systemPath(std::string_view path)
{
    if (path.find('\0') != std::string_view::npos || isAbsolutePath(path, PathStyle::windows))
        return u16(longPathForm(path));
    // The limit counts the whole path that the system makes of a relative one with
    // the current folder; so a relative path is made whole here when that is long.
    U16 name = u16(path);
    std::u16string full(MAX_PATH, u'\0');
    for (;;) {
        DWORD n = GetFullPathNameW(wide(name), static_cast<DWORD>(full.size()), reinterpret_cast<wchar_t*>(full.data()),
                                   nullptr);
        if (n == 0)
            return name;
        if (n < full.size()) {
            full.resize(n);
            break;
        }
        full.resize(n);
    }
    std::string whole = utf8FromUtf16(full);
    std::string form = longPathForm(whole);
    return form == whole ? std::move(name) : u16(form);
}

File::File(void* handle, std::string path)
    : handle_(handle)
    , path_(std::move(path))
{
}

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr))
    , path_(std::move(other.path_))
{
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        if (handle_)
            CloseHandle(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
    }
    return *this;
}

File::~File()
{
    if (handle_)
        CloseHandle(handle_);
}

bool File::isOpen() const
{
    return handle_ != nullptr;
}

std::int64_t File::size() const
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_, &size))
        return -1;
    return size.QuadPart;
}

Result<File> File::openRead(const std::string& path)
{
    TRY(admitReadAccess(path));
    return openWith(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
}

Result<File> File::openRegular(const std::string& path)
{
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of what it points
    // to; it is then refused below like a device or a pipe.
    TRY(admitReadAccess(path));
    File file = TRY(openWith(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT));
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(file.handle_) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.handle_, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)))
        return fail("open " + path + ": не обычный файл");
    return file;
}

Result<File> File::openReadWrite(const std::string& path)
{
    TRY(admitWriteAccess(path));
    return openWith(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
}

Result<> writableNow(const std::string& path)
{
    TRY(admitWriteAccess(path));
    U16 name = systemPath(path);
    if (readOnlyFile(name))
        return readOnlyError("open", path);
    DWORD code = heldByAReader(name);
    if (code == ERROR_SUCCESS)
        return {};
    if (code == ERROR_ACCESS_DENIED && isFolder(name)) {
        // A folder where a file should be, as openWith says.
        Error error = systemFileError("open", path, code);
        error.cause = Cause::other;
        return std::unexpected(std::move(error));
    }
    return systemError("open", path, code);
}

Result<> replaceableNow(const std::string& path)
{
    U16 target = systemPath(path);
    if (readOnlyFile(target))
        return readOnlyError("rename", path);
    if (isFolder(target))
        return systemError("rename", path + ".tmp", ERROR_ACCESS_DENIED); // no file goes over a folder
    DWORD code = heldByAReader(target);
    if (heldCode(code))
        return systemError("rename", path, ERROR_SHARING_VIOLATION);
    return {};
}

Result<File> File::create(const std::string& path, unsigned mode)
{
    TRY(admitDiskChange("open", path));
    DWORD attributes = (mode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    File file = TRY(openWith(path, GENERIC_WRITE, CREATE_ALWAYS, attributes));
    noteDiskChange(DiskChange::Kind::create, path);
    return file;
}

Result<std::size_t> File::read(std::span<std::byte> buffer)
{
    DWORD n = 0;
    DWORD want = static_cast<DWORD>(std::min(buffer.size(), maxTransfer));
    if (!ReadFile(handle_, buffer.data(), want, &n, nullptr)) {
        DWORD code = GetLastError();
        if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE)
            return 0;
        return systemError("read", path_, code);
    }
    return n;
}

Result<std::size_t> File::readSomeAt(std::span<std::byte> buffer, std::int64_t offset)
{
    OVERLAPPED o = at(offset);
    DWORD n = 0;
    DWORD want = static_cast<DWORD>(std::min(buffer.size(), maxTransfer));
    if (!ReadFile(handle_, buffer.data(), want, &n, &o)) {
        DWORD code = GetLastError();
        if (code != ERROR_HANDLE_EOF)
            return systemError("read", path_, code);
        return 0;
    }
    return n;
}

Result<std::size_t> File::writeSome(std::span<const std::byte> data, std::optional<std::int64_t> offset)
{
    OVERLAPPED o = at(offset.value_or(0));
    DWORD n = 0;
    DWORD want = static_cast<DWORD>(std::min(data.size(), maxTransfer));
    if (!WriteFile(handle_, data.data(), want, &n, offset ? &o : nullptr))
        return systemError("write", path_);
    if (n == 0)
        return systemError("write", path_, ERROR_WRITE_FAULT);
    return n;
}

std::unexpected<Error> File::negativeOffset(const char* operation) const
{
    return systemError(operation, path_, ERROR_NEGATIVE_SEEK);
}

Result<> File::flush()
{
    TRY(admitDiskChange("sync", path_));
    if (!FlushFileBuffers(handle_))
        return systemError("sync", path_);
    noteDiskChange(DiskChange::Kind::flush, path_);
    return {};
}

Result<> File::close()
{
    HANDLE h = std::exchange(handle_, nullptr);
    if (h && !CloseHandle(h))
        return systemError("close", path_);
    return {};
}

std::int64_t fileSize(const std::string& path)
{
    U16 name = systemPath(path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide(name), GetFileExInfoStandard, &data))
        return -1;
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
}

bool fileExists(const std::string& path)
{
    U16 name = systemPath(path);
    return GetFileAttributesW(wide(name)) != INVALID_FILE_ATTRIBUTES;
}

EntryKind entryKind(const std::string& path)
{
    U16 name = systemPath(path);
    DWORD attributes = GetFileAttributesW(wide(name));
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return EntryKind::none;
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
        return EntryKind::other;
    return EntryKind::regular;
}

namespace fileSteps {

Result<Standing> forRemoval(const std::string& path)
{
    U16 name = systemPath(path);
    DWORD attributes = GetFileAttributesW(wide(name));
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return Standing::nothing;
        return systemError("remove", path, code);
    }
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(wide(name), attributes & ~FILE_ATTRIBUTE_READONLY);
    bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    return folder ? Standing::folder : Standing::other;
}

Standing followed(const std::string& path)
{
    U16 name = systemPath(path);
    DWORD attributes = GetFileAttributesW(wide(name));
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Standing::nothing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Standing::folder : Standing::other;
}

std::unexpected<Error> notAFolder(const char* operation, const std::string& path)
{
    return systemError(operation, path, ERROR_DIRECTORY);
}

Result<std::vector<std::string>> children(const std::string& folder)
{
    std::vector<std::string> paths;
    U16 pattern = systemPath(joinPath(folder, "*"));
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(wide(pattern), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string child = utf8FromUtf16(reinterpret_cast<const char16_t*>(found.cFileName));
            if (child != "." && child != "..")
                paths.push_back(joinPath(folder, child));
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    return paths;
}

Result<> removeEmptyFolder(const std::string& path)
{
    U16 name = systemPath(path);
    if (!RemoveDirectoryW(wide(name)))
        return systemError("remove", path);
    return {};
}

Result<> removeEntry(const std::string& path)
{
    U16 name = systemPath(path);
    if (!DeleteFileW(wide(name)))
        return systemError("remove", path);
    return {};
}

Result<> makeFolder(const std::string& path, unsigned)
{
    U16 name = systemPath(path);
    if (!CreateDirectoryW(wide(name), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return systemError("mkdir", path);
    return {};
}

} // namespace fileSteps

Result<> removeFile(const std::string& path)
{
    TRY(admitRemoval(path));
    TRY(admitDiskChange("remove", path));
    U16 name = systemPath(path);
    // A read-only file refuses its removal for good; its flag goes first.
    DWORD attributes = GetFileAttributesW(wide(name));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(wide(name), attributes & ~FILE_ATTRIBUTE_READONLY);
    DWORD code = withScannerWaits(name, [&] { return DeleteFileW(wide(name)) != 0; });
    if (code == ERROR_SUCCESS || code == ERROR_FILE_NOT_FOUND) {
        noteDiskChange(DiskChange::Kind::remove, path);
        return {};
    }
    return systemError("remove", path, code);
}

Result<bool> removeFolder(const std::string& path)
{
    TRY(admitRemoval(path));
    TRY(admitDiskChange("remove", path));
    U16 name = systemPath(path);
    // A file deleted while a scanner still had it open stays in the folder until
    // the scanner lets go: "not empty" passes too, and is waited for like a hold.
    DWORD code = ERROR_SUCCESS;
    for (std::size_t i = 0;; ++i) {
        if (RemoveDirectoryW(wide(name))) {
            noteDiskChange(DiskChange::Kind::dropFolder, path);
            return true;
        }
        code = GetLastError();
        bool passing = passingHold(code) || code == ERROR_DIR_NOT_EMPTY;
        if (!passing || i == std::size(scannerWaitsMs))
            break;
        Sleep(scannerWaitsMs[i]);
    }
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
        noteDiskChange(DiskChange::Kind::dropFolder, path);
        return true;
    }
    if (code == ERROR_DIR_NOT_EMPTY)
        return false;
    return systemError("remove", path, code);
}

Result<> replaceFile(const std::string& from, const std::string& to)
{
    TRY(admitDiskChange("rename", from));
    U16 source = systemPath(from);
    U16 target = systemPath(to);
    if (readOnlyFile(target))
        return readOnlyError("rename", to);
    // Written through: the rename is on stable storage when the call returns, so
    // the folder needs no flush of its own.
    DWORD code = withScannerWaits(target, [&] {
        return MoveFileExW(wide(source), wide(target), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    });
    if (code == ERROR_ACCESS_DENIED && heldAgainstDeletion(target))
        return systemError("rename", to, ERROR_SHARING_VIOLATION);
    if (code == ERROR_ACCESS_DENIED && heldAgainstDeletion(source))
        return systemError("rename", from, ERROR_SHARING_VIOLATION);

    if (code != ERROR_SUCCESS)
        return systemError("rename", from, code);
    noteDiskChange(DiskChange::Kind::rename, from, to);
    noteDiskChange(DiskChange::Kind::syncFolder, dirPart(to));
    return {};
}

Result<> syncFolder(const std::string& folder)
{
    TRY(admitDiskChange("sync", folder));
    U16 name = systemPath(folder);
    // A folder opens only with backup semantics, and FlushFileBuffers wants a
    // handle that may write. Opening it meets no scanner's hold: nothing to wait for.
    HANDLE h = CreateFileW(wide(name), GENERIC_WRITE, shareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return systemError("sync", folder);
    File owner(h, folder);
    // A file system that cannot flush a folder at all (a network share may say
    // so) has only the renames' write-through to keep its names.
    if (!FlushFileBuffers(h)) {
        DWORD code = GetLastError();
        if (code != ERROR_INVALID_FUNCTION && code != ERROR_NOT_SUPPORTED)
            return systemError("sync", folder, code);
    }
    noteDiskChange(DiskChange::Kind::syncFolder, folder);
    return {};
}

Result<std::uint64_t> freeDiskBytes(const std::string& folder)
{
    if (auto pretended = pretendedFreeDiskBytes())
        return *pretended;
    U16 name = systemPath(folder);
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(wide(name), &available, nullptr, nullptr))
        return systemError("free space", folder);
    return available.QuadPart;
}

Result<> setFileTimes(const std::string& path, std::int64_t unixSeconds)
{
    TRY(admitDiskChange("utimes", path));
    U16 name = systemPath(path);
    // Opening for the attributes alone meets no sharing violation: nothing to wait for.
    HANDLE h = CreateFileW(wide(name), FILE_WRITE_ATTRIBUTES, shareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return systemError("utimes", path);
    File owner(h, path);
    FILETIME t = fileTime(unixSeconds);
    if (!SetFileTime(h, nullptr, &t, &t))
        return systemError("utimes", path);
    return {};
}

std::optional<std::string> executablePath()
{
    if (auto pretended = pretendedExecutablePath())
        return pretended;
    std::u16string buffer(MAX_PATH, u'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(buffer.data()),
                                     static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return std::nullopt;
        if (n < buffer.size()) {
            buffer.resize(n);
            return utf8FromUtf16(buffer);
        }
        if (buffer.size() >= 32768)
            return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}
