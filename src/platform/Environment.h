// The process's environment and the user's home folder. Thread-safe as long as
// nothing changes the environment meanwhile (the program never does).
#pragma once

#include <optional>
#include <string>

// The value of the environment variable `name` (UTF-8); none when it is unset.
std::optional<std::string> environmentVariable(const std::string& name);

#ifndef _WIN32
// $HOME as the shell keeps it; else the user database's home folder; none when
// neither tells.
std::optional<std::string> homeFolder();
#endif
