#include "window/Gui.h"

#include "platform/win32/MsgBox.h"
#include "steps/Mode.h"
#include "window/Actions.h"
#include "window/SystemTaskbar.h"
#include "window/Window.h"

#include <chrono>
#include <memory>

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
        shared().gameSearch = std::make_unique<GameSearch>();
    int code = runWindow(systemTaskbar);
    // The window is gone and the worker joined. A search that has not stopped
    // within the bound waits inside one access to a drive; it is left running,
    // its owner never destroyed, and the process ends around it (the system ends
    // its thread with the process). That is safe: the search only reads folders
    // and small files and writes nothing, so a process that ends meanwhile loses
    // nothing, and the system closes its handles. Waiting for it instead would
    // keep the process for as long as the drive takes.
    if (shared().gameSearch && !shared().gameSearch->stopWithin(searchStopBound))
        (void)shared().gameSearch.release();
    shared().gameSearch.reset();
    return code;
}

void showRefusal()
{
    msgBox(nullptr, refusalText, refusalCaption);
}
