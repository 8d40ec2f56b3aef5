#include "window/Gui.h"

#include "platform/QuickExit.h"
#include "platform/win32/MsgBox.h"
#include "steps/Mode.h"
#include "window/Actions.h"
#include "window/SystemTaskbar.h"
#include "window/Window.h"

#include <chrono>

namespace {

// How long the closed window's process waits for the game search to stop at its
// next folder or file. A search held up longer is inside a system call on a slow
// or dead drive, and the process ends without it.
constexpr std::chrono::milliseconds searchStopBound{1500};

} // namespace

int runGUI(const Store& store)
{
    hooks() = realHooks(store);
    // The install card's "Обзор…" opens where the game lies: it is looked for
    // beside the window from the start, so that no drive ever holds the window
    // up. The restore card has nothing to look for.
    if (!uninstallMode)
        shared().gameSearch.emplace();
    int code = runWindow(systemTaskbar);
    // The window is gone and the worker joined. The search only reads folders and
    // small files and writes nothing: a process that ends while it waits on a
    // drive loses nothing, and the system closes its handles. Waiting for it
    // instead would keep the process, and with a restore the uninstaller file that
    // its remover is about to delete, for as long as the drive takes.
    if (shared().gameSearch && !shared().gameSearch->stopWithin(searchStopBound))
        quickExit(code);
    shared().gameSearch.reset();
    return code;
}

void showRefusal()
{
    msgBox(nullptr, refusalText, refusalCaption);
}
