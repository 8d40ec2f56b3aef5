// The window's accessible object as a screen reader in this process gets it:
// through WM_GETOBJECT and oleacc, with the window's state driven as in the
// other window tests.
#include "WindowFixture.h"

#include "platform/Unicode.h"
#include "window/AccessibleObject.h"

#include <oleacc.h>

#include <algorithm>

namespace {

using namespace windowtest;

// Takes ownership of the string: it is copied to UTF-8 and then freed, so a BSTR may be passed
// here only once. A null BSTR, which is what a getter leaves when it has nothing to give, becomes
// an empty string, and SysFreeString accepts null.
std::string text(BSTR b)
{
    std::string s = b ? utf8FromUtf16(reinterpret_cast<const char16_t*>(b)) : std::string();
    SysFreeString(b);
    return s;
}

// Wraps a child id the way IAccessible methods expect it. CHILDID_SELF (0) means the object itself
// and children count from 1. A VT_I4 variant owns nothing, so callers have nothing to clear.
VARIANT child(LONG id)
{
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = id;
    return v;
}

// Adds a reader's three moves to the window fixture: fetch the object, list its children as text,
// and press one of them. The tests mostly compare whole lists, so a wrong role, name, value or
// state in one child shows up as a differing line.
class ReaderTest : public WindowTest {
protected:
    ComRef<IAccessible> client()
    {
        ComRef<IAccessible> acc;
        // A failure is recorded here but does not stop the test, which is why callers follow up
        // with ASSERT_TRUE(acc) before they use the object.
        EXPECT_EQ(AccessibleObjectFromWindow(window, OBJID_CLIENT, __uuidof(IAccessible), acc.out()), S_OK);
        return acc;
    }

    // Each child as a line: role, name, value and states, as a reader would list them.
    std::vector<std::string> tree(IAccessible* acc)
    {
        std::vector<std::string> lines;
        LONG count = 0;
        EXPECT_EQ(acc->get_accChildCount(&count), S_OK);
        // Ids start at 1 while the vector starts at 0, so child 5 is found later as tree(...)[4].
        for (LONG i = 1; i <= count; ++i) {
            // Zeroed variants and null strings mean that a getter which writes nothing yields role
            // 0, no states and empty text instead of leftovers from the child before.
            VARIANT role{}, state{};
            BSTR name = nullptr, value = nullptr;
            acc->get_accRole(child(i), &role);
            acc->get_accState(child(i), &state);
            acc->get_accName(child(i), &name);
            acc->get_accValue(child(i), &value);
            std::string line = roleName(role.lVal) + " «" + text(name) + "»";
            // The value is written only when there is one, so an empty path field reads "text
            // «Путь к игре»" with no equals sign.
            if (std::string v = text(value); !v.empty())
                line += " = " + v;
            // The order of these three checks is part of the expected strings: a ticked box during
            // an install has to read "checked unavailable", not the reverse.
            if (state.lVal & STATE_SYSTEM_CHECKED)
                line += " checked";
            if (state.lVal & STATE_SYSTEM_UNAVAILABLE)
                line += " unavailable";
            if (state.lVal & STATE_SYSTEM_INVISIBLE)
                line += " invisible";
            lines.push_back(line);
        }
        return lines;
    }

    static std::string roleName(LONG role)
    {
        switch (role) {
        case ROLE_SYSTEM_TEXT:
            return "text";
        case ROLE_SYSTEM_PUSHBUTTON:
            return "button";
        case ROLE_SYSTEM_CHECKBUTTON:
            return "checkbox";
        case ROLE_SYSTEM_STATICTEXT:
            return "static";
        case ROLE_SYSTEM_PROGRESSBAR:
            return "progress";
        default:
            // An unexpected role is spelled with its number, so a failed list comparison shows
            // which role was returned.
            return "role " + std::to_string(role);
        }
    }

