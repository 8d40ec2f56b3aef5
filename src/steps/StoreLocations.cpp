#include "steps/StoreLocations.h"

#include "platform/Environment.h"
#include "platform/Path.h"
#ifdef _WIN32
#include "platform/win32/Registry.h"
#endif

namespace {

std::string joinAll(std::string path, std::initializer_list<std::string_view> elements, PathStyle style)
{
    for (std::string_view element : elements)
        path = joinPath(path, element, style);
    return path;
}

} // namespace

StoreLocations windowsStoreLocations(const RegistryReader& registry, const std::optional<std::string>& programData)
{
    StoreLocations where;
    if (auto steam = registry.text(RegistryRoot::currentUser, "Software\\Valve\\Steam", "SteamPath"))
        where.steamRoots.push_back(cleanPath(*steam, PathStyle::windows));
    if (auto steam = registry.text(RegistryRoot::localMachine, "SOFTWARE\\WOW6432Node\\Valve\\Steam", "InstallPath"))
        where.steamRoots.push_back(cleanPath(*steam, PathStyle::windows));

    const std::string gogGames = "SOFTWARE\\WOW6432Node\\GOG.com\\Games";
    for (const std::string& game : registry.subkeys(RegistryRoot::localMachine, gogGames)) {
        if (auto path = registry.text(RegistryRoot::localMachine, gogGames + "\\" + game, "path"))
            where.gameFolders.push_back(cleanPath(*path, PathStyle::windows));
    }

    if (programData && !programData->empty()) {
        where.epicManifestFolders.push_back(
            joinAll(*programData, {"Epic", "EpicGamesLauncher", "Data", "Manifests"}, PathStyle::windows));
    }
    return where;
}

StoreLocations protonStoreLocations(const std::string& home)
{
    StoreLocations where;
    where.steamRoots.push_back(joinAll(home, {".steam", "steam"}, PathStyle::posix));
    where.steamRoots.push_back(joinAll(home, {".local", "share", "Steam"}, PathStyle::posix));
    return where;
}

StoreLocations storeLocations()
{
#ifdef _WIN32
    RegistryReader registry{registryText, registrySubkeys};
    return windowsStoreLocations(registry, environmentVariable("ProgramData"));
#else
    auto home = homeFolder();
    return home ? protonStoreLocations(*home) : StoreLocations{};
#endif
}
