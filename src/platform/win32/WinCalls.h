// The system procedures beyond the file calls: the window, drawing, dialog,
// registry, process, volume, power, COM and accessibility libraries,
// bound lazily by name. No library below is a load-time import of the executable:
// each is loaded from the system folder at the first call of any of its
// procedures and stays loaded; a procedure's address is looked up at its first
// call and kept. So the command line loads none of the window libraries, and a
// planted DLL beside the executable is never picked up.
//
// Call them as sys::Name(...). Any thread may call; binding is race-free.
#pragma once

#include <windows.h>
#include <commdlg.h>
#include <objbase.h>
#include <oleacc.h>
#include <oleauto.h>

// The flat GDI+ interface, declared here for its signatures only (gdiplus.h's
// C++ wrappers are not used).
extern "C" {
typedef int GpStatus;
typedef float REAL;
typedef DWORD ARGB;
struct GpGraphics;
struct GpPath;
struct GpBrush;
struct GpSolidFill;
struct GpLineGradient;
struct GpRect {
    INT X, Y, Width, Height;
};
struct GdiplusStartupInput {
    UINT32 GdiplusVersion;
    void* DebugEventCallback;
    BOOL SuppressBackgroundThread;
    BOOL SuppressExternalCodecs;
};
GpStatus WINAPI GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, void* output);
GpStatus WINAPI GdipCreateFromHDC(HDC dc, GpGraphics** graphics);
GpStatus WINAPI GdipSetSmoothingMode(GpGraphics* graphics, int mode);
GpStatus WINAPI GdipSetPixelOffsetMode(GpGraphics* graphics, int mode);
GpStatus WINAPI GdipCreatePath(int fillMode, GpPath** path);
GpStatus WINAPI GdipDeletePath(GpPath* path);
GpStatus WINAPI GdipStartPathFigure(GpPath* path);
GpStatus WINAPI GdipAddPathArcI(GpPath* path, INT x, INT y, INT width, INT height, REAL startAngle, REAL sweepAngle);
GpStatus WINAPI GdipClosePathFigure(GpPath* path);
GpStatus WINAPI GdipAddPathRectangleI(GpPath* path, INT x, INT y, INT width, INT height);
GpStatus WINAPI GdipCreateSolidFill(ARGB color, GpSolidFill** brush);
GpStatus WINAPI GdipCreateLineBrushFromRectI(const GpRect* rect, ARGB color1, ARGB color2, int mode, int wrapMode,
                                             GpLineGradient** brush);
GpStatus WINAPI GdipDeleteBrush(GpBrush* brush);
GpStatus WINAPI GdipFillPath(GpGraphics* graphics, GpBrush* brush, GpPath* path);
GpStatus WINAPI GdipFillEllipseI(GpGraphics* graphics, GpBrush* brush, INT x, INT y, INT width, INT height);
GpStatus WINAPI GdipDeleteGraphics(GpGraphics* graphics);
}

// One list per library: X(library, procedure).
#define RUS_GDIPLUS_PROCS(X)                                                                         \
    X(gdiplus, GdiplusStartup) X(gdiplus, GdipCreateFromHDC) X(gdiplus, GdipSetSmoothingMode)        \
    X(gdiplus, GdipSetPixelOffsetMode) X(gdiplus, GdipCreatePath) X(gdiplus, GdipDeletePath)         \
    X(gdiplus, GdipStartPathFigure) X(gdiplus, GdipAddPathArcI) X(gdiplus, GdipClosePathFigure)      \
    X(gdiplus, GdipAddPathRectangleI)                                                                \
    X(gdiplus, GdipCreateSolidFill) X(gdiplus, GdipCreateLineBrushFromRectI) X(gdiplus, GdipDeleteBrush) \
    X(gdiplus, GdipFillPath) X(gdiplus, GdipFillEllipseI) X(gdiplus, GdipDeleteGraphics)

#define RUS_USER32_PROCS(X)                                                                          \
    X(user32, RegisterClassExW) X(user32, CreateWindowExW) X(user32, AdjustWindowRect)               \
    X(user32, GetSystemMetrics) X(user32, LoadCursorW) X(user32, LoadImageW) X(user32, SendMessageW) \
    X(user32, ShowWindow) X(user32, UpdateWindow) X(user32, GetMessageW) X(user32, TranslateMessage) \
    X(user32, DispatchMessageW) X(user32, DefWindowProcW) X(user32, PostQuitMessage)                 \
    X(user32, SetCursor) X(user32, SetTimer) X(user32, InvalidateRect) X(user32, MessageBoxW)        \
    X(user32, PostMessageW) X(user32, BeginPaint) X(user32, EndPaint) X(user32, GetClientRect)       \
    X(user32, DrawTextW) X(user32, NotifyWinEvent) X(user32, FlashWindowEx)                        \
    X(user32, GetForegroundWindow) X(user32, IsIconic) X(user32, MonitorFromRect)                    \
    X(user32, GetMonitorInfoW) X(user32, ClientToScreen) X(user32, ScreenToClient)                   \
    X(user32, IsWindowEnabled) X(user32, RegisterWindowMessageW) X(user32, ShutdownBlockReasonCreate)  \
    X(user32, ShutdownBlockReasonDestroy) X(user32, DestroyWindow)

