// The command-line operations: --install, --uninstall and --find.
#pragma once

#include "patch/Store.h"

#include <optional>
#include <span>
#include <string>

// What a command line asks for. Argument 2 is always the path, whatever it holds;
// a switch counts when any argument from the first on equals it exactly, at any
// position and any number of times; the other command's switches are ignored.
struct CliRequest {
    bool find = false;                 // "--find": list the installed copies of the game
    bool check = false;                // "--check": tell where the game of the path stands
    bool install = true;               // "--install"; otherwise "--uninstall"
    std::optional<std::string> path;   // argument 2, when there is one
    bool actorsOnly = false;           // install: "--actors-only"
    bool uninstaller = false;          // install: "--uninstaller"
    bool replace = false;              // install: "--replace", over another release or variant of ours
    bool selfDelete = false;           // restore: "--selfdelete"
};

// args: the arguments after the program name, the first being "--install",
// "--uninstall", "--find" or "--check".
CliRequest parseCommandLine(std::span<const std::string> args);

// Runs the operation that args ask for, printing progress and the outcome on the
// standard output, and returns the exit code: 0 on success, 1 on failure. The
// install takes its payloads from store. "--find" prints the full path of
// MTGrimsail.exe of every copy found, one a line, or "игра не найдена" and
// returns 1 when there is none. "--check" prints the lines of the game check
// (patch/GameCheck.h) and returns 0, or the check's error after "ОШИБКА:" and 1;
// it changes nothing. Main thread only.
int runCommandLine(std::span<const std::string> args, const Store& store);
