/*
 * Shows progress on a window's taskbar button through ITaskbarList3 and flashes a window that is
 * not in front. Both setters go through taskbarList, which makes the COM object at the first call
 * and keeps it, so COM has to be initialised on that thread by then.
 */
#include "window/SystemTaskbar.h"

#include "platform/win32/Com.h"
#include "platform/win32/WinCalls.h"

#include <shobjidl.h>

namespace {

constexpr CLSID taskbarListClass = {0x56fdf344, 0xfd6d, 0x11d0, {0x95, 0x8a, 0x00, 0x60, 0x97, 0xc9, 0xa0, 0x90}};

TBPFLAG flagOf(TaskbarState state)
{
    switch (state) {
    case TaskbarState::normal:
        return TBPF_NORMAL;
    case TaskbarState::error:
        return TBPF_ERROR;
    case TaskbarState::none:
        break;
    }
    return TBPF_NOPROGRESS;
}

class SystemTaskbar final : public TaskbarButton {
public:
    explicit SystemTaskbar(HWND window)
        : window_(window)
    {
    }
    void setState(TaskbarState state) override
    {
        if (ITaskbarList3* list = taskbarList())
            list->SetProgressState(window_, flagOf(state));
    }
    void setPercent(int percent) override
    {
        // With a total of 100 the percent passes unscaled. A negative value would become a huge
        // ULONGLONG, so the caller must clamp first, as taskbarFor does.
        if (ITaskbarList3* list = taskbarList())
            list->SetProgressValue(window_, static_cast<ULONGLONG>(percent), 100);
    }

private:
    // Made once; a system without it (or a refusal) is asked no more.
    ITaskbarList3* taskbarList()
    {
        if (!tried_) {
            tried_ = true;
            ComRef<ITaskbarList3> made;
            // HrInit must succeed before the interface's other methods may be used, so list_ is
            // filled only after it.
            if (SUCCEEDED(sys::CoCreateInstance(taskbarListClass, nullptr, CLSCTX_INPROC_SERVER,
                                                __uuidof(ITaskbarList3), made.out())) &&
                SUCCEEDED(made->HrInit()))
                list_ = std::move(made);
        }
        return list_.get();
    }

    HWND window_;
    bool tried_ = false;
    ComRef<ITaskbarList3> list_;
};

} // namespace

std::unique_ptr<TaskbarButton> systemTaskbar(HWND window)
{
    return std::make_unique<SystemTaskbar>(window);
}

void flashIfBehind(HWND window)
{
    // A minimised window is flashed even when the system still reports it as the foreground
    // window.
    if (!window || (sys::GetForegroundWindow() == window && !sys::IsIconic(window)))
        return;
    FLASHWINFO flash{};
    flash.cbSize = sizeof(flash);
    flash.hwnd = window;
    flash.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
    sys::FlashWindowEx(&flash);
}
