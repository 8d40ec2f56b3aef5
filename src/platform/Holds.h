// A seam for the end-to-end tests that act on the program while an operation is
// under way: the program passes named points, and a test executable registers a
// handler that may keep the calling thread at a point until the test lets it go,
// or note what the point tells (tests/window/HoldFiles.cpp). The program itself
// registers none, so a point costs one atomic load and never waits; nothing from
// outside the process can make it wait.
#pragma once

#include <cstdint>

// The points a test can hold or hear of.
enum class HoldPoint {
    // The window's install has shown its first progress report.
    installUnderWay,
    // A file operation met another program's hold on a file and is about to wait
    // for it to pass (the short waits for scanners, File.h; Windows).
    scannerWait,
    // The self-removal's detached remover has started; the detail is its
    // process id (Windows).
    removerStarted,
};

// detail: what the point tells, 0 where it tells nothing.
using HoldHandler = void (*)(HoldPoint point, std::uint64_t detail);

// Test executables only, before the program starts any thread.
void setHoldHandler(HoldHandler handler);

// Runs the registered handler, if any, on the calling thread. Any thread.
void holdAt(HoldPoint point, std::uint64_t detail = 0);
