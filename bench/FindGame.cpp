// The time one search for the game takes over a layout like the tests' and a
// little larger: a Steam folder whose libraryfolders.vdf lists itself, a missing
// library and two more (one on a path with Cyrillic letters and "&"), 40 other
// games in each library, the game in the last one, a GOG folder and 20 Epic
// manifests. Prints the median and the slowest of the runs, and the time the
// store locations take to read on this machine (the registry on Windows).
// Usage: rus-find-bench [RUNS]
#include "platform/File.h"
#include "platform/Path.h"
#include "steps/FindGame.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool makeFile(const std::string& path, std::string_view text)
{
    auto bytes = std::as_bytes(std::span(text.data(), text.size()));
    return createDirectories(dirPart(path)) && writeWholeFile(path, bytes);
}

std::string escapedQuoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

double millisecondsOf(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char** argv)
{
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    std::u8string tempName = std::filesystem::temp_directory_path().u8string();
    std::string base = joinPath(std::string(tempName.begin(), tempName.end()), "rus-find-bench Игры & 100%");
    (void)removeTree(base);

    std::string steam = joinPath(base, "Steam");
    std::vector<std::string> libraries{steam, joinPath(base, "missing"), joinPath(base, "Lib A"),
                                       joinPath(base, "Библиотека & B")};
    std::string vdf = "\"libraryfolders\"\n{\n";
    for (std::size_t i = 0; i < libraries.size(); ++i)
        vdf += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t" + escapedQuoted(libraries[i]) + "\n\t}\n";
    bool made = makeFile(joinPath(joinPath(steam, "steamapps"), "libraryfolders.vdf"), vdf + "}\n");
    for (const std::string& library : libraries) {
        if (library.ends_with("missing"))
            continue;
        for (int game = 0; game < 40; ++game) {
            std::string folder = joinPath(joinPath(joinPath(library, "steamapps"), "common"), "Game " + std::to_string(game));
            made = made && makeFile(joinPath(folder, "Game.exe"), "x");
        }
    }
    std::string game = joinPath(joinPath(joinPath(libraries.back(), "steamapps"), "common"), "Marrowtide");
    std::string gog = joinPath(base, "GOG Games");
    std::string manifests = joinPath(base, "Manifests");
    for (const std::string& folder : {game, gog}) {
        made = made && makeFile(joinPath(folder, gameExeName), "x") && makeFile(joinPath(folder, markerArchiveName), "x");
    }
    for (int i = 0; i < 20; ++i) {
        std::string location = i == 19 ? game : joinPath(base, "Epic " + std::to_string(i));
        made = made && makeFile(joinPath(manifests, std::to_string(i) + ".item"),
                                "{\"InstallLocation\": " + escapedQuoted(location) + "}");
    }
    if (!made) {
        std::fprintf(stderr, "cannot lay out the bench's libraries under %s\n", base.c_str());
        return 1;
    }

    StoreLocations where;
    where.steamRoots = {steam};
    where.gameFolders = {gog};
    where.epicManifestFolders = {manifests};
    std::vector<double> times;
    std::size_t found = 0;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        found = findGameIn(where).size();
        times.push_back(millisecondsOf(Clock::now() - start));
    }
    std::ranges::sort(times);

    auto start = Clock::now();
    StoreLocations here = storeLocations();
    double locations = millisecondsOf(Clock::now() - start);
    (void)here;
    (void)removeTree(base);

    std::printf("copies found: %zu (expected 2)\n", found);
    std::printf("search over the layout, %d runs: median %.3f ms, slowest %.3f ms\n", runs, times[times.size() / 2],
                times.back());
    std::printf("reading this machine's store locations once: %.3f ms\n", locations);
    return found == 2 ? 0 : 1;
}
