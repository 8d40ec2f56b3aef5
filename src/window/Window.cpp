#include "window/Window.h"

#include "platform/Unicode.h"
#include "platform/win32/Com.h"
#include "platform/win32/MsgBox.h"
#include "platform/win32/WinCalls.h"
#include "steps/Mode.h"
#include "window/AccessibleObject.h"
#include "window/Actions.h"
#include "window/Frame.h"
#include "window/Placement.h"
#include "window/SystemTaskbar.h"

namespace {

constexpr const char* className = "ZELTOWnd3";
constexpr const char* windowTitle = "Русификатор 4.0 — Marrowtide Grimsail Everdusk";
constexpr DWORD frameStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX; // fixed size, no maximise
constexpr UINT_PTR animationTimer = 1;
// At best 25 ticks a second; WM_TIMER has low priority, so ticks come later when other messages
// wait.
constexpr UINT animationMs = 40;

void repaint(HWND window)
{
    // Only marks the client area as out of date, so several calls before the next WM_PAINT end in
    // one frame. No erase is asked for, because the frame covers the whole area.
    sys::InvalidateRect(window, nullptr, FALSE);
}

// BeginPaint and EndPaint as one owner.
class PaintScope {
public:
    explicit PaintScope(HWND window)
        : window_(window)
        , dc_(sys::BeginPaint(window, &record_))
    {
    }
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;
    ~PaintScope() { sys::EndPaint(window_, &record_); }
    HDC dc() const { return dc_; }

private:
    HWND window_;
    // Must stay declared before dc_: members are initialised in this order, and BeginPaint fills
    // the record while dc_ is being initialised.
    PAINTSTRUCT record_{};
    HDC dc_;
};

void registerWindowClass(HINSTANCE module, const wchar_t* name)
{
    // The class has no cursor and no background brush: WM_SETCURSOR picks the cursor, and the
    // frame covers the client area.
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(WNDCLASSEXW);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = wndProc;
    windowClass.hInstance = module;
    windowClass.lpszClassName = name;
    sys::RegisterClassExW(&windowClass);
}

void setWindowIcon(HWND window, HINSTANCE module)
{
    // LR_SHARED leaves the icon with the system, so it is not destroyed here.
    HANDLE icon = sys::LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, LR_SHARED | LR_DEFAULTSIZE);
    if (!icon)
        return;
    sys::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    sys::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

// The corner of the outer window, in the pixels that the system shows this
// unaware process (Placement.h).
point openingPosition(int width, int height)
{
    int screenWidth = sys::GetSystemMetrics(SM_CXSCREEN);
    int screenHeight = sys::GetSystemMetrics(SM_CYSCREEN);
    // The whole screen stands in for the work area if the monitor query fails.
    rect work{0, 0, screenWidth, screenHeight};
    int x = (screenWidth - width) / 2;
    int y = (screenHeight - height) / 2;
    // The window does not exist yet, so its monitor is found from the rectangle it would have when
    // centred. On a 617-pixel-high screen an outer height of 659 gives y = -21.
    RECT centred{x, y, x + width, y + height};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (sys::GetMonitorInfoW(sys::MonitorFromRect(&centred, MONITOR_DEFAULTTOPRIMARY), &monitor))
        work = rect{monitor.rcWork.left, monitor.rcWork.top, monitor.rcWork.right, monitor.rcWork.bottom};
    return windowPosition(screenWidth, screenHeight, work, width, height);
}

// Once a tick: the picture, the taskbar button and the screen readers follow the
// state, the last two also while the window is minimised and paints nothing; a
// log-off held for an operation is let go once it has ended.
void followState(HWND window, WindowThreadState& state)
{
    WindowSnapshot now = takeSnapshot();
    if (!samePicture(now, state.painted))
        repaint(window);
    if (state.taskbar)
        updateTaskbar(state.taskbarShown, now, *state.taskbar);
    announceChanges(window, state.announced, accessibleItems(now, state.zones));
    if (state.sessionEndHeld && !now.busy) {
        state.sessionEndHeld = false;
        if (state.holdSessionEnd)
            state.holdSessionEnd(window, nullptr);
    }
}

void holdSystemSessionEnd(HWND window, const char* reason)
{
    if (!reason) {
        sys::ShutdownBlockReasonDestroy(window);
        return;
    }
    U16 text = u16(reason);
    sys::ShutdownBlockReasonCreate(window, text.w());
}

// Whether the window takes no click now: an operation runs, or the system has
// disabled the window for a dialog or a box of ours.
bool refusingClicks()
{
    HWND window = mainWnd.load();
    return shared().busy || (window && !sys::IsWindowEnabled(window));
}

// What the screen reader's object reads: the children from the snapshot and the
// zones of the last picture, and the click's rules for a press.
class ReaderView final : public AccessibleWindow {
public:
    std::vector<AccItem> items() const override { return accessibleItems(takeSnapshot(), windowThread().zones); }
    bool mayPress(int zoneId) const override
    {
        return readerMayPress(windowThread().zones, zoneId, refusingClicks());
    }
};

// Lives as long as the process: a reader may keep the object past the window.
const ReaderView readerView;

} // namespace

