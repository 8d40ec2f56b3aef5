// What the program shows when it is not driven from the command line.
#pragma once

#include "patch/Store.h"

// The window in install or restore mode (uninstallMode); returns the exit code
// once it is closed. Where there is no window (Linux), prints how to use the
// command line and returns 2.
int runGUI(const Store& store);

// Tells the player that this uninstaller copy has no backup set beside it: a
// message box on Windows, the same text on the standard output elsewhere.
void showRefusal();
