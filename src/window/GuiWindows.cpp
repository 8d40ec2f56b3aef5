#include "window/Gui.h"

#include "platform/win32/Com.h"
#include "platform/win32/MsgBox.h"
#include "steps/Mode.h"
#include "window/Actions.h"
#include "window/Window.h"

int runGUI(const Store& store)
{
    hooks() = realHooks(store);
    // The taskbar's object and the screen reader's live in this thread's apartment.
    ComApartment apartment;
    // The game is looked for beside the window, so that no drive ever holds it up;
    // the search is stopped and joined on every way out of here.
    shared().gameSearch.emplace();
    struct EndSearch {
        ~EndSearch() { shared().gameSearch.reset(); }
    } endSearch;
    // A window that the system refuses (its class unregistered included) leaves the
    // player nothing to click: say so in a box and end, rather than wait unseen.
    if (!createMainWindow()) {
        msgBox(nullptr, "Не удалось открыть окно русификатора.", "Ошибка");
        return 1;
    }
    runMessageLoop();
    // The process ends only after the worker: it still calls the hooks and the state.
    joinWorker();
    return 0;
}

void showRefusal()
{
    msgBox(nullptr, refusalText, refusalCaption);
}