    // Returns what the object answered to the request, not what the press achieved. The effect
    // shows only after the pump, so tests check the answer and the window's state separately.
    HRESULT press(IAccessible* acc, LONG id)
    {
        HRESULT hr = acc->accDoDefaultAction(child(id));
        pump(); // the press arrives as a message, as it would from another process
        return hr;
    }
};

TEST_F(ReaderTest, InstallCardIsReadAsItIsPainted)
{
    ComRef<IAccessible> acc = client();
    ASSERT_TRUE(acc);
    VARIANT role{};
    EXPECT_EQ(acc->get_accRole(child(CHILDID_SELF), &role), S_OK);
    EXPECT_EQ(role.lVal, ROLE_SYSTEM_CLIENT);
    EXPECT_EQ(tree(acc.get()), (std::vector<std::string>{
                                   "text «Путь к игре»",
                                   "button «Обзор…»",
                                   "checkbox «Создать анинсталлер» checked",
                                   "checkbox «Только голоса актёров 2013»",
                                   "button «УСТАНОВИТЬ РУСИФИКАЦИЮ»",
                                   "static «» invisible",
                                   "progress «Ход работы» invisible",
                               }));
    BSTR description = nullptr;
    // Child 4's description is the hint painted under its label. Child 3 is ticked at this point,
    // so its default action is named for what a press would do: switch it off.
    EXPECT_EQ(acc->get_accDescription(child(4), &description), S_OK);
    EXPECT_EQ(text(description), "без нейроозвучки — недостающие реплики останутся английскими");
    BSTR action = nullptr;
    EXPECT_EQ(acc->get_accDefaultAction(child(3), &action), S_OK);
    EXPECT_EQ(text(action), "Выключить");

    // Every clickable child lies on its zone, in screen pixels.
    for (const zone& z : windowThread().zones) {
        // Translates zone ids to child ids. Only the four clickable controls have zones; the path
        // field (1), the status line (6) and the progress bar (7) have none, and the final 5 is
        // reached by the primary button.
        LONG id = z.id == zoneBrowse ? 2 : z.id == zoneUninstaller ? 3 : z.id == zoneActors ? 4 : 5;
        LONG x = 0, y = 0, w = 0, h = 0;
        EXPECT_EQ(acc->accLocation(&x, &y, &w, &h, child(id)), S_OK);
        // Zones are kept in client pixels while accLocation and accHitTest speak screen pixels, so
        // the corner is converted before anything is compared.
        POINT corner{z.r.left, z.r.top};
        ClientToScreen(window, &corner);
        EXPECT_EQ(x, corner.x) << z.id;
        EXPECT_EQ(y, corner.y) << z.id;
        EXPECT_EQ(w, z.r.right - z.r.left) << z.id;
        EXPECT_EQ(h, z.r.bottom - z.r.top) << z.id;
        VARIANT hit{};
        // Probes five pixels in from the corner, clear of the edge, and expects the id back as a
        // plain VT_I4, not as an object.
        EXPECT_EQ(acc->accHitTest(corner.x + 5, corner.y + 5, &hit), S_OK);
        EXPECT_EQ(hit.vt, VT_I4);
        EXPECT_EQ(hit.lVal, id) << z.id;
    }
}

TEST_F(ReaderTest, PressingGoesThroughTheClickAndItsRules)
{
    ComRef<IAccessible> acc = client();
    ASSERT_TRUE(acc);
    EXPECT_EQ(press(acc.get(), 2), S_OK);
    EXPECT_EQ(record.picks, 1);
    EXPECT_EQ(shared().exePath, pickResult);
    // The uninstaller box starts ticked and the actors box unticked, so one press on each must
    // turn them opposite ways: false for the first, true for the second.
    EXPECT_EQ(press(acc.get(), 3), S_OK);
    EXPECT_FALSE(shared().optUninstaller);
    EXPECT_EQ(press(acc.get(), 4), S_OK);
    EXPECT_TRUE(shared().optActors);
    // Two different refusals: child 6 exists but cannot be pressed, while 9 lies beyond the card's
    // seven children and is a bad argument.
    EXPECT_EQ(press(acc.get(), 6), DISP_E_MEMBERNOTFOUND) << "the status line has no action";
    EXPECT_EQ(press(acc.get(), 9), E_INVALIDARG);

    holdBox = true;
    EXPECT_EQ(press(acc.get(), 5), S_OK);
    EXPECT_TRUE(shared().busy);
    // Waits for a known point of the run before listing the tree, because the bar's value and the
    // status text are compared literally.
    waitForProgress(45);
    UpdateWindow(window);
    EXPECT_EQ(tree(acc.get()), (std::vector<std::string>{
                                   "text «Путь к игре» = C:\\Игры & 100% моды\\MTGrimsail.exe",
                                   "button «Обзор…» unavailable",
                                   "checkbox «Создать анинсталлер» unavailable",
                                   "checkbox «Только голоса актёров 2013» checked unavailable",
                                   "button «ПОДОЖДИТЕ…» unavailable",
                                   "static «Русификация: DataPC_voice_eng.vpak»",
                                   "progress «Ход работы» = 45%",
                               }));
    // Ignored while busy, whether asked through the object or arriving late.
    EXPECT_EQ(press(acc.get(), 4), DISP_E_MEMBERNOTFOUND);
    // Sends the press message straight to the window, past the check in accDoDefaultAction, to
    // prove that the handler refuses by itself. The message carries a zone id, not a child id, and
    // being sent rather than posted it is finished before the next line looks.
    SendMessageW(window, readerPressMessage, zoneActors, 0);
    EXPECT_TRUE(shared().optActors);
    EXPECT_EQ(press(acc.get(), 5), DISP_E_MEMBERNOTFOUND);

    release();
    waitForBox(1);
    holdBox = false;
    waitIdle();
    EXPECT_EQ(record.installs, 1);
    // Element 4 is child 5. The button keeps its place in the list after the install, but with a
    // new name and unavailable, so the refusal below matches what the list says.
    EXPECT_EQ(tree(acc.get())[4], "button «ГОТОВО» unavailable");
    EXPECT_EQ(press(acc.get(), 5), DISP_E_MEMBERNOTFOUND) << "a finished install takes no second press";
}

// Calls accDoDefaultAction directly because press() would pump between the two. Neither request
// finds the window busy, so both answer S_OK; the second can only be turned away when its message
// is handled, and the install count of 1 proves that it was.
TEST_F(ReaderTest, TwoQuickPressesStartOneWorker)
{
    shared().exePath = "C:\\game\\MTGrimsail.exe";
    ComRef<IAccessible> acc = client();
    ASSERT_TRUE(acc);
    // Both are asked for before the first is carried out.
    EXPECT_EQ(acc->accDoDefaultAction(child(5)), S_OK);
    EXPECT_EQ(acc->accDoDefaultAction(child(5)), S_OK);
    pump();
    release();
    waitIdle();
    EXPECT_EQ(record.installs, 1);
}

TEST_F(ReaderTest, RestoreCard)
{
    // The restore card has five children instead of seven, so the same ids mean other things: here
    // 3 is the primary button, 4 the status line and 5 the bar. The window is repainted before the
    // object is asked for its tree.
    uninstallMode = true;
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    ComRef<IAccessible> acc = client();
    ASSERT_TRUE(acc);
    EXPECT_EQ(tree(acc.get()), (std::vector<std::string>{
                                   "static «Будет восстановлен английский оригинал игры.»",
                                   "static «Резервная копия и сам анинсталлер будут удалены.»",
                                   "button «ВОССТАНОВИТЬ ОРИГИНАЛ»",
                                   "static «» invisible",
                                   "progress «Ход работы» invisible",
                               }));
    // The failing result and the release are both in place before the press, so the run goes
    // straight through to its error. Afterwards the status shows the engine's text behind "Ошибка:
    // ", and the bar stays at 65%.
    engineResult = fail("нет резервной копии DataPC_voice_eng.vpak");
    release();
    EXPECT_EQ(press(acc.get(), 3), S_OK);
    waitIdle();
    EXPECT_EQ(record.restores, 1);
    EXPECT_EQ(tree(acc.get())[3], "static «Ошибка: нет резервной копии DataPC_voice_eng.vpak»");
    EXPECT_EQ(tree(acc.get())[4], "progress «Ход работы» = 65%");
}

TEST_F(ReaderTest, NothingIsPressedWhileADialogOfOursIsUp)
{
    ComRef<IAccessible> acc = client();
    ASSERT_TRUE(acc);
    std::vector<std::string> whileOpen;
    std::vector<HRESULT> pressed;
    // The file dialog disables the window and runs a loop of its own, which also
    // carries out what was posted to the window.
    hooks().pickExe = [&](HWND owner) {
        // Runs nested inside the pump of press(acc, 2), with the first press still being handled.
        // Disabling the owner is what a modal dialog does; busy stays false, so the refusals below
        // come from the disabled window and not from a running operation.
        ++record.picks;
        EnableWindow(owner, FALSE);
        tick();
        whileOpen = tree(acc.get());
        // Tries both ways in while the dialog is up: first through the object, where all four
        // clickable children must refuse, then with messages sent directly to the window, as if
        // they had been posted before the dialog opened.
        for (LONG id : {2, 3, 4, 5})
            pressed.push_back(acc->accDoDefaultAction(child(id)));
        for (int id : {zoneBrowse, zoneUninstaller, zonePrimary})
            SendMessageW(owner, readerPressMessage, static_cast<WPARAM>(id), 0);
        // The owner must be enabled again before the hook returns, or the last check, that the
        // browse button is available, could not hold.
        EnableWindow(owner, TRUE);
        return pickResult;
    };
    // With a path already set, a primary press that slipped through would have something to
    // install, so the zero installs below mean something.
    shared().exePath = "C:\\game\\MTGrimsail.exe";
    UpdateWindow(window);
    EXPECT_EQ(press(acc.get(), 2), S_OK);
    EXPECT_EQ(record.picks, 1) << "no second dialog";
    EXPECT_EQ(whileOpen, (std::vector<std::string>{
                             "text «Путь к игре» = C:\\game\\MTGrimsail.exe",
                             "button «Обзор…» unavailable",
                             "checkbox «Создать анинсталлер» checked unavailable",
                             "checkbox «Только голоса актёров 2013» unavailable",
                             "button «УСТАНОВИТЬ РУСИФИКАЦИЮ» unavailable",
                             "static «» invisible",
                             "progress «Ход работы» invisible",
                         }));
    EXPECT_EQ(pressed, (std::vector<HRESULT>(4, DISP_E_MEMBERNOTFOUND)));
    EXPECT_EQ(record.installs, 0) << "no install under the open dialog";
    EXPECT_FALSE(shared().busy);
    EXPECT_TRUE(shared().optUninstaller);
    EXPECT_EQ(shared().exePath, pickResult) << "the dialog's own choice is taken";
    EXPECT_EQ(tree(acc.get())[1], "button «Обзор…»") << "available again once it has closed";
}

TEST_F(ReaderTest, APathChosenWhileAnOperationRunsIsDropped)
{
    ComRef<IAccessible> acc = client();
    ASSERT_TRUE(acc);
    // Sets up an old path, an error status and the finished flag, so that each of them would
    // betray a dropped choice that was taken after all.
    shared().exePath = "C:\\game\\MTGrimsail.exe";
    setStatus("Ошибка: файл не найден", statusError);
    shared().finished = true;
    hooks().pickExe = [&](HWND) {
        ++record.picks;
        shared().busy = true; // as when a worker has started meanwhile, by whatever path
        return pickResult;
    };
    // The press itself is accepted, since nothing is busy when it is asked for. The flag goes up
    // only inside the hook, so the check that counts is the one made after the dialog returns.
    EXPECT_EQ(press(acc.get(), 2), S_OK);
    EXPECT_EQ(record.picks, 1);
    EXPECT_EQ(shared().exePath, "C:\\game\\MTGrimsail.exe") << "the worker reads the path";
    EXPECT_TRUE(shared().finished);
    EXPECT_EQ(now().statusText, "Ошибка: файл не найден");
    // The flag was raised by hand and no worker exists to lower it, so the test does so before the
    // fixture takes the window down.
    shared().busy = false;
}

TEST_F(ReaderTest, WrongArgumentsAreAnsweredAsTheInterfaceAsks)
{
    ComRef<IAccessible> acc = client();
    ASSERT_TRUE(acc);
    VARIANT end{};
    // Directions 0 and 9 lie outside the NAVDIR constants, which run from 1 to 8, and child 8 is
    // one past the last child. Running off the end from an existing child is no error: it answers
    // S_FALSE.
    EXPECT_EQ(acc->accNavigate(0, child(CHILDID_SELF), &end), E_INVALIDARG);
    EXPECT_EQ(acc->accNavigate(9, child(2), &end), E_INVALIDARG);
    EXPECT_EQ(acc->accNavigate(NAVDIR_NEXT, child(8), &end), E_INVALIDARG);
    EXPECT_EQ(acc->accNavigate(NAVDIR_NEXT, child(2), &end), S_OK);
    EXPECT_EQ(end.lVal, 3);
    EXPECT_EQ(acc->accNavigate(NAVDIR_NEXT, child(7), &end), S_FALSE) << "the last child has no next";

    // The id is judged before the action: an unknown child is a bad argument, while a known one
    // reports that selecting is not supported.
    EXPECT_EQ(acc->accSelect(SELFLAG_TAKEFOCUS, child(9)), E_INVALIDARG);
    EXPECT_EQ(acc->accSelect(SELFLAG_TAKEFOCUS, child(2)), DISP_E_MEMBERNOTFOUND) << "nothing is selectable";

    BSTR text = nullptr;
    LONG topic = 0;
    // One past the install card's seven children. Every call below must reject the id, even where
    // the method would have nothing to say about an existing child, as accHelp's S_FALSE for child
    // 2 shows.
    VARIANT missing = child(8);
    EXPECT_EQ(acc->get_accHelp(missing, &text), E_INVALIDARG);
    EXPECT_EQ(acc->get_accHelpTopic(&text, missing, &topic), E_INVALIDARG);
    EXPECT_EQ(acc->get_accKeyboardShortcut(missing, &text), E_INVALIDARG);
    EXPECT_EQ(acc->get_accName(missing, &text), E_INVALIDARG);
    EXPECT_EQ(acc->get_accDefaultAction(missing, &text), E_INVALIDARG);
    EXPECT_EQ(acc->put_accName(missing, nullptr), E_INVALIDARG);
    EXPECT_EQ(acc->put_accValue(missing, nullptr), E_INVALIDARG);
    EXPECT_EQ(acc->accDoDefaultAction(missing), E_INVALIDARG);
    EXPECT_EQ(acc->get_accHelp(child(2), &text), S_FALSE) << "an existing child has no help";
}

// What a reader hears of: the events that the timer raises.
std::vector<std::pair<DWORD, LONG>> heard;
// A WinEvent callback receives no user pointer, so it collects into a variable outside the test.
// The hook is out of context, so it runs on the test's own thread while messages are pumped, and
// the vector needs no lock.
void CALLBACK listen(HWINEVENTHOOK, DWORD event, HWND, LONG object, LONG child, DWORD, DWORD)
{
    if (object == OBJID_CLIENT)
        heard.emplace_back(event, child);
}

TEST_F(ReaderTest, StatusAndProgressChangesAreAnnounced)
{
    // One range covers all three wanted events, since the name change lies between the state and
    // value changes. Event kinds in between that are not wanted may be collected too; the checks
    // ignore them.
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_STATECHANGE, EVENT_OBJECT_VALUECHANGE, nullptr, listen,
                                         GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
    ASSERT_NE(hook, nullptr);
    shared().exePath = "C:\\game\\MTGrimsail.exe";
    // Lets the events caused by setting the path arrive first and then drops them, so that what
    // remains in the list was raised by the click and the run.
    tick();
    pump();
    heard.clear();
    click(installButton);
    waitForProgress(45);
    // The tick raises the events and the pump delivers them. Without the pump the callback would
    // not get to run for them.
    tick();
    pump();
    UnhookWinEvent(hook);
    // Asks only whether an event came for that child. Order and repeats are left open, because how
    // often the timer ticks during the run may vary.
    auto has = [](DWORD event, LONG id) {
        return std::find(heard.begin(), heard.end(), std::make_pair(event, id)) != heard.end();
    };
    EXPECT_TRUE(has(EVENT_OBJECT_NAMECHANGE, 6)) << "the status line's new text";
    EXPECT_TRUE(has(EVENT_OBJECT_VALUECHANGE, 7)) << "the bar's new percent";
    EXPECT_TRUE(has(EVENT_OBJECT_STATECHANGE, 5)) << "the button became unavailable";
    EXPECT_TRUE(has(EVENT_OBJECT_NAMECHANGE, 5)) << "and reads ПОДОЖДИТЕ…";
    release();
    waitIdle();
}

} // namespace
