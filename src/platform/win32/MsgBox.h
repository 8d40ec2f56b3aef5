#pragma once

#include <windows.h>

#include <string_view>

// A modal message box with the information icon and one OK button; returns when
// the player has closed it. Window thread or worker thread.
void msgBox(HWND owner, std::string_view text, std::string_view caption);
