/*
 * Starts a detached helper process with one variable added to a copy of this process's
 * environment, and finds the system folder. startDetached converts its texts first and gives up
 * before any system call if one cannot be passed on, then builds the environment block and creates
 * the process. This process's own environment is left unchanged.
 */
#include "platform/win32/Process.h"

#include "platform/Unicode.h"
#include "platform/win32/WinCalls.h"

#include <algorithm>
#include <vector>

namespace {

// Changes ASCII letters only; other characters are compared as they stand.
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
    // The equals sign is part of the key so that PATH does not also match PATHEXT.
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
    // Entries that begin with an equals sign, such as the drives' current folders, are passed
    // over, so the new one never lands before them on their account. With A=1 and C=3 present, B
    // goes in front of C; with no later name it goes at the end.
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

std::optional<std::string> systemFolder()
{
    wchar_t folder[MAX_PATH];
    UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // A length of MAX_PATH or more means the buffer was too small and holds no usable path.
    if (length == 0 || length >= MAX_PATH)
        return std::nullopt;
    return utf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(folder), length));
}

std::optional<unsigned long> startDetached(const std::string& application, const std::string& commandLine,
                                           const std::string& folder, const std::string& name,
                                           const std::string& value)
{
    U16 app = u16(application);
    U16 line = u16(commandLine);
    U16 in = u16(folder);
    // Null has a meaning of its own to CreateProcessW: a null application is taken from the
    // command line and a null folder is the current one.
    if (!app.get() || !line.get() || !in.get())
        return std::nullopt;
    std::u16string environment = environmentWith(utf16FromUtf8(name), utf16FromUtf8(value));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The command line must be a writable buffer, as CreateProcessW may modify it. The Unicode
    // flag is needed because the environment block is UTF-16.
    if (!sys::CreateProcessW(app.w(), line.w(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT,
                             environment.data(), in.w(), &startup, &process))
        return std::nullopt;
    // Closing the handles does not end the process.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return process.dwProcessId;
}
