// What the window does when a painted control is clicked, and the worker thread
// that runs an install or a restore beside the window.
//
// Two threads meet here: the window's thread (message loop, onAction, pickExe,
// the painters) and at most one worker (doInstall or doUninstall with the engine,
// the progress callback and the final message box). `busy` keeps a second worker
// out: it is set on the window's thread before the worker starts and cleared by
// the worker as its last step of work; after it only a restore's close request is
// posted. The window's thread joins the worker before it starts the next one and
// before the program ends, so no worker outlives the objects it calls.
#pragma once

#include "base/Error.h"
#include "base/HelperThread.h"
#include "patch/Install.h"
#include "patch/Store.h"
#include "steps/GameSearch.h"
#include "steps/Operations.h"
#include "window/WindowState.h"

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// The state that the window and the worker share.
struct SharedState {
    std::atomic<bool> busy{false};
    std::atomic<bool> finished{false};

    // Written on the window's thread only while `busy` is clear; the worker reads
    // them after it has started, so they need no lock.
    std::string exePath; // UTF-8, empty until chosen
    bool optUninstaller = true;
    bool optActors = false;

    // The status line and the progress bar: one mutex held only for an assignment
    // or for the painter's copy, never across a call.
    std::mutex statusMutex;
    std::string statusText;
    int statusKind = statusNeutral;
    int progress = 0;

    // The running or last worker; started and joined on the window's thread only.
    HelperThread worker;

    // The search for the game, started by runGUI and ended before it returns
    // (stopped and joined, or left to the process's end when a drive holds it);
    // pickExe uses what it found once it has ended.
    std::unique_ptr<GameSearch> gameSearch;
};

// The operations a click can start, replaceable so that tests can drive the
// window without a game or a real dialog; the defaults are the real ones.
struct ActionHooks {
    std::function<std::string(HWND owner)> pickExe;
    std::function<Result<Outcome>(const std::string& exePath, const std::string& backupDir, const progressFn&)>
        install;
    // The install that replaces our own voice-over of another release or
    // variant, once the player has said «Да» (steps' replaceGame).
    std::function<Result<Outcome>(const std::string& exePath, const std::string& backupDir, const progressFn&)>
        replace;
    std::function<Result<Outcome>(const std::string& backupDir, const progressFn&)> uninstall;
    std::function<void(HWND owner, std::string_view text, std::string_view caption)> msgBox;
    // A question with «Да» and «Нет»: true for «Да».
    std::function<bool(HWND owner, std::string_view text, std::string_view caption)> ask;
    std::function<void()> scheduleSelfDelete;
    // Right before a worker's final box: calls the player back to a window
    // that is not in front.
    std::function<void(HWND owner)> attention;
};

// The real operations: the system's file dialog, the operations of
// steps/Operations.h on `store`, message boxes, the self-removal and the flash of
// a window that is not in front.
ActionHooks realHooks(const Store& store);

// The window's shared state and the operations its clicks start. Set up once by
// the window before it exists; the worker reaches them through here as well.
SharedState& shared();
ActionHooks& hooks();
// The main window, set once when it has been created; the worker reads it to ask
// for repaints and, after a restore, to close the window.
extern std::atomic<HWND> mainWnd;

// Status line and progress: callable from either thread. Each assigns under the
// status mutex, then asks for a repaint of `mainWnd` outside it. A control
// character in the text (a NUL included) is kept as U+FFFD, so the line always
// shows whatever a damaged name holds.
void setStatus(std::string_view text, int kind);
void setProg(int percent);

// A click on zone `id` has completed (window thread). Does nothing while `busy` is
// set or the file dialog is open, and drops a path chosen in the dialog when an
// operation has started meanwhile: what the worker reads never changes under it.
void onAction(HWND window, int id);

// The worker bodies; window is the owner of their message boxes. Whatever ends
// the operation, an exception included, is reported in the status line and a box,
// and busy is cleared with a repaint.
void doInstall(HWND window);
void doUninstall(HWND window);

// Waits for the last worker to end (window thread). Called before the next one
// starts and before the program ends; returns at once when none was started.
void joinWorker();

// The file-open dialog for MTGrimsail.exe: the chosen path as UTF-8, or empty
// text when the user cancels or the dialog fails.
std::string pickExe(HWND owner);
