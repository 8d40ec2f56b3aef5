// The system's file-open dialog for MTGrimsail.exe. Window thread only: the
// dialog runs its own message loop, which also serves the main window, and
// disables its owner while it is open.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// Shows the dialog owned by `owner`, opening in `startFolder` (the system's
// choice when empty). The chosen path as UTF-8, or empty text when the player
// cancels or the dialog fails (a path longer than its 1024-unit buffer included).
std::string openExeDialog(HWND owner, std::string_view startFolder);
