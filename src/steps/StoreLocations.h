// Where the stores keep their games: Steam's own folders, the install folders
// that a store records per game, the folders of the Epic launcher's manifests.
// Thread-safe: no shared state.
#pragma once

#include "platform/RegistryRoot.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Where the stores keep their games on this machine.
struct StoreLocations {
    std::vector<std::string> steamRoots;          // Steam's own folders, each with steamapps\ below it
    std::vector<std::string> gameFolders;         // install folders that a store records per game (GOG)
    std::vector<std::string> epicManifestFolders; // folders of the Epic launcher's *.item manifests
};

// What the finder asks of the Windows registry; the real one is the platform's
// (platform/win32/Registry.h), tests hand in their own.
struct RegistryReader {
    // The text of a REG_SZ value; none when the key or value is missing or is not text.
    std::function<std::optional<std::string>(RegistryRoot, const std::string& key, const std::string& value)> text;
    // The names of key's subkeys; empty when the key is missing.
    std::function<std::vector<std::string>(RegistryRoot, const std::string& key)> subkeys;
};

// The Windows stores' locations, from the registry and the %ProgramData% folder
// (none when the variable is unset). Paths in the Windows style on every system.
StoreLocations windowsStoreLocations(const RegistryReader& registry, const std::optional<std::string>& programData);

// The Steam folders of a Proton player with the home folder `home`.
StoreLocations protonStoreLocations(const std::string& home);

// This machine's store locations: windowsStoreLocations with the real registry on
// Windows, protonStoreLocations with $HOME (else the user database's home) on Linux.
StoreLocations storeLocations();

