// The system's side of the taskbar button (Taskbar.h): ITaskbarList3 through
// ole32, bound and created on first use, and the flash that calls the player
// back to the window.
#pragma once

#include "window/Taskbar.h"

#include <windows.h>

#include <memory>

// The button of `window`. The COM object is created at the first call that shows
// something, on the window thread (its apartment); when the system has none, the
// calls do nothing.
std::unique_ptr<TaskbarButton> systemTaskbar(HWND window);

// Flashes the window's caption and taskbar button until the player brings it to
// the front, unless it is in front already. Any thread.
void flashIfBehind(HWND window);