#define RUS_GDI32_PROCS(X)                                                                           \
    X(gdi32, CreateFontW) X(gdi32, SelectObject) X(gdi32, SetTextColor)                              \
    X(gdi32, GetTextExtentPoint32W) X(gdi32, TextOutW) X(gdi32, SetTextCharacterExtra)               \
    X(gdi32, CreateCompatibleDC) X(gdi32, CreateCompatibleBitmap) X(gdi32, DeleteObject)             \
    X(gdi32, DeleteDC) X(gdi32, SetBkMode) X(gdi32, BitBlt)

#define RUS_COMDLG32_PROCS(X) X(comdlg32, GetOpenFileNameW)

#define RUS_KERNEL32_PROCS(X)                                                                   \
    X(kernel32, GetModuleHandleW) X(kernel32, CreateProcessW) X(kernel32, GetVolumePathNameW) \
    X(kernel32, GetVolumeNameForVolumeMountPointW) X(kernel32, DeviceIoControl)                \
    X(kernel32, SetThreadExecutionState)

#define RUS_ADVAPI32_PROCS(X) \
    X(advapi32, RegOpenKeyExW) X(advapi32, RegQueryValueExW) X(advapi32, RegEnumKeyExW) X(advapi32, RegCloseKey)

// COM for the taskbar's progress and the screen reader's object.
#define RUS_OLE32_PROCS(X) X(ole32, CoInitializeEx) X(ole32, CoUninitialize) X(ole32, CoCreateInstance)

#define RUS_OLEAUT32_PROCS(X) X(oleaut32, SysAllocString)

#define RUS_OLEACC_PROCS(X) X(oleacc, LresultFromObject) X(oleacc, CreateStdAccessibleObject)

#define RUS_SYSTEM_PROCS(X)                                                                       \
    RUS_GDIPLUS_PROCS(X) RUS_USER32_PROCS(X) RUS_GDI32_PROCS(X) RUS_COMDLG32_PROCS(X) RUS_KERNEL32_PROCS(X) \
    RUS_ADVAPI32_PROCS(X) RUS_OLE32_PROCS(X) RUS_OLEAUT32_PROCS(X) RUS_OLEACC_PROCS(X)

// The libraries, in the order of SystemLibrary; each is loaded as <name>.dll.
#define RUS_SYSTEM_LIBRARIES(L) \
    L(gdiplus) L(user32) L(gdi32) L(comdlg32) L(kernel32) L(advapi32) L(ole32) L(oleaut32) L(oleacc)

enum class SystemLibrary {
#define RUS_LIBRARY_ID(name) name,
    RUS_SYSTEM_LIBRARIES(RUS_LIBRARY_ID)
#undef RUS_LIBRARY_ID
};

enum class SystemProc {
#define RUS_PROC_ID(library, name) name,
    RUS_SYSTEM_PROCS(RUS_PROC_ID)
#undef RUS_PROC_ID
};

struct SystemProcEntry {
    SystemLibrary library;
    const char* name;
};

inline constexpr SystemProcEntry systemProcTable[] = {
#define RUS_PROC_ENTRY(library, name) {SystemLibrary::library, #name},
    RUS_SYSTEM_PROCS(RUS_PROC_ENTRY)
#undef RUS_PROC_ENTRY
};

// The procedure's address, binding it (and loading its library) on first use;
// null when the library or the procedure cannot be found.
void* findSystemProc(SystemProc proc);

// As findSystemProc, but a procedure that every 64-bit Windows has and this one
// lacks leaves nothing sensible to do: the process ends with exit code 3.
void* systemProc(SystemProc proc);

// Whether the library has been loaded by this process through the table.
bool systemLibraryLoaded(SystemLibrary library);

// For tests: from now on the table hands out address for proc, a stand-in of
// the same signature that records its calls; null binds the real one again at
// its next call. Not while another thread may call proc.
void replaceSystemProc(SystemProc proc, void* address);

namespace sys {
#define RUS_PROC_CALLER(library, name)                                                    \
    template <class... Args>                                                              \
    inline auto name(Args... args)                                                        \
    {                                                                                     \
        return reinterpret_cast<decltype(&::name)>(systemProc(SystemProc::name))(args...); \
    }
RUS_SYSTEM_PROCS(RUS_PROC_CALLER)
#undef RUS_PROC_CALLER
} // namespace sys
