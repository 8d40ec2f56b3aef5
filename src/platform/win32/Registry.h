// Reading the Windows registry through the procedure table. The enum is
// portable, so that code which takes a registry reader as a parameter compiles on
// every system; the functions exist on Windows only. Any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class RegistryRoot { currentUser, localMachine };

#ifdef _WIN32
// The text of the REG_SZ value `value` of `key` (UTF-8); none when the key or the
// value is missing or is not text. A value that grows between the two reads is
// read on a later call, not retried.
std::optional<std::string> registryText(RegistryRoot root, const std::string& key, const std::string& value);

// The names of key's subkeys; empty when the key is missing.
std::vector<std::string> registrySubkeys(RegistryRoot root, const std::string& key);
#endif
