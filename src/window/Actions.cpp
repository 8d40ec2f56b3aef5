#include "window/Actions.h"

#include "base/Text.h"
#include "patch/Manifest.h"
#include "platform/File.h"
#include "platform/Holds.h"
#include "platform/Path.h"
#include "platform/Unicode.h"
#include "platform/win32/MsgBox.h"
#include "platform/win32/WinCalls.h"
#include "steps/FindGame.h"
#include "steps/Mode.h"
#include "steps/Operations.h"
#include "steps/SelfRemoval.h"
#include "window/FileDialog.h"
#include "window/SystemTaskbar.h"


std::atomic<HWND> mainWnd{nullptr};

namespace {

constexpr const char* installDoneStatus = "Готово! Игра полностью на русском языке. Йо-хо-хо и бутылка рома!";
constexpr const char* installDoneText = "Игра полностью на русском языке.\n\nЙо-хо-хо и бутылка рома!";
constexpr const char* restoreDoneText = "Английский оригинал восстановлен.";
// Asked once, before any change, when the install finds our own voice-over of
// another release or variant that the set beside the game undoes.
constexpr const char* replaceQuestionText =
    "Установлена другая версия русификации. Вернуть оригинал из резервной копии и установить эту?";
constexpr const char* replaceQuestionCaption = "Замена русификации";

// Window thread only: the file dialog is open.
bool dialogOpen = false;

void repaint()
{
    if (HWND window = mainWnd.load())
        sys::InvalidateRect(window, nullptr, FALSE);
}

// The worker's last step of work: nothing runs any more, and the button shows it
// at once rather than at the idle animation's next frame.
void endWork()
{
    shared().busy = false;
    repaint();
}

// The window's progress callback, the same for both workers.
void showProgress(std::string_view message, int percent)
{
    setProg(percent);
    setStatus(message, statusNeutral);
}

// The box that ends an operation; the player may be in another window by then.
void finalBox(HWND window, std::string_view text, std::string_view caption)
{
    if (hooks().attention)
        hooks().attention(window);
    hooks().msgBox(window, text, caption);
}

// A failed operation, whatever it failed on: the red status line and the box, and
// for an install the bar hidden. The text may come from a damaged file, so control
// characters show as U+FFFD. What fails here has nowhere else to go and is
// dropped; the caller clears busy regardless.
void reportFailure(HWND window, const std::string& text, bool hideBar)
{
    (void)catchAll([&]() -> Result<> {
        shared().finished = false;
        if (hideBar)
            setProg(0);
        std::string line = oneLine(text);
        setStatus("Ошибка: " + line, statusError);
        finalBox(window, line, "Ошибка");
        return {};
    });
}

void startWorker(void (*body)(HWND), HWND window)
{
    // Set before the click handler returns, so no later click starts a second worker.
    SharedState& s = shared();
    s.busy = true;
    // The previous worker has cleared busy, so at most its close request is left to post.
    joinWorker();
    if (auto started = s.worker.start([body, window] { body(window); }); !started) {
        // No thread could start (the system is out of threads or memory): the
        // player is told, and the button works again.
        reportFailure(window, started.error().text, false);
        s.busy = false;
    }
}

// The final box's text: the operation's own words, then what it has to tell beside them.
std::string withNotes(std::string text, const Outcome& outcome)
{
    for (const std::string& note : outcome.notes)
        text += "\n\n" + note;
    return text;
}

Result<> install(HWND window)
{
    SharedState& s = shared();
    s.finished = false;
    actorsOnly = s.optActors;
    std::string backup = s.optUninstaller ? joinPath(dirPart(s.exePath), backupFolderName) : std::string();

    progressFn progress = [](std::string_view message, int percent) {
        showProgress(message, percent);
        holdAt(HoldPoint::installUnderWay);
    };
    Result<Outcome> installed = hooks().install(s.exePath, backup, progress);
    if (!installed && installed.error().cause == Cause::ourVoiceOver) {
        // Nothing has changed yet. «Нет» leaves it so, with the refusal in the
        // status line; «Да» runs the replace.
        if (!hooks().ask(window, replaceQuestionText, replaceQuestionCaption)) {
            setProg(0);
            setStatus("Ошибка: " + oneLine(installed.error().text), statusError);
            return {};
        }
        installed = hooks().replace(s.exePath, backup, progress);
    }
    Outcome outcome = TRY(std::move(installed));
    setProg(100);
    s.finished = true;
    setStatus(installDoneStatus, statusSuccess);
    finalBox(window, withNotes(installDoneText, outcome), "Готово");
    return {};
}

Result<> restore(HWND window)
{
    // On failure the bar stays where the restore stopped, and the button can retry it.
    Outcome outcome = TRY(hooks().uninstall(restoreDir, showProgress));
    setProg(100);
    shared().finished = true;
    setStatus(restoreDoneText, statusSuccess);
    finalBox(window, withNotes(restoreDoneText, outcome), "Готово");
    // Before busy clears: a close accepted after that ends the process, and the copy
    // must be handed to its remover first. It stays while any of its set does.
    if (!outcome.setRemains)
        hooks().scheduleSelfDelete();
    return {};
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

ActionHooks realHooks(const Store& store)
{
    ActionHooks real;
    real.pickExe = pickExe;
    real.install = [&store](const std::string& exe, const std::string& backup, const progressFn& progress) {
        return installGame(store, exe, backup, progress);
    };
    real.replace = [&store](const std::string& exe, const std::string& backup, const progressFn& progress) {
        return replaceGame(store, exe, backup, progress);
    };
    real.uninstall = [&store](const std::string& backup, const progressFn& progress) {
        return restoreGame(store, backup, progress);
    };
    real.msgBox = msgBox;
    real.ask = askYesNo;
    real.scheduleSelfDelete = scheduleSelfDelete;
    real.attention = flashIfBehind;
    return real;
}

void setStatus(std::string_view text, int kind)
{
    std::string line = oneLine(text);
    {
        std::lock_guard lock(shared().statusMutex);
        shared().statusText = std::move(line);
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
    // What the worker reads changes only while nothing runs, and one dialog is
    // enough: a press that reaches here anyway (posted before the state changed,
    // or dispatched by the dialog's own loop) does nothing.
    if (s.busy || dialogOpen)
        return;
    switch (id) {
    case zoneBrowse: {
        dialogOpen = true;
        std::string path = hooks().pickExe(window);
        dialogOpen = false;
        // An operation started meanwhile reads the path: the choice is dropped.
        if (path.empty() || s.busy)
            return;
        s.exePath = path;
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
    case zonePrimary:
        // A finished card takes no second click: the restore's set is gone, and the
        // install offers one again only after the path or an option changes. The
        // zone may still be on the screen until the next paint.
        if (s.finished)
            return;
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
    if (auto done = catchAll([&] { return install(window); }); !done)
        reportFailure(window, done.error().text, true);
    endWork();
}

void doUninstall(HWND window)
{
    auto done = catchAll([&] { return restore(window); });
    if (!done)
        reportFailure(window, done.error().text, false);
    endWork();
    // busy is clear, so the window takes this as a close request and the program ends.
    if (done)
        sys::PostMessageW(mainWnd.load(), WM_CLOSE, 0, 0);
}

void joinWorker()
{
    shared().worker.join();
}

std::string pickExe(HWND owner)
{
    // Players rarely know where their store put the game: start where it lies,
    // as the search beside the window found it; a search still running is not waited for.
    std::string startFolder = dialogStartFolder(shared().exePath, [] {
        auto found = shared().gameSearch ? shared().gameSearch->found() : std::nullopt;
        return found.value_or(std::vector<std::string>{});
    });
    return openExeDialog(owner, startFolder);
}