WindowThreadState& windowThread()
{
    static WindowThreadState state;
    return state;
}

WindowSnapshot takeSnapshot()
{
    const InputState& input = windowThread().input;
    SharedState& s = shared();
    WindowSnapshot snapshot;
    snapshot.uninstallMode = uninstallMode;
    snapshot.tick = input.tick;
    snapshot.busy = s.busy;
    snapshot.finished = s.finished;
    HWND window = mainWnd.load();
    snapshot.enabled = !window || sys::IsWindowEnabled(window);
    snapshot.hot = input.hot;
    snapshot.pressed = input.pressed;
    snapshot.exePath = s.exePath;
    snapshot.optUninstaller = s.optUninstaller;
    snapshot.optActors = s.optActors;
    std::lock_guard lock(s.statusMutex);
    snapshot.statusText = s.statusText;
    snapshot.statusKind = s.statusKind;
    snapshot.progress = s.progress;
    return snapshot;
}

HWND createMainWindow()
{
    WindowThreadState& state = windowThread();
    state.module = sys::GetModuleHandleW(nullptr);
    state.arrow = sys::LoadCursorW(nullptr, IDC_ARROW);
    state.hand = sys::LoadCursorW(nullptr, IDC_HAND);
    state.fonts = makeFonts();

    U16 wideClass = u16(className);
    registerWindowClass(state.module, wideClass.w());
    state.taskbarCreated = sys::RegisterWindowMessageW(L"TaskbarButtonCreated");

    RECT outer{0, 0, clientWidth, clientHeight};
    sys::AdjustWindowRect(&outer, frameStyle, FALSE);
    int width = outer.right - outer.left;
    int height = outer.bottom - outer.top;
    point corner = openingPosition(width, height);

    U16 title = u16(windowTitle);
    HWND window = sys::CreateWindowExW(0, wideClass.w(), title.w(), WS_VISIBLE | frameStyle, corner.x, corner.y,
                                       width, height, nullptr, nullptr, state.module, nullptr);
    mainWnd = window;
    if (!window)
        return nullptr;
    state.taskbar = systemTaskbar(window);
    state.taskbarShown = {};
    state.announced.clear();
    state.holdSessionEnd = holdSystemSessionEnd;
    state.sessionEndHeld = false;
    setWindowIcon(window, state.module);
    sys::ShowWindow(window, SW_SHOW);
    sys::UpdateWindow(window);
    return window;
}

void endWindowThread()
{
    WindowThreadState& state = windowThread();
    if (HWND window = mainWnd.exchange(nullptr))
        sys::DestroyWindow(window);
    state.taskbar.reset();
    state.taskbarShown = {};
    state.announced.clear();
    state.zones.clear();
    state.input = {};
    state.painted = {};
    state.holdSessionEnd = nullptr;
    state.sessionEndHeld = false;
    state.frames.clear();
}

