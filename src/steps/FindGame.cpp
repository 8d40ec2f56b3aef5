#include "steps/FindGame.h"

#include "base/Text.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "platform/Path.h"
#include "platform/Unicode.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>

namespace {

// A path the search may visit: absolute (a relative one would depend on the
// current folder) and free of NUL, which the system calls take for the path's
// end, so that they would look at another folder than the one named.
bool isUsable(std::string_view path)
{
    return isAbsolutePath(path) && path.find('\0') == std::string_view::npos;
}

// The content of a store file; none when it is missing, unreadable, not a regular
// file (a pipe, a device, a link) or larger than maxStoreFileBytes.
std::optional<std::vector<std::byte>> readStoreFile(const std::string& path)
{
    auto content = readRegularFile(path, maxStoreFileBytes);
    if (!content)
        return std::nullopt;
    return std::move(*content);
}

// What two paths of one folder share: its identity, or where the folder cannot be
// opened (it is missing, say) its cleaned path, on Windows in lower case.
std::string sameFolderKey(const std::string& folder)
{
    if (auto identity = folderIdentity(folder))
        return std::move(*identity);
    if constexpr (nativePathStyle == PathStyle::windows)
        return lowerCase(cleanPath(folder, PathStyle::windows));
    else
        return cleanPath(folder);
}

std::vector<std::string> sortedNames(const std::string& folder, bool folders)
{
    std::vector<std::string> names;
    for (FolderEntry& entry : listFolder(folder)) {
        if (entry.isFolder == folders)
            names.push_back(std::move(entry.name));
    }
    std::ranges::sort(names);
    return names;
}

// The folders called `name` in parent. Windows' file systems ignore letter case,
// so there it is the one path; on Linux every folder whose name equals it
// ignoring ASCII letter case, by name, since older Steam for Linux wrote
// "SteamApps" and the client still opens such libraries.
std::vector<std::string> foldersNamed(const std::string& parent, std::string_view name)
{
    if constexpr (nativePathStyle == PathStyle::windows) {
        return {joinPath(parent, name)};
    } else {
        std::vector<std::string> found;
        for (const std::string& entry : sortedNames(parent, true)) {
            if (equalsIgnoringAsciiCase(entry, name))
                found.push_back(joinPath(parent, entry));
        }
        return found;
    }
}

// One search: the game folders found so far, each once, and the libraries
// searched. Every step first looks at the stop flag.
class Search {
public:
    explicit Search(const std::atomic<bool>* stop)
        : stop_(stop)
    {
    }

    void offer(const std::string& folder)
    {
        if (!isUsable(folder) || stopped())
            return;
        std::string exe = joinPath(folder, gameExeName);
        if (!fileExists(exe) || !fileExists(joinPath(folder, markerArchive)))
            return;
        if (seen_.insert(sameFolderKey(folder)).second)
            exes_.push_back(std::move(exe));
    }

    void searchSteam(const std::vector<std::string>& roots)
    {
        for (const std::string& root : roots) {
            if (!isUsable(root))
                continue;
            // The root is a library itself; the file lists it again in the new layout.
            searchLibrary(root);
            for (const std::string& steamapps : foldersNamed(root, "steamapps")) {
                if (stopped())
                    return;
                auto vdf = readStoreFile(joinPath(steamapps, "libraryfolders.vdf"));
                if (!vdf)
                    continue;
                std::string_view text(reinterpret_cast<const char*>(vdf->data()), vdf->size());
                std::size_t listed = 0;
                forEachLibraryFolder(text, [&](std::string library) {
                    searchLibrary(library);
                    return ++listed < maxSteamLibraries && !stopped();
                });
            }
        }
    }

    void searchEpic(const std::vector<std::string>& manifestFolders)
    {
        for (const std::string& folder : manifestFolders) {
            for (const std::string& name : sortedNames(folder, false)) {
                if (stopped())
                    return;
                if (!endsWithIgnoringAsciiCase(name, ".item"))
                    continue;
                if (auto manifest = readStoreFile(joinPath(folder, name))) {
                    if (auto location = epicInstallLocation(*manifest))
                        offer(*location);
                }
            }
        }
    }

    std::vector<std::string> take() { return std::move(exes_); }

private:
    bool stopped() const { return stop_ && stop_->load(std::memory_order_relaxed); }

    // The games of one Steam library, the folders of its steamapps/common; a
    // library reached before (through a link, say) is passed over.
    void searchLibrary(const std::string& library)
    {
        if (!isUsable(library))
            return;
        for (const std::string& steamapps : foldersNamed(library, "steamapps")) {
            for (const std::string& common : foldersNamed(steamapps, "common")) {
                if (stopped() || !librariesSeen_.insert(sameFolderKey(common)).second)
                    continue;
                for (const std::string& name : sortedNames(common, true))
                    offer(joinPath(common, name));
            }
        }
    }

    const std::atomic<bool>* stop_;
    std::set<std::string> seen_;
    std::set<std::string> librariesSeen_;
    std::vector<std::string> exes_;
};

} // namespace

std::vector<std::string> findGameIn(const StoreLocations& where, const std::atomic<bool>* stop)
{
    Search search(stop);
    search.searchSteam(where.steamRoots);
    for (const std::string& folder : where.gameFolders)
        search.offer(folder);
    search.searchEpic(where.epicManifestFolders);
    return search.take();
}

Result<std::vector<std::string>> findGame(const std::atomic<bool>* stop)
{
    return catchAll([stop]() -> Result<std::vector<std::string>> {
        std::vector<std::string> found;
        withoutDriveErrorBoxes([&] { found = findGameIn(storeLocations(), stop); });
        return found;
    });
}

std::string dialogStartFolder(const std::string& chosenExe, const std::function<std::vector<std::string>()>& find)
{
    if (!chosenExe.empty())
        return dirPart(chosenExe);
    std::vector<std::string> found = find();
    return found.empty() ? std::string() : dirPart(found.front());
}
