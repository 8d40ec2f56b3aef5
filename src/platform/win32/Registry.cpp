/*
 * Reads text values and subkey names from the registry and returns them as UTF-8. Each call opens
 * its key for reading, asks it for the value or the names, and closes it when the local
 * RegistryKey goes out of scope, so no handle is kept between calls. A key that cannot be opened
 * gives an empty result.
 */
#include "platform/win32/Registry.h"

#include "platform/Unicode.h"
#include "platform/win32/WinCalls.h"

#include <utility>

namespace {

// One open registry key, closed on every path.
class RegistryKey {
public:
    static std::optional<RegistryKey> open(RegistryRoot root, const std::string& path)
    {
        U16 name = u16(path);
        HKEY key = nullptr;
        HKEY rootKey = root == RegistryRoot::currentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
        // A null name must be refused here, because the system would take it for the root key
        // itself.
        if (!name.get() || sys::RegOpenKeyExW(rootKey, name.w(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return std::nullopt;
        return RegistryKey(key);
    }

    // The source is left with null, so its destructor does not close the handle a second time.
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

    // Asks for the size first, then reads into a buffer of that size. An empty stored text gives
    // an empty string, not none.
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
        // In goes the room in bytes, without the spare unit; out comes the number of bytes
        // written.
        DWORD got = bytes;
        if (sys::RegQueryValueExW(key_, name.w(), nullptr, &type, reinterpret_cast<BYTE*>(units.data()), &got) !=
                ERROR_SUCCESS ||
            type != REG_SZ)
            return std::nullopt;
        // Four letters stored with their zero take 10 bytes: the buffer has 6 units, this leaves
        // 5, and the cut at the first zero leaves 4.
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
            // Set anew for each key, since the call replaces the buffer's size with the length of
            // the name.
            DWORD length = 256;
            LONG status = sys::RegEnumKeyExW(key_, index, name, &length, nullptr, nullptr, nullptr, nullptr);
            // The end of the list arrives as an error status too; after any other failure the
            // names read so far are returned.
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

} // namespace

std::optional<std::string> registryText(RegistryRoot root, const std::string& key, const std::string& value)
{
    auto opened = RegistryKey::open(root, key);
    return opened ? opened->text(value) : std::nullopt;
}

std::vector<std::string> registrySubkeys(RegistryRoot root, const std::string& key)
{
    auto opened = RegistryKey::open(root, key);
    return opened ? opened->subkeys() : std::vector<std::string>{};
}
