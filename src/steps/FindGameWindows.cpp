#include "steps/FindGame.h"

#include "platform/File.h"
#include "platform/Path.h"
#include "platform/Unicode.h"
#include "platform/win32/WinCalls.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// One open registry key, closed on every path.
class RegistryKey {
public:
    static std::optional<RegistryKey> open(HKEY root, const std::string& path)
    {
        U16 name = u16(path);
        HKEY key = nullptr;
        if (!name.get() || sys::RegOpenKeyExW(root, name.w(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return std::nullopt;
        return RegistryKey(key);
    }

    RegistryKey(RegistryKey&& other) noexcept
        : key_(std::exchange(other.key_, nullptr))
    {
    }
    RegistryKey& operator=(RegistryKey&&) = delete;
    ~RegistryKey()
    {
        if (key_)
            sys::RegCloseKey(key_);
    }

    std::optional<std::string> text(const std::string& value) const
    {
        U16 name = u16(value);
        if (!name.get())
            return std::nullopt;
        DWORD type = 0;
        DWORD bytes = 0;
        if (sys::RegQueryValueExW(key_, name.w(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
            type != REG_SZ)
            return std::nullopt;
        // The stored text need not end with a zero unit; one more is kept free for it.
        std::u16string units(bytes / sizeof(char16_t) + 1, u'\0');
        DWORD got = bytes;
        // A value that grew in between is read on a later search, not retried here.
        if (sys::RegQueryValueExW(key_, name.w(), nullptr, &type, reinterpret_cast<BYTE*>(units.data()), &got) !=
                ERROR_SUCCESS ||
            type != REG_SZ)
            return std::nullopt;
        units.resize(got / sizeof(char16_t));
        if (auto zero = units.find(u'\0'); zero != std::u16string::npos)
            units.resize(zero);
        return utf8FromUtf16(units);
    }

    std::vector<std::string> subkeys() const
    {
        std::vector<std::string> names;
        for (DWORD index = 0;; ++index) {
            wchar_t name[256]; // a key's name has at most 255 units
            DWORD length = 256;
            LONG status = sys::RegEnumKeyExW(key_, index, name, &length, nullptr, nullptr, nullptr, nullptr);
            if (status != ERROR_SUCCESS)
                break;
            names.push_back(utf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(name), length)));
        }
        return names;
    }

private:
    explicit RegistryKey(HKEY key)
        : key_(key)
    {
    }
    HKEY key_;
};

HKEY rootKey(RegistryRoot root)
{
    return root == RegistryRoot::currentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

RegistryReader systemRegistry()
{
    RegistryReader registry;
    registry.text = [](RegistryRoot root, const std::string& key, const std::string& value) {
        auto opened = RegistryKey::open(rootKey(root), key);
        return opened ? opened->text(value) : std::nullopt;
    };
    registry.subkeys = [](RegistryRoot root, const std::string& key) {
        auto opened = RegistryKey::open(rootKey(root), key);
        return opened ? opened->subkeys() : std::vector<std::string>{};
    };
    return registry;
}

std::optional<std::string> environmentVariable(const wchar_t* name)
{
    DWORD units = GetEnvironmentVariableW(name, nullptr, 0);
    if (units == 0)
        return std::nullopt;
    std::u16string value(units, u'\0');
    DWORD got = GetEnvironmentVariableW(name, reinterpret_cast<wchar_t*>(value.data()), units);
    if (got == 0 || got >= units)
        return std::nullopt;
    value.resize(got);
    return utf8FromUtf16(value);
}

struct SearchCloser {
    void operator()(HANDLE search) const { FindClose(search); }
};

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};

std::string hex(std::uint64_t value)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, value >>= 4)
        out[static_cast<std::size_t>(i)] = digits[value & 15];
    return out;
}

// FILE_ID_INFO and its class number, which the headers show only to programs
// that require Windows 8; the call fails on older systems and the older query
// serves there.
struct FileIdInformation {
    ULONGLONG volumeSerialNumber;
    unsigned char fileId[16];
};
constexpr auto fileIdInfoClass = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);

// The volume and file ID of an open file or folder; none when the system tells
// neither. The 128-bit ID comes first: on ReFS the 64-bit index of the older
// query need not be unique.
std::optional<std::string> fileIdentity(HANDLE handle)
{
    FileIdInformation id{};
    if (GetFileInformationByHandleEx(handle, fileIdInfoClass, &id, sizeof id)) {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        std::memcpy(&low, id.fileId, sizeof low);
        std::memcpy(&high, id.fileId + sizeof low, sizeof high);
        return "file " + hex(id.volumeSerialNumber) + ":" + hex(high) + hex(low);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info)) {
        std::uint64_t index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
        return "index " + hex(info.dwVolumeSerialNumber) + ":" + hex(index);
    }
    return std::nullopt;
}

} // namespace

StoreLocations storeLocations()
{
    return windowsStoreLocations(systemRegistry(), environmentVariable(L"ProgramData"));
}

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

std::string folderIdentity(const std::string& folder)
{
    U16 name = systemPath(folder);
    if (name.get()) {
        // Reading the attributes is all the ID needs; backup semantics lets a folder
        // open, and a link or junction on the way is followed to the folder itself.
        HANDLE opened = CreateFileW(name.w(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (opened != INVALID_HANDLE_VALUE) {
            std::unique_ptr<void, HandleCloser> handle(opened);
            if (auto identity = fileIdentity(handle.get()))
                return *identity;
        }
    }
    return lowerCase(cleanPath(folder, PathStyle::windows));
}

std::vector<std::string> withoutDriveErrorBoxes(const std::function<std::vector<std::string>()>& search)
{
    // The mode is the thread's own, so the window's thread keeps its boxes. When
    // the system refuses the change the search runs anyway, boxes and all.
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
    return search();
}
