/*
 * Prepares the output first, then has selectMode pick one mode, whose branch supplies the exit
 * code.
 */
#include "main/Startup.h"

#include "main/Cli.h"
#include "platform/Console.h"
#include "platform/File.h"
#include "steps/Mode.h"
#include "window/Gui.h"

int startProgram(std::span<const std::string> args, const Store& store)
{
    prepareOutput();
    ModeChoice choice = selectMode(args, executablePath(), fileExists);
    switch (choice.mode) {
    case RunMode::commandLine:
        return runCommandLine(args, store);
    case RunMode::restore:
        // Set before runGUI, whose only argument is the store.
        uninstallMode = true;
        restoreDir = choice.restoreDir;
        return runGUI(store);
    case RunMode::refusal:
        showRefusal();
        // A refusal exits with 0, unlike a failed command-line operation's 1.
        return 0;
    case RunMode::install:
        return runGUI(store);
    }
    return 0;
}
