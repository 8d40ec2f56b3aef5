#include "platform/QuickExit.h"

#include <windows.h>

void quickExit(int code)
{
    // TerminateProcess rather than ExitProcess: no library's detach runs while the
    // held thread may own a lock that it needs.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    ExitProcess(static_cast<UINT>(code));
}
