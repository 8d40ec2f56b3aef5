// The window as a screen reader (NVDA, Narrator) sees it: an MSAA IAccessible for
// the client area whose children are the painted controls (AccessibleTree.h), and
// the events that make a reader announce what changes. oleacc is bound on first
// use. Window thread only: the object lives in the window thread's apartment, so
// a reader in another process is served through the message loop.
#pragma once

#include "window/AccessibleTree.h"

#include <windows.h>

#include <vector>

// What a reader's press posts to the window, the zone id in wParam. The click is
// carried out from the message loop, so the reader's call returns at once, also
// when the click opens the file dialog; it meets the click's rules again there.
inline constexpr UINT readerPressMessage = WM_APP + 1;

// What the object asks of the window it tells about; the window implements it
// (Window.cpp). Called on the window thread only, for as long as the process runs.
class AccessibleWindow {
public:
    // The client area's children as of now.
    virtual std::vector<AccItem> items() const = 0;
    // Whether a press on the zone would be carried out now, by the click's rules.
    virtual bool mayPress(int zoneId) const = 0;

protected:
    ~AccessibleWindow() = default;
};

// WM_GETOBJECT: for the client area, sets `result` to the reader's object, which
// reads `source` on every call, and returns true; for any other object, or when
// the object cannot be handed over, false (the default procedure answers).
bool answerGetObject(HWND window, WPARAM wParam, LPARAM lParam, const AccessibleWindow& source, LRESULT& result);

// Tells readers, through NotifyWinEvent, what changed from `last` to `now`, and
// keeps `now` in `last`.
void announceChanges(HWND window, std::vector<AccItem>& last, std::vector<AccItem> now);
