/*
 * Lets assistive programs such as screen readers see the window's painted items as accessible
 * elements and press them. A request for the window's object reaches answerGetObject, which builds
 * a ClientAccessible and hands it to the system to pass to the caller. Its methods check the child
 * id, take the current items from the shared source and translate them into MSAA roles, states,
 * strings and screen places. Presses go the other way, as a message posted to the window.
 * Separately, announceChanges compares two item lists and raises an event for each difference,
 * using the same child numbering.
 */
#include "window/AccessibleObject.h"

#include "platform/Unicode.h"
#include "platform/win32/Com.h"
#include "platform/win32/WinCalls.h"

#include <atomic>
#include <new>

namespace {

// The last return serves staticText and any value outside the enumeration, so a caller gets a
// valid role either way.
LONG roleOf(AccRole role)
{
    switch (role) {
    case AccRole::text:
        return ROLE_SYSTEM_TEXT;
    case AccRole::pushButton:
        return ROLE_SYSTEM_PUSHBUTTON;
    case AccRole::checkBox:
        return ROLE_SYSTEM_CHECKBUTTON;
    case AccRole::progressBar:
        return ROLE_SYSTEM_PROGRESSBAR;
    case AccRole::staticText:
        break;
    }
    return ROLE_SYSTEM_STATICTEXT;
}

// Each flag is its own bit, so they combine: a checked, unavailable item yields both bits, and an
// item with no flag set yields 0.
LONG stateOf(const AccItem& item)
{
    LONG state = 0;
    if (item.checked)
        state |= STATE_SYSTEM_CHECKED;
    if (item.unavailable)
        state |= STATE_SYSTEM_UNAVAILABLE;
    if (item.invisible)
        state |= STATE_SYSTEM_INVISIBLE;
    if (item.readOnly)
        state |= STATE_SYSTEM_READONLY;
    if (item.hot)
        state |= STATE_SYSTEM_HOTTRACKED;
    return state;
}

// An empty text is no text: S_FALSE with no string, as MSAA asks.
HRESULT giveText(const std::string& text, BSTR* out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (text.empty())
        return S_FALSE;
    // SysAllocString makes its own copy up to the first zero unit, so wide may end with this
    // function; the caller owns the result and frees it with SysFreeString.
    U16 wide = u16(text);
    *out = sys::SysAllocString(wide.w());
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Roles and states go out through this too, since MSAA passes them as VT_I4 just like child ids.
void giveChild(VARIANT* out, LONG child)
{
    out->vt = VT_I4;
    out->lVal = child;
}

// The client area of the window: the children are simple elements named by their
// position, read afresh on every call. What concerns the client area itself (its
// parent, name, place, focus) comes from the system's own object for it.
class ClientAccessible final : public IAccessible {
public:
    ClientAccessible(HWND window, const AccessibleWindow& source)
        : window_(window)
        , source_(source)
    {
        // The result is not checked here. The methods that delegate test standard_ first and
        // otherwise answer with S_FALSE, an empty text or a state of 0.
        sys::CreateStdAccessibleObject(window, OBJID_CLIENT, __uuidof(IAccessible), standard_.out());
    }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IDispatch) || iid == __uuidof(IAccessible)) {
            *out = static_cast<IAccessible*>(this);
            // The pointer handed out carries its own reference, which the caller gives back with
            // Release.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is kept in a local because refs_ no longer exists once the object has deleted
        // itself.
        ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

    // IDispatch: readers use the IAccessible methods directly.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        // Zero type descriptions agrees with the E_NOTIMPL of the three methods below.
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

    // IAccessible
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override
    {
        if (!parent)
            return E_POINTER;
        *parent = nullptr;
        return standard_ ? standard_->get_accParent(parent) : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override
    {
        if (!count)
            return E_POINTER;
        *count = static_cast<LONG>(source_.items().size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // Every child is a simple element, served by this object.
        return isChild(child) ? S_FALSE : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override
    {
        if (isSelf(child))
            return standard_ ? standard_->get_accName(child, name) : giveText("", name);
        // The item lives only while withItem runs; giveText copies its text out before that ends.
        return withItem(child, [&](const AccItem& item) { return giveText(item.name, name); });
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override
    {
        if (isSelf(child))
            return giveText("", value);
        return withItem(child, [&](const AccItem& item) { return giveText(item.value, value); });
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override
    {
        if (isSelf(child))
            return giveText("", description);
        return withItem(child, [&](const AccItem& item) { return giveText(item.description, description); });
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override
    {
        if (!role)
            return E_POINTER;
        // Emptied before the child is checked, so a rejected id leaves the caller an empty VARIANT
        // rather than an unset one.
        role->vt = VT_EMPTY;
        if (isSelf(child)) {
            giveChild(role, ROLE_SYSTEM_CLIENT);
            return S_OK;
        }
        return withItem(child, [&](const AccItem& item) {
            giveChild(role, roleOf(item.role));
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override
    {
        if (!state)
            return E_POINTER;
        state->vt = VT_EMPTY;
        if (isSelf(child)) {
            if (standard_)
                return standard_->get_accState(child, state);
            giveChild(state, 0);
            return S_OK;
        }
        return withItem(child, [&](const AccItem& item) {
            giveChild(state, stateOf(item));
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override
    {
        if (!isSelfOrChild(child))
            return E_INVALIDARG;
        return giveText("", help);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override
    {
        // The topic is optional and is zeroed even when the child id is then refused; a null file
        // pointer is refused by giveText.
        if (topic)
            *topic = 0;
        if (!isSelfOrChild(child))
            return E_INVALIDARG;
        return giveText("", file);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override
    {
        if (!isSelfOrChild(child))
            return E_INVALIDARG;
        return giveText("", shortcut); // the controls take no keys: only the reader's press
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override
    {
        if (!focus)
            return E_POINTER;
        focus->vt = VT_EMPTY;
        // Focus is a matter of the whole window here: this class reports no item of its own as
        // focused.
        return standard_ ? standard_->get_accFocus(focus) : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override
    {
        if (!selection)
            return E_POINTER;
        // An empty VARIANT with S_FALSE tells the caller that nothing is selected.
        selection->vt = VT_EMPTY;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override
    {
        if (isSelf(child))
            return giveText("", action);
        return withItem(child, [&](const AccItem& item) { return giveText(item.action, action); });
    }
    HRESULT STDMETHODCALLTYPE accSelect(LONG, VARIANT child) override
    {
        // Nothing here is selectable; a child that does not exist is a wrong argument.
        return isSelfOrChild(child) ? DISP_E_MEMBERNOTFOUND : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE accLocation(LONG* x, LONG* y, LONG* w, LONG* h, VARIANT child) override
    {
        if (!x || !y || !w || !h)
            return E_POINTER;
        if (isSelf(child))
            return standard_ ? standard_->accLocation(x, y, w, h, child) : S_FALSE;
        // Only the corner is converted, as moving to screen coordinates leaves the size alone.
        // With the client origin at (300, 200), an item spanning 10 to 110 across and 20 to 50
        // down gives x 310, y 220, width 100, height 30.
        return withItem(child, [&](const AccItem& item) {
            POINT corner{item.r.left, item.r.top};
            sys::ClientToScreen(window_, &corner);
            *x = corner.x;
            *y = corner.y;
            *w = item.r.right - item.r.left;
            *h = item.r.bottom - item.r.top;
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override
    {
        if (!end)
            return E_POINTER;
        end->vt = VT_EMPTY;
        // The NAVDIR constants run without gaps from UP to LASTCHILD, so two comparisons reject
        // every unknown direction.
        if (direction < NAVDIR_UP || direction > NAVDIR_LASTCHILD)
            return E_INVALIDARG;
        LONG count = static_cast<LONG>(source_.items().size());
        if (isSelf(start)) {
            if (direction == NAVDIR_FIRSTCHILD || direction == NAVDIR_LASTCHILD) {
                giveChild(end, direction == NAVDIR_FIRSTCHILD ? 1 : count);
                return S_OK;
            }
            // The remaining directions lead from the client area to its neighbours, which the
            // system's object knows.
            return standard_ ? standard_->accNavigate(direction, start, end) : S_FALSE;
        }
        if (!isChild(start))
            return E_INVALIDARG;
        // Reading order: next and previous, and down and up as the card is a column.
        LONG to = start.lVal;
        if (direction == NAVDIR_NEXT || direction == NAVDIR_DOWN || direction == NAVDIR_RIGHT)
            ++to;
        else if (direction == NAVDIR_PREVIOUS || direction == NAVDIR_UP || direction == NAVDIR_LEFT)
            --to;
        else
            return S_FALSE; // a simple element has no children of its own
        // With three items, next from 2 gives 3; next from 3 would give 4, so the answer is
        // S_FALSE and end stays empty. There is no wrapping round.
        if (to < 1 || to > count)
            return S_FALSE;
        giveChild(end, to);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* hit) override
    {
        if (!hit)
            return E_POINTER;
        hit->vt = VT_EMPTY;
        // The caller gives screen coordinates, while the client rectangle and the items use client
        // ones.
        POINT p{x, y};
        sys::ScreenToClient(window_, &p);
        RECT client{};
        sys::GetClientRect(window_, &client);
        // Right and bottom edges are exclusive: in a client area 200 wide, x 199 is inside and x
        // 200 is outside.
        if (p.x < client.left || p.x >= client.right || p.y < client.top || p.y >= client.bottom)
            return S_FALSE;
        // One copy serves the whole search. Where visible items overlap, the earliest in the list
        // wins, and index 0 is reported as child 1.
        std::vector<AccItem> items = source_.items();
        for (std::size_t i = 0; i < items.size(); ++i) {
            const rect& r = items[i].r;
            if (!items[i].invisible && r.left <= p.x && p.x < r.right && r.top <= p.y && p.y < r.bottom) {
                giveChild(hit, static_cast<LONG>(i) + 1);
                return S_OK;
            }
        }
        // Inside the client area but on no visible item, the hit is the client area itself.
        giveChild(hit, CHILDID_SELF);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override
    {
        if (isSelf(child))
            return DISP_E_MEMBERNOTFOUND;
        return withItem(child, [&](const AccItem& item) -> HRESULT {
            // The click's own rules; a control that a click would not reach has no action now.
            if (!source_.mayPress(item.zoneId))
                return DISP_E_MEMBERNOTFOUND;
            // The press is only queued, so S_OK means that the message was posted, not that the
            // action has run. The window receives the zone's id in wParam.
            return sys::PostMessageW(window_, readerPressMessage, static_cast<WPARAM>(item.zoneId), 0) ? S_OK
                                                                                                      : E_FAIL;
        });
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR) override
    {
        return isSelfOrChild(child) ? E_NOTIMPL : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR) override
    {
        return isSelfOrChild(child) ? E_NOTIMPL : E_INVALIDARG;
    }

private:
    // Private, so the object can be neither placed on the stack nor deleted from outside: it ends
    // only through Release.
    ~ClientAccessible() = default;

    // CHILDID_SELF is 0, which is why item ids start at 1. A VARIANT of another type is neither
    // self nor child.
    static bool isSelf(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }
    bool isSelfOrChild(const VARIANT& child) const { return isSelf(child) || isChild(child); }
    bool isChild(const VARIANT& child) const
    {
        return child.vt == VT_I4 && child.lVal >= 1 &&
               child.lVal <= static_cast<LONG>(source_.items().size());
    }
    // Runs use on the item that child names, and returns its result. The range check and the
    // access work on the same copy of the list, so a list that changes between calls cannot put
    // the index out of range. Child 1 is index 0; with four items, 0 and 5 both give E_INVALIDARG.
    template <class F>
    HRESULT withItem(const VARIANT& child, F use) const
    {
        if (child.vt != VT_I4)
            return E_INVALIDARG;
        std::vector<AccItem> items = source_.items();
        if (child.lVal < 1 || child.lVal > static_cast<LONG>(items.size()))
            return E_INVALIDARG;
        return use(items[static_cast<std::size_t>(child.lVal - 1)]);
    }

    // Starts at one for the creator's own reference. Atomic, so that AddRef and Release on
    // different threads lose no count.
    std::atomic<ULONG> refs_{1};
    HWND window_;
    // Not owned: the source has to outlive the object, which lasts as long as a client holds a
    // reference.
    const AccessibleWindow& source_;
    ComRef<IAccessible> standard_;
};

DWORD eventOf(AccEvent event)
{
    switch (event) {
    case AccEvent::nameChange:
        return EVENT_OBJECT_NAMECHANGE;
    case AccEvent::valueChange:
        return EVENT_OBJECT_VALUECHANGE;
    case AccEvent::stateChange:
        break;
    }
    return EVENT_OBJECT_STATECHANGE;
}

} // namespace

// True means that result holds the answer to return for the message. False covers a request for
// another object id, a failed allocation and a failed LresultFromObject; in the last case result
// has been written but is not an answer.
bool answerGetObject(HWND window, WPARAM wParam, LPARAM lParam, const AccessibleWindow& source, LRESULT& result)
{
    // The object id arrives in the low 32 bits, sign and all.
    if (static_cast<LONG>(static_cast<DWORD>(lParam)) != OBJID_CLIENT)
        return false;
    ComRef<ClientAccessible> object(new (std::nothrow) ClientAccessible(window, source));
    if (!object)
        return false;
    // LresultFromObject takes the references it needs for the client, so the local one can go when
    // this function returns.
    result = sys::LresultFromObject(__uuidof(IAccessible), wParam, static_cast<IAccessible*>(object.get()));
    // A negative value is an error code, and zero is no usable answer either.
    return result > 0;
}

// The comparison needs the old list, so last is replaced only after the events are out; the next
// call then compares against now.
void announceChanges(HWND window, std::vector<AccItem>& last, std::vector<AccItem> now)
{
    for (const AccChange& change : accessibleChanges(last, now))
        sys::NotifyWinEvent(eventOf(change.event), window, OBJID_CLIENT, change.child);
    last = std::move(now);
}
