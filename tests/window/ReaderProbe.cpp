// A screen reader's view of the running installer, from another process: finds
// its window, takes the client area's object through oleacc, and either lists
// every child (role, name, value, states and place, one per line, UTF-8) or
// presses one through its default action.
// Or listens, for a number of seconds, to the events that make a reader speak
// (name, value and state changes of the window's children), one per line.
// Usage: reader-probe list | reader-probe press CHILD | reader-probe listen SECONDS
// Exit code 0 when done, 1 when the window or its object is missing or the press
// is refused, 2 on bad usage.
#include <windows.h>
#include <oleacc.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <string>

namespace {

std::string utf8(const wchar_t* w)
{
    if (!w || !*w)
        return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    s.resize(static_cast<size_t>(n) - 1);
    return s;
}

std::string take(BSTR b)
{
    std::string s = utf8(b);
    SysFreeString(b);
    return s;
}

VARIANT child(LONG id)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = id;
    return v;
}

const char* roleName(LONG role)
{
    switch (role) {
    case ROLE_SYSTEM_TEXT:
        return "text";
    case ROLE_SYSTEM_PUSHBUTTON:
        return "push button";
    case ROLE_SYSTEM_CHECKBUTTON:
        return "check box";
    case ROLE_SYSTEM_STATICTEXT:
        return "static text";
    case ROLE_SYSTEM_PROGRESSBAR:
        return "progress bar";
    case ROLE_SYSTEM_CLIENT:
        return "client";
    default:
        return "other";
    }
}

std::string states(LONG state)
{
    std::string s;
    struct {
        LONG bit;
        const char* name;
    } names[] = {{STATE_SYSTEM_CHECKED, "checked"},     {STATE_SYSTEM_UNAVAILABLE, "unavailable"},
                 {STATE_SYSTEM_INVISIBLE, "invisible"}, {STATE_SYSTEM_READONLY, "read-only"},
                 {STATE_SYSTEM_HOTTRACKED, "hot"}};
    for (auto& n : names) {
        if (state & n.bit)
            s += s.empty() ? n.name : std::string(", ") + n.name;
    }
    return s.empty() ? "normal" : s;
}

void out(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

int list(HWND window, IAccessible* acc)
{
    BSTR name = nullptr;
    acc->get_accName(child(CHILDID_SELF), &name);
    VARIANT role;
    VariantInit(&role);
    acc->get_accRole(child(CHILDID_SELF), &role);
    out(std::string(roleName(role.lVal)) + " «" + take(name) + "»");
    LONG count = 0;
    if (acc->get_accChildCount(&count) != S_OK)
        return 1;
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    for (LONG i = 1; i <= count; ++i) {
        VARIANT r, st;
        VariantInit(&r);
        VariantInit(&st);
        BSTR n = nullptr, value = nullptr, description = nullptr, action = nullptr;
        acc->get_accRole(child(i), &r);
        acc->get_accState(child(i), &st);
        acc->get_accName(child(i), &n);
        acc->get_accValue(child(i), &value);
        acc->get_accDescription(child(i), &description);
        acc->get_accDefaultAction(child(i), &action);
        LONG x = 0, y = 0, w = 0, h = 0;
        acc->accLocation(&x, &y, &w, &h, child(i));
        std::string line = std::to_string(i) + " " + roleName(r.lVal) + " «" + take(n) + "»";
        if (std::string v = take(value); !v.empty())
            line += " value «" + v + "»";
        line += " [" + states(st.lVal) + "]";
        if (std::string a = take(action); !a.empty())
            line += " action «" + a + "»";
        line += " at " + std::to_string(x - origin.x) + "," + std::to_string(y - origin.y) + " " +
                std::to_string(w) + "x" + std::to_string(h);
        if (std::string d = take(description); !d.empty())
            line += " — «" + d + "»";
        out(line);
    }
    return 0;
}

HWND watched = nullptr;
IAccessible* watchedObject = nullptr;

void CALLBACK heard(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG id, DWORD, DWORD)
{
    if (window != watched || object != OBJID_CLIENT || id <= 0)
        return;
    const char* kind = event == EVENT_OBJECT_NAMECHANGE    ? "name"
                       : event == EVENT_OBJECT_VALUECHANGE ? "value"
                                                           : "state";
    // What the reader reads at that moment.
    std::string now;
    BSTR text = nullptr;
    if (event == EVENT_OBJECT_VALUECHANGE)
        watchedObject->get_accValue(child(id), &text);
    else
        watchedObject->get_accName(child(id), &text);
    now = take(text);
    out(std::to_string(id) + " " + kind + " «" + now + "»");
    std::fflush(stdout);
}

int listen(HWND window, IAccessible* acc, int seconds)
{
    watched = window;
    watchedObject = acc;
    // Every process, then the window's events by its handle: Wine delivers nothing
    // to a hook that names the window's process.
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_STATECHANGE, EVENT_OBJECT_VALUECHANGE, nullptr, heard,
                                         0, 0, WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
    if (!hook)
        return 1;
    out("listening");
    std::fflush(stdout);
    DWORD end = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
    while (static_cast<LONG>(end - GetTickCount()) > 0 && IsWindow(window)) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
    }
    UnhookWinEvent(hook);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc < 2)
        return 2;
    std::string command = argv[1];
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HWND window = FindWindowW(L"ZELTOWnd3", nullptr);
    if (!window) {
        out("no window");
        return 1;
    }
    IAccessible* acc = nullptr;
    HRESULT hr = AccessibleObjectFromWindow(window, OBJID_CLIENT, __uuidof(IAccessible), reinterpret_cast<void**>(&acc));
    if (FAILED(hr) || !acc) {
        char text[64];
        std::snprintf(text, sizeof text, "no object: 0x%08lx", static_cast<unsigned long>(hr));
        out(text);
        return 1;
    }
    int status = 2;
    if (command == "list") {
        status = list(window, acc);
    } else if (command == "listen" && argc == 3) {
        status = listen(window, acc, std::atoi(argv[2]));
    } else if (command == "press" && argc == 3) {
        hr = acc->accDoDefaultAction(child(std::atol(argv[2])));
        char text[64];
        std::snprintf(text, sizeof text, "press %s: 0x%08lx", argv[2], static_cast<unsigned long>(hr));
        out(text);
        status = hr == S_OK ? 0 : 1;
    }
    acc->Release();
    CoUninitialize();
    return status;
}
