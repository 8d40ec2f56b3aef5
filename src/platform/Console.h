// The standard output that the caller handed the process: a terminal, a pipe or a
// file. Text goes out as UTF-8 bytes exactly as given (a line ends in "\n" alone,
// also on Windows). A windowed program may have none; then, as on any failure to
// write, nothing happens and the program carries on.
#pragma once

#include <string_view>

void writeOutput(std::string_view text);

// Makes a write to a closed pipe fail quietly instead of ending the process.
void prepareOutput();
