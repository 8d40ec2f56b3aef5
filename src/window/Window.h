// The main window: its creation, message loop, window procedure and paint.
// Window thread only (the process's first thread).
#pragma once

#include "window/Fonts.h"
#include "window/Input.h"
#include "window/Painter.h"
#include "window/WindowState.h"

#include <windows.h>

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
};

WindowThreadState& windowThread();

// Everything one picture depends on, as it stands now; the status fields are
// copied together under the status mutex.
WindowSnapshot takeSnapshot();

// Creates the cursors, the fonts, the class and the centred window with its icon,
// shows and paints it; returns `mainWnd` (null when the system refuses the
// window). Installs no action hooks: the caller does.
HWND createMainWindow();

// Dispatches messages until the quit message (or a failure of GetMessageW).
void runMessageLoop();

LRESULT CALLBACK wndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Paints the whole client area double-buffered.
void paint(HWND window);
