#include "window/Window.h"

#include "platform/Unicode.h"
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
constexpr UINT animationMs = 40;

void repaint(HWND window)
{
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
    PAINTSTRUCT record_{};
    HDC dc_;
};

void registerWindowClass(HINSTANCE module, const wchar_t* name)
{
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
    rect work{0, 0, screenWidth, screenHeight};
    int x = (screenWidth - width) / 2;
    int y = (screenHeight - height) / 2;
    RECT centred{x, y, x + width, y + height};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (sys::GetMonitorInfoW(sys::MonitorFromRect(&centred, MONITOR_DEFAULTTOPRIMARY), &monitor))
        work = rect{monitor.rcWork.left, monitor.rcWork.top, monitor.rcWork.right, monitor.rcWork.bottom};
    return windowPosition(screenWidth, screenHeight, work, width, height);
}

// Once a tick: the taskbar button and the screen readers follow the state, also
// while the window is minimised and paints nothing.
void followState(HWND window, WindowThreadState& state)
{
    WindowSnapshot now = takeSnapshot();
    if (state.taskbar)
        updateTaskbar(state.taskbarShown, now, *state.taskbar);
    announceChanges(window, state.announced, accessibleItems(now, state.zones));
}

// What the screen reader's object reads: the children from the snapshot and the
// zones of the last picture, and the click's rules for a press.
class ReaderView final : public AccessibleWindow {
public:
    std::vector<AccItem> items() const override { return accessibleItems(takeSnapshot(), windowThread().zones); }
    bool mayPress(int zoneId) const override
    {
        return readerMayPress(windowThread().zones, zoneId, shared().busy);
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
    setWindowIcon(window, state.module);
    sys::ShowWindow(window, SW_SHOW);
    sys::UpdateWindow(window);
    return window;
}

void clickZone(HWND window, int id)
{
    if (id != zoneNone)
        onAction(window, id);
    repaint(window);
}

void runMessageLoop()
{
    MSG message;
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
    default:
        return sys::DefWindowProcW(window, message, wParam, lParam);
    }
}

void paint(HWND window)
{
    PaintScope scope(window);
    RECT client{};
    sys::GetClientRect(window, &client);
    WindowThreadState& state = windowThread();
    renderFrame(scope.dc(), client.right, client.bottom, takeSnapshot(), state.fonts, state.zones, &state.frames);
}
