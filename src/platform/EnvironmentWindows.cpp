/*
 * Asks the system twice, first for the value's size, then for its text.
 */
#include "platform/Environment.h"

#include "platform/Unicode.h"

#include <windows.h>

std::optional<std::string> environmentVariable(const std::string& name)
{
    U16 wide = u16(name);
    if (!wide.get())
        return std::nullopt;
    DWORD units = GetEnvironmentVariableW(wide.w(), nullptr, 0);
    if (units == 0)
        return std::nullopt;
    std::u16string value(units, u'\0');
    DWORD got = GetEnvironmentVariableW(wide.w(), reinterpret_cast<wchar_t*>(value.data()), units);
    // For "abc" units is 4, with the NUL, and got is 3; got >= units means the value grew between
    // the calls.
    if (got == 0 || got >= units)
        return std::nullopt;
    value.resize(got);
    return utf8FromUtf16(value);
}
