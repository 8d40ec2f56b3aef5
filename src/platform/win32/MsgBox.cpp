/*
 * Shows modal boxes through the procedure table, keeping the converted texts alive in local
 * buffers until the box closes.
 */
#include "platform/win32/MsgBox.h"

#include "platform/Unicode.h"
#include "platform/win32/WinCalls.h"

void msgBox(HWND owner, std::string_view text, std::string_view caption)
{
    U16 wideText = u16(text);
    U16 wideCaption = u16(caption);
    sys::MessageBoxW(owner, wideText.w(), wideCaption.w(), MB_OK | MB_ICONINFORMATION);
}

bool askYesNo(HWND owner, std::string_view text, std::string_view caption)
{
    U16 wideText = u16(text);
    U16 wideCaption = u16(caption);
    // A result of 0, when the box could not be shown, also counts as no.
    return sys::MessageBoxW(owner, wideText.w(), wideCaption.w(), MB_YESNO | MB_ICONQUESTION) == IDYES;
}
