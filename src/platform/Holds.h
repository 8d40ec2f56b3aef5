// A seam for the end-to-end tests that act on the program while an operation is
// under way: the program passes named points, and a test executable registers a
// handler that may keep the calling thread at a point until the test lets it go
// (tests/window/HoldFiles.cpp). The program itself registers none, so a point
// costs one atomic load and never waits; nothing from outside the process can
// make it wait.
#pragma once

// The points a test can hold.
enum class HoldPoint {
    // The window's install has shown its first progress report.
    installUnderWay,
};

using HoldHandler = void (*)(HoldPoint point);

// Test executables only, before the program starts any thread.
void setHoldHandler(HoldHandler handler);

// Runs the registered handler, if any, on the calling thread. Any thread.
void holdAt(HoldPoint point);
