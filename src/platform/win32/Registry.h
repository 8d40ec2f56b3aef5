// Reading the Windows registry through the procedure table (Windows only). Any
// thread.
#pragma once

#include "platform/RegistryRoot.h"

#include <optional>
#include <string>
#include <vector>

// The text of the REG_SZ value `value` of `key` (UTF-8); none when the key or the
// value is missing or is not text. A value that grows between the two reads is
// read on a later call, not retried.
std::optional<std::string> registryText(RegistryRoot root, const std::string& key, const std::string& value);

// The names of key's subkeys; empty when the key is missing.
std::vector<std::string> registrySubkeys(RegistryRoot root, const std::string& key);
