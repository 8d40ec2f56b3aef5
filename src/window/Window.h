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

#include <memory>
#include <vector>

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
};

WindowThreadState& windowThread();

// Everything one picture depends on, as it stands now; the status fields are
// copied together under the status mutex.
WindowSnapshot takeSnapshot();

// Creates the cursors, the fonts, the class and the window with its icon, centred
// or, where the scaled window does not fit there, moved into the work area
// (Placement.h); shows and paints it; returns `mainWnd` (null when the system refuses the
// window). Installs no action hooks: the caller does.
HWND createMainWindow();

// The rule of a completed click, for a press by mouse or by a screen reader: the
// action of zone `id` (none for 0), then a repaint.
void clickZone(HWND window, int id);

// Dispatches messages until the quit message (or a failure of GetMessageW).
void runMessageLoop();

LRESULT CALLBACK wndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Paints the whole client area double-buffered.
void paint(HWND window);
