#include "platform/Device.h"

#include "platform/File.h"
#include "platform/Unicode.h"

#include <windows.h>
#include <winioctl.h>

#include <string>

namespace {

// Binds a procedure by name; null where the system lacks it. The address goes
// through void (*)(), the one function type that converts to any other without
// the compiler taking it for a mismatch.
template <class Procedure>
void bind(Procedure& procedure, HMODULE module, const char* name)
{
    procedure = reinterpret_cast<Procedure>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The volume procedures, bound by name on first use from the kernel32 that is
// already loaded, as every other system procedure beyond the file calls is.
struct VolumeCalls {
    decltype(&::GetVolumePathNameW) getVolumePathName = nullptr;
    decltype(&::GetVolumeNameForVolumeMountPointW) getVolumeName = nullptr;
    decltype(&::DeviceIoControl) deviceIoControl = nullptr;

    VolumeCalls()
    {
        HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        if (!kernel)
            return;
        bind(getVolumePathName, kernel, "GetVolumePathNameW");
        bind(getVolumeName, kernel, "GetVolumeNameForVolumeMountPointW");
        bind(deviceIoControl, kernel, "DeviceIoControl");
    }
};

const VolumeCalls& volumeCalls()
{
    static const VolumeCalls calls; // bound once, race-free
    return calls;
}

} // namespace

DeviceFacts deviceOf(const std::string& path)
{
    const VolumeCalls& calls = volumeCalls();
    U16 name = systemPath(path);
    if (!calls.getVolumePathName || !calls.getVolumeName || !calls.deviceIoControl || !name.get() ||
        GetFileAttributesW(name.w()) == INVALID_FILE_ATTRIBUTES)
        return {};
    wchar_t root[MAX_PATH + 1];
    if (!calls.getVolumePathName(name.w(), root, MAX_PATH + 1))
        return {};
    DeviceFacts facts;
    wchar_t volume[MAX_PATH + 1];
    // A share or a drive without a volume name: the mount point names it.
    std::wstring device = calls.getVolumeName(root, volume, MAX_PATH + 1) ? volume : root;
    facts.key = utf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(device.c_str()), device.size()));
    if (device.rfind(L"\\\\?\\Volume", 0) != 0)
        return facts; // a network share, a subst drive: the system does not say
    // The volume itself opens without its trailing backslash; no access is
    // needed to ask for its properties.
    std::wstring handlePath = device;
    if (!handlePath.empty() && handlePath.back() == L'\\')
        handlePath.pop_back();
    HANDLE handle = CreateFileW(handlePath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return facts;
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceSeekPenaltyProperty;
    query.QueryType = PropertyStandardQuery;
    DEVICE_SEEK_PENALTY_DESCRIPTOR answer{};
    DWORD returned = 0;
    BOOL asked = calls.deviceIoControl(handle, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &answer,
                                       sizeof answer, &returned, nullptr);
    CloseHandle(handle);
    if (asked && returned >= sizeof answer)
        facts.penalty = answer.IncursSeekPenalty ? SeekPenalty::seeks : SeekPenalty::none;
    return facts;
}
