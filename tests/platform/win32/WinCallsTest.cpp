/*
 * Checks the table of Windows procedures that are looked up at run time: each entry must be found,
 * libraries must load only on first use and from the system folder, and calls through `sys` must
 * reach the real procedure.
 */
#include "platform/win32/WinCalls.h"

#include <gtest/gtest.h>

#include <string>

TEST(WinCalls, EveryProcedureOfTheTableIsFoundInItsSystemLibrary)
{
    // Holds only while nothing earlier in this process has loaded these libraries, so it must come
    // before the loop.
    EXPECT_FALSE(systemLibraryLoaded(SystemLibrary::gdiplus)) << "nothing is loaded before its first use";
    EXPECT_FALSE(systemLibraryLoaded(SystemLibrary::comdlg32));
    for (const SystemProcEntry& entry : systemProcTable) {
        // An entry's position in the table serves as its enum value, so both must keep the same
        // order.
        auto proc = static_cast<SystemProc>(&entry - systemProcTable);
        EXPECT_NE(findSystemProc(proc), nullptr) << entry.name;
    }
    EXPECT_TRUE(systemLibraryLoaded(SystemLibrary::gdiplus));
}

TEST(WinCalls, LibrariesComeFromTheSystemFolder)
{
    // Called so that user32.dll is loaded before its handle is asked for.
    sys::GetSystemMetrics(SM_CXSCREEN);
    wchar_t systemFolder[MAX_PATH];
    UINT length = GetSystemDirectoryW(systemFolder, MAX_PATH);
    ASSERT_GT(length, 0u);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    ASSERT_NE(user32, nullptr);
    wchar_t loaded[MAX_PATH];
    DWORD n = GetModuleFileNameW(user32, loaded, MAX_PATH);
    ASSERT_GT(n, length);
    EXPECT_EQ(_wcsnicmp(loaded, systemFolder, length), 0);
}

TEST(WinCalls, BoundProceduresAreCallable)
{
    // kernel32 is in every process: the table must hand out the same procedure.
    EXPECT_EQ(sys::GetModuleHandleW(nullptr), GetModuleHandleW(nullptr));
    EXPECT_EQ(findSystemProc(SystemProc::GetModuleHandleW),
              reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetModuleHandleW")));
}
