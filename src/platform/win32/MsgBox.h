#pragma once

#include <windows.h>

#include <string_view>

// A modal message box with the information icon and one OK button; returns when
// the player has closed it. Window thread or worker thread.
void msgBox(HWND owner, std::string_view text, std::string_view caption);

// A modal question with the question icon and the buttons «Да» and «Нет»; true
// when the player answered «Да» (closing the box counts as «Нет»). Window thread
// or worker thread.
bool askYesNo(HWND owner, std::string_view text, std::string_view caption);
