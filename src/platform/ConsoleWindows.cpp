/*
 * Hands the bytes to WriteFile on the standard output handle, repeating until all are taken or a
 * call fails.
 */
#include "platform/Console.h"

#include <windows.h>

void prepareOutput()
{
}

void writeOutput(std::string_view text)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE)
        return;
    while (!text.empty()) {
        DWORD n = 0;
        if (!WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) || n == 0)
            return;
        text.remove_prefix(n);
    }
}
