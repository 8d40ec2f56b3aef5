#include "platform/Device.h"

#include "platform/File.h"
#include "platform/Unicode.h"
#include "platform/win32/WinCalls.h"

#include <windows.h>
#include <winioctl.h>

#include <string>

DeviceFacts deviceOf(const std::string& path)
{
    U16 name = systemPath(path);
    if (!name.get() || GetFileAttributesW(name.w()) == INVALID_FILE_ATTRIBUTES)
        return {};
    wchar_t root[MAX_PATH + 1];
    if (!sys::GetVolumePathNameW(name.w(), root, MAX_PATH + 1))
        return {};
    DeviceFacts facts;
    wchar_t volume[MAX_PATH + 1];
    // A share or a drive without a volume name: the mount point names it.
    std::wstring device = sys::GetVolumeNameForVolumeMountPointW(root, volume, MAX_PATH + 1) ? volume : root;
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
    BOOL asked = sys::DeviceIoControl(handle, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &answer,
                                      sizeof answer, &returned, nullptr);
    CloseHandle(handle);
    if (asked && returned >= sizeof answer)
        facts.penalty = answer.IncursSeekPenalty ? SeekPenalty::seeks : SeekPenalty::none;
    return facts;
}
