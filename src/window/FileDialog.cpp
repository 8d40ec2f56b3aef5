/*
 * Fills in the system's file-open dialog, runs it and converts the chosen path to UTF-8.
 */
#include "window/FileDialog.h"

#include "gdip/Gdip.h"
#include "platform/Unicode.h"
#include "platform/win32/WinCalls.h"

std::string openExeDialog(HWND owner, std::string_view startFolder)
{
    wchar_t file[1024] = {};
    // Each label and each pattern ends with a zero, in pairs.
    std::u16string filter = utf16z("MTGrimsail.exe") + u'\0' + utf16z("MTGrimsail.exe") + u'\0' +
                            utf16z("Все exe") + u'\0' + utf16z("*.exe") + u'\0';
    std::u16string title = utf16z("Укажите MTGrimsail.exe");
    OPENFILENAMEW dialog{};
    dialog.lStructSize = 152;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = reinterpret_cast<const wchar_t*>(filter.c_str()); // the string's own zero ends the list
    dialog.nFilterIndex = 0;
    // The buffer is also input: its zeroed start means that no file name is proposed.
    dialog.lpstrFile = file;
    dialog.nMaxFile = 1024;
    dialog.lpstrTitle = reinterpret_cast<const wchar_t*>(title.c_str());
    // Declared outside the condition because the dialog keeps only a pointer to it.
    U16 startFolderUnits = u16(startFolder);
    if (!startFolder.empty())
        dialog.lpstrInitialDir = startFolderUnits.w();
    dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    if (!sys::GetOpenFileNameW(&dialog))
        return {};
    return utf8FromUtf16(reinterpret_cast<const char16_t*>(file));
}
