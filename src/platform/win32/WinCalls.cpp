#include "platform/win32/WinCalls.h"

#include <atomic>
#include <iterator>
#include <string>

namespace {

// The file of each library, from the same list as SystemLibrary.
constexpr const wchar_t* libraryFiles[] = {
#define RUS_LIBRARY_FILE(name) L"" #name ".dll",
    RUS_SYSTEM_LIBRARIES(RUS_LIBRARY_FILE)
#undef RUS_LIBRARY_FILE
};

std::atomic<HMODULE> libraries[std::size(libraryFiles)];
// Static storage starts as null, which means not bound yet.
std::atomic<void*> procs[std::size(systemProcTable)];

HMODULE loadFromSystemFolder(const wchar_t* file)
{
    HMODULE module = LoadLibraryExW(file, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module || GetLastError() != ERROR_INVALID_PARAMETER)
        return module;
    // Systems without the restricted search flags: name the system folder outright.
    wchar_t folder[MAX_PATH];
    UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // When the buffer is too small, the call returns the size needed, not a length written.
    if (length == 0 || length >= MAX_PATH)
        return nullptr;
    std::wstring path(folder, length);
    path += L'\\';
    path += file;
    return LoadLibraryW(path.c_str());
}

HMODULE library(SystemLibrary which)
{
    auto index = static_cast<std::size_t>(which);
    HMODULE module = libraries[index].load(std::memory_order_acquire);
    if (!module) {
        // Two threads may race here; both get the same module and the extra
        // reference is harmless, as libraries stay loaded for the whole run.
        module = loadFromSystemFolder(libraryFiles[index]);
        // A failed load stores null, so the next request tries again.
        libraries[index].store(module, std::memory_order_release);
    }
    return module;
}

} // namespace

void* findSystemProc(SystemProc proc)
{
    auto index = static_cast<std::size_t>(proc);
    void* address = procs[index].load(std::memory_order_acquire);
    if (address)
        return address;
    HMODULE module = library(systemProcTable[index].library);
    if (!module)
        return nullptr;
    address = reinterpret_cast<void*>(GetProcAddress(module, systemProcTable[index].name));
    // Racing threads look up the same name in the same module, so a second store changes nothing.
    procs[index].store(address, std::memory_order_release);
    return address;
}

void* systemProc(SystemProc proc)
{
    void* address = findSystemProc(proc);
    // ExitProcess does not return, so the sys:: callers can use the result without a null check.
    if (!address)
        ExitProcess(3);
    return address;
}

bool systemLibraryLoaded(SystemLibrary which)
{
    return libraries[static_cast<std::size_t>(which)].load() != nullptr;
}

void replaceSystemProc(SystemProc proc, void* address)
{
    procs[static_cast<std::size_t>(proc)].store(address, std::memory_order_release);
}
