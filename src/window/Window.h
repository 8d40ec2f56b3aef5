// The main window: its creation, message loop, window procedure and paint.
// Window thread only (the process's first thread).
#pragma once

#include "window/AccessibleTree.h"
#include "window/Fonts.h"
#include "window/Input.h"
#include "window/Frame.h"
#include "window/Taskbar.h"
#include "window/WindowState.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <vector>

// The system's hold on a log-off or shutdown: ShutdownBlockReasonCreate with the
// reason, ShutdownBlockReasonDestroy with none. Window thread only.
using SessionEndHold = std::function<void(HWND window, const char* reason)>;

// What belongs to the window's thread alone: input state, the zones of the last
// picture, and the resources made once for the whole run.
struct WindowThreadState {
    InputState input;
    zoneList zones;
    FontSet fonts;
    HINSTANCE module = nullptr;
    HCURSOR arrow = nullptr;
    HCURSOR hand = nullptr;
    FrameCache frames;
    // What the taskbar button shows and what screen readers were last told,
    // brought up to date on every timer tick.
    std::unique_ptr<TaskbarButton> taskbar;
    TaskbarShown taskbarShown;
    std::vector<AccItem> announced;
    // The message the taskbar sends when it has made the window's button (again).
    UINT taskbarCreated = 0;
    // What the last paint drew from, so that a change that no click made (the
    // worker's end) is painted at the next tick at the latest.
    WindowSnapshot painted;
    // The log-off held while an operation writes, released on the first tick after.
    SessionEndHold holdSessionEnd;
    bool sessionEndHeld = false;
};

WindowThreadState& windowThread();

// Everything one picture depends on, as it stands now; the status fields are
// copied together under the status mutex.
WindowSnapshot takeSnapshot();

// Creates the cursors, the fonts, the class and the window with its icon, centred
// or, where the scaled window does not fit there, moved into the work area
// (Placement.h); shows and paints it; returns `mainWnd` (null when the system refuses the
// window). Installs no action hooks: the caller does. The taskbar button is the
// system's; the log-off hold the system's.
HWND createMainWindow();

// The window thread's state back to its start: the window destroyed (it leaves
// the screen at once), the taskbar's COM object released, the frame cache, the
// zones and what readers were told dropped. Called before the thread's
// apartment ends, on every way out of the window's life.
void endWindowThread();

// The window's whole life on the calling thread: joins a single-threaded COM
// apartment, creates the window with the button that makeTaskbar gives it, runs
// the message loop, then ends the window thread (endWindowThread) and joins the
// worker, so that every COM object is released inside the apartment. 0 once the
// window has closed; 1, after a box that says so, when the system refuses it.
int runWindow(const std::function<std::unique_ptr<TaskbarButton>(HWND)>& makeTaskbar);

// The rule of a completed click, for a press by mouse or by a screen reader: the
// action of zone `id` (none for 0), then a repaint.
void clickZone(HWND window, int id);

// Dispatches messages until the quit message (or a failure of GetMessageW).
void runMessageLoop();

LRESULT CALLBACK wndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Paints the whole client area double-buffered.
void paint(HWND window);