int runWindow(const std::function<std::unique_ptr<TaskbarButton>(HWND)>& makeTaskbar)
{
    // The taskbar's object and the screen reader's live in this thread's apartment;
    // the window thread's state lets go of them before it ends, on every way out.
    ComApartment apartment;
    struct EndThread {
        ~EndThread()
        {
            endWindowThread();
            // The window is gone from the screen; the worker at most posts its close.
            joinWorker();
        }
    } end;
    // A window that the system refuses (its class unregistered included) leaves the
    // player nothing to click: say so in a box and end, rather than wait unseen.
    HWND window = createMainWindow();
    if (!window) {
        msgBox(nullptr, "Не удалось открыть окно русификатора.", "Ошибка");
        return 1;
    }
    if (makeTaskbar)
        windowThread().taskbar = makeTaskbar(window);
    runMessageLoop();
    return 0;
}

void clickZone(HWND window, int id)
{
    if (id != zoneNone)
        onAction(window, id);
    // Repaints without an action too, as releasing the button can change the pressed look.
    repaint(window);
}

void runMessageLoop()
{
    MSG message;
    // GetMessageW returns -1 on failure, which a plain test for nonzero would take for a message.
    while (sys::GetMessageW(&message, nullptr, 0, 0) > 0) {
        sys::TranslateMessage(&message);
        sys::DispatchMessageW(&message);
    }
}

LRESULT CALLBACK wndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowThreadState& state = windowThread();
    InputState& input = state.input;
    bool busy = shared().busy;
    switch (message) {
    case WM_CREATE:
        sys::SetTimer(window, animationTimer, animationMs, nullptr);
        return 0;
    case WM_DESTROY:
        sys::PostQuitMessage(0);
        return 0;
    case WM_PAINT:
        paint(window);
        return 0;
    case WM_CLOSE:
        // Refused while an operation runs; otherwise the loop ends without the
        // default procedure destroying the window first.
        if (!busy)
            sys::PostQuitMessage(0);
        return 0;
    case WM_SETCURSOR:
        sys::SetCursor(handCursor(input, busy) ? state.hand : state.arrow);
        return 1;
    case WM_TIMER:
        if (timerTicked(input, busy))
            repaint(window);
        followState(window, state);
        return 0;
    case WM_MOUSEMOVE:
        if (mouseMoved(input, state.zones, static_cast<std::uint64_t>(lParam)))
            repaint(window);
        return 0;
    case WM_LBUTTONDOWN:
        buttonDown(input);
        repaint(window);
        return 0;
    case WM_LBUTTONUP:
        clickZone(window, buttonUp(input, busy));
        return 0;
    case WM_GETOBJECT:
        if (LRESULT object = 0; answerGetObject(window, wParam, lParam, readerView, object))
            return object;
        return sys::DefWindowProcW(window, message, wParam, lParam);
    case readerPressMessage: {
        // A screen reader's press: the click's rules once more, as the state may
        // have changed since the reader asked.
        int id = static_cast<int>(wParam);
        clickZone(window, readerView.mayPress(id) ? id : zoneNone);
        return 0;
    }
    case WM_QUERYENDSESSION:
        // A log-off in the middle of an operation is held off with the reason; the
        // hold is let go on the first tick after the operation.
        if (const char* reason = sessionEndRefusal(busy, uninstallMode)) {
            if (state.holdSessionEnd)
                state.holdSessionEnd(window, reason);
            state.sessionEndHeld = true;
            return FALSE;
        }
        return sys::DefWindowProcW(window, message, wParam, lParam);
    default:
        if (message != 0 && message == state.taskbarCreated) {
            // The taskbar has started again (Explorer's restart): its new button
            // learns what the old one showed, then follows the state as ever.
            if (state.taskbar)
                reshowTaskbar(state.taskbarShown, *state.taskbar);
            followState(window, state);
            return 0;
        }
        return sys::DefWindowProcW(window, message, wParam, lParam);
    }
}

void paint(HWND window)
{
    PaintScope scope(window);
    RECT client{};
    sys::GetClientRect(window, &client);
    WindowThreadState& state = windowThread();
    state.painted = takeSnapshot();
    renderFrame(scope.dc(), client.right, client.bottom, state.painted, state.fonts, state.zones, &state.frames);
}
