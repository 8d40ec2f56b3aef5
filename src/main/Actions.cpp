/*
 * Carries a click through to a finished install or restore. onAction changes the shared choices
 * itself, or hands the long job to a detached worker, which calls the engine through hooks() and
 * leaves progress, status and outcome in shared(). setProg and setStatus request a repaint after
 * each change, which does nothing while mainWnd is null.
 */
#include "main/Actions.h"

#include "main/Mode.h"
#include "main/MsgBox.h"
#include "main/SelfRemoval.h"
#include "main/WinCalls.h"
#include "gdip/Gdip.h"
#include "patch/Manifest.h"
#include "patch/Uninstall.h"
#include "platform/File.h"
#include "platform/Path.h"
#include "platform/Unicode.h"
#include "steps/FindGame.h"

#include <thread>

// Atomic because the workers read it from their own threads.
std::atomic<HWND> mainWnd{nullptr};

namespace {

constexpr const char* installDoneStatus = "Готово! Игра полностью на русском языке. Йо-хо-хо и бутылка рома!";
constexpr const char* installDoneText = "Игра полностью на русском языке.\n\nЙо-хо-хо и бутылка рома!";
constexpr const char* restoreDoneText = "Английский оригинал восстановлен.";

// Marks the whole client area for painting without erasing it. The painting itself happens later
// on the window's thread, so workers may call this.
void repaint()
{
    if (HWND window = mainWnd.load())
        sys::InvalidateRect(window, nullptr, FALSE);
}

// The window's progress callback, the same for both workers.
void showProgress(std::string_view message, int percent)
{
    setProg(percent);
    setStatus(message, statusNeutral);
}

// Nothing joins the worker: its outcome shows only in the shared state and the message boxes.
void startWorker(void (*body)(HWND), HWND window)
{
    // Set before the click handler returns, so no later click starts a second worker.
    shared().busy = true;
    std::thread(body, window).detach();
}

} // namespace

SharedState& shared()
{
    static SharedState state;
    return state;
}

ActionHooks& hooks()
{
    static ActionHooks installed;
    return installed;
}

// Only builds the set; it takes effect once the caller assigns it to hooks().
ActionHooks realHooks(const Store& store)
{
    ActionHooks real;
    real.pickExe = pickExe;
    // The store is captured by reference and must outlive every copy of these hooks.
    real.install = [&store](const std::string& exe, const std::string& backup, const progressFn& progress) {
        return Install(store, exe, backup, progress);
    };
    real.uninstall = Uninstall;
    real.msgBox = msgBox;
    real.scheduleSelfDelete = scheduleSelfDelete;
    return real;
}

void setStatus(std::string_view text, int kind)
{
    {
        // One lock covers both fields, so a reader holding it never pairs a new text with an old
        // kind.
        std::lock_guard lock(shared().statusMutex);
        shared().statusText = text;
        shared().statusKind = kind;
    }
    repaint();
}

void setProg(int percent)
{
    {
        std::lock_guard lock(shared().statusMutex);
        shared().progress = percent;
    }
    repaint();
}

void onAction(HWND window, int id)
{
    SharedState& s = shared();
    switch (id) {
    case zoneBrowse: {
        std::string path = hooks().pickExe(window);
        if (path.empty())
            return;
        s.exePath = path;
        // A new choice of exe or option makes the last outcome stale. Cleared before the repaint
        // request.
        s.finished = false;
        setStatus("", statusNeutral);
        return;
    }
    case zoneUninstaller:
        s.optUninstaller = !s.optUninstaller;
        s.finished = false;
        repaint();
        return;
    case zoneActors:
        s.optActors = !s.optActors;
        s.finished = false;
        repaint();
        return;
    // Uninstall mode ignores exePath, since the restore works from restoreDir.
    case zonePrimary:
        if (uninstallMode)
            startWorker(doUninstall, window);
        else if (!s.exePath.empty())
            startWorker(doInstall, window);
        else
            setStatus("Сначала укажите MTGrimsail.exe", statusError);
        return;
    default:
        return;
    }
}

void doInstall(HWND window)
{
    SharedState& s = shared();
    s.busy = true;
    s.finished = false;
    // Install has no parameter for this choice, so the global must be set before the call.
    actorsOnly = s.optActors;
    // An empty backup path stands for no backup and also skips the uninstaller copy below.
    std::string backup = s.optUninstaller ? joinPath(dirPart(s.exePath), backupFolderName) : std::string();

    if (auto done = hooks().install(s.exePath, backup, showProgress); !done) {
        setProg(0);
        setStatus("Ошибка: " + done.error().text, statusError);
        hooks().msgBox(window, done.error().text, "Ошибка");
        s.busy = false;
        return;
    }
    // dirPart(backup) is the game folder again, so the copy lands beside the exe.
    if (!backup.empty()) {
        // The uninstaller copy is a convenience: a failed copy does not fail the install.
        if (auto self = executablePath())
            (void)copyFile(*self, joinPath(dirPart(backup), uninstallerName));
    }
    setProg(100);
    s.finished = true;
    setStatus(installDoneStatus, statusSuccess);
    hooks().msgBox(window, installDoneText, "Готово");
    s.busy = false;
}

void doUninstall(HWND window)
{
    SharedState& s = shared();
    s.busy = true;
    // restoreDir is removed only after success, because a retry still needs the backup in it.
    if (auto done = hooks().uninstall(restoreDir, showProgress); !done) {
        // The bar stays where the restore stopped, and the button can retry it.
        setStatus("Ошибка: " + done.error().text, statusError);
        hooks().msgBox(window, done.error().text, "Ошибка");
        s.busy = false;
        return;
    }
    (void)removeTree(restoreDir);
    setProg(100);
    s.finished = true;
    setStatus(restoreDoneText, statusSuccess);
    hooks().msgBox(window, restoreDoneText, "Готово");
    s.busy = false;
    hooks().scheduleSelfDelete();
    // busy is clear, so the window takes this as a close request and the program ends.
    sys::PostMessageW(mainWnd.load(), WM_CLOSE, 0, 0);
}

std::string pickExe(HWND owner)
{
    wchar_t file[1024] = {};
    // Pairs of label and pattern, each ended by a zero unit; the list ends at an additional zero.
    std::u16string filter = utf16z("MTGrimsail.exe") + u'\0' + utf16z("MTGrimsail.exe") + u'\0' +
                            utf16z("Все exe") + u'\0' + utf16z("*.exe") + u'\0';
    std::u16string title = utf16z("Укажите MTGrimsail.exe");
    OPENFILENAMEW dialog{};
    dialog.lStructSize = 152;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = reinterpret_cast<const wchar_t*>(filter.c_str()); // the string's own zero ends the list
    dialog.nFilterIndex = 0;
    dialog.lpstrFile = file;
    dialog.nMaxFile = 1024;
    dialog.lpstrTitle = reinterpret_cast<const wchar_t*>(title.c_str());
    // Players rarely know where their store put the game: start where it lies.
    std::string startFolder =
        dialogStartFolder(shared().exePath, [] { return findGame().value_or(std::vector<std::string>{}); });
    // Declared outside the if because the dialog reads these units through lpstrInitialDir during
    // the call below.
    U16 startFolderUnits = u16(startFolder);
    if (!startFolder.empty())
        dialog.lpstrInitialDir = startFolderUnits.w();
    dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    // Cancelling gives an empty path, on which onAction keeps the earlier choice.
    if (!sys::GetOpenFileNameW(&dialog))
        return {};
    return utf8FromUtf16(reinterpret_cast<const char16_t*>(file));
}
