#include "steps/SelfRemoval.h"

#include "platform/File.h"
#include "platform/Unicode.h"
#include "platform/win32/WinCalls.h"
#include "steps/SelfDeleteCommand.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::u16string systemFolder()
{
    wchar_t folder[MAX_PATH];
    UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return {};
    return std::u16string(reinterpret_cast<const char16_t*>(folder), length);
}

std::u16string upper(std::u16string_view text)
{
    std::u16string out(text);
    for (char16_t& c : out) {
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - 32);
    }
    return out;
}

// This process's environment block with name=value added (or replaced), in the
// system's order: a sequence of zero-terminated "NAME=value" strings sorted by
// name without regard to case, ending in an empty one.
std::u16string environmentWith(std::u16string_view name, std::u16string_view value)
{
    std::u16string key = upper(name) + u"=";
    std::vector<std::u16string> entries;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
            std::u16string entry(reinterpret_cast<const char16_t*>(p));
            if (!upper(entry).starts_with(key))
                entries.push_back(std::move(entry));
        }
        FreeEnvironmentStringsW(block);
    }
    auto after = std::find_if(entries.begin(), entries.end(), [&](const std::u16string& entry) {
        return !entry.starts_with(u"=") && upper(entry) > key;
    });
    entries.insert(after, std::u16string(name) + u"=" + std::u16string(value));
    std::u16string out;
    for (const std::u16string& entry : entries) {
        out += entry;
        out += u'\0';
    }
    out += u'\0';
    return out;
}

} // namespace

void scheduleSelfDelete()
{
    std::optional<std::string> self = executablePath();
    std::u16string system = systemFolder();
    if (!self || system.empty())
        return;

    // The path reaches the command processor only as the value of a variable of
    // its own environment, expanded once and never read again (see
    // selfDeleteCommand), so no sign in a folder name can turn the command against
    // another file. The processor and ping are taken from the system
    // folder, never from the game folder that the player started us in.
    U16 commandLine = u16(selfDeleteCommand());
    std::u16string application = system + u"\\cmd.exe";
    std::u16string environment = environmentWith(utf16FromUtf8(selfDeleteVariable), utf16FromUtf8(selfDeletePath(*self)));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (sys::CreateProcessW(reinterpret_cast<const wchar_t*>(application.c_str()), commandLine.w(), nullptr,
                            nullptr, FALSE, CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT,
                            environment.data(), reinterpret_cast<const wchar_t*>(system.c_str()), &startup,
                            &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}
