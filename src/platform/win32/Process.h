// Starting a helper program that outlives this process (the self-removal's
// command processor). Windows only; any thread.
#pragma once

#include <optional>
#include <string>

// The system folder (System32), where helpers are taken from, never from the
// folder the program was started in; none when the system tells none.
std::optional<std::string> systemFolder();

// Starts `application` with the whole command line `commandLine`, without a
// window, in `folder`, with this process's environment plus the variable
// `name` = `value` (replacing one of that name); keeps no handle and does not
// wait. Returns the started process's id, none when it did not start.
std::optional<unsigned long> startDetached(const std::string& application, const std::string& commandLine,
                                           const std::string& folder, const std::string& name,
                                           const std::string& value);
