// The time one search for the game takes over a layout like the tests' and a
// little larger: a Steam folder whose libraryfolders.vdf lists itself, a missing
// library and two more (one on a path with Cyrillic letters and "&"), 40 other
// games in each library, the game in the last one, a GOG folder and 20 Epic
// manifests. Prints the median and the slowest of the runs, and the time the
// store locations take to read on this machine (the registry on Windows).
// Then a libraryfolders.vdf as large as the finder reads (4 MiB) made of tiny
// objects: the peak heap and the time of parsing its text, and of a whole search
// of a Steam folder that holds it (reading the file included). The heap is counted
// by this program's own operator new.
// Usage: rus-find-bench [RUNS]
#include "platform/File.h"
#include "platform/Path.h"
#include "steps/FindGame.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

namespace {

// The bytes the program holds from operator new, and the most it has held since
// the last resetPeak.
std::atomic<std::size_t> heapNow{0};
std::atomic<std::size_t> heapPeak{0};

// Each block carries its size in front, so that delete can count it off.
constexpr std::size_t blockHeader = alignof(std::max_align_t);

void* allocate(std::size_t size)
{
    auto* block = static_cast<unsigned char*>(std::malloc(size + blockHeader));
    if (!block)
        throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(block) = size;
    std::size_t now = heapNow += size;
    for (std::size_t peak = heapPeak; now > peak && !heapPeak.compare_exchange_weak(peak, now);)
        ;
    return block + blockHeader;
}

void release(void* pointer)
{
    if (!pointer)
        return;
    auto* block = static_cast<unsigned char*>(pointer) - blockHeader;
    heapNow -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}

} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void operator delete(void* pointer) noexcept
{
    release(pointer);
}
void operator delete[](void* pointer) noexcept
{
    release(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept
{
    release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept
{
    release(pointer);
}

namespace {

// Peak heap above what was held when it starts, and the wall time, of one call.
struct Measured {
    double mebibytes;
    double milliseconds;
};

template <class F>
Measured measure(F&& work)
{
    std::size_t before = heapNow;
    heapPeak = before;
    auto start = std::chrono::steady_clock::now();
    work();
    auto time = std::chrono::steady_clock::now() - start;
    return {static_cast<double>(heapPeak - before) / (1 << 20),
            std::chrono::duration<double, std::milli>(time).count()};
}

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

// A libraryfolders.vdf of exactly `bytes` bytes: one library, then tiny objects
// ("1"{}) inside the library list up to the size.
std::string tinyObjectsVdf(const std::string& library, std::size_t bytes)
{
    std::string text = "\"libraryfolders\"{\"0\"{\"path\"" + escapedQuoted(library) + "}";
    while (text.size() + 6 <= bytes - 1)
        text += "\"1\"{} ";
    text.resize(bytes - 1, ' ');
    return text + "}";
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
        made = made && makeFile(joinPath(folder, gameExeName), "x") && makeFile(joinPath(folder, markerArchive), "x");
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

    // The largest file the finder reads, of tiny objects.
    std::string big = joinPath(base, "Big");
    std::string bigLibrary = joinPath(base, "Big library");
    std::string bigVdf = tinyObjectsVdf(bigLibrary, static_cast<std::size_t>(maxStoreFileBytes));
    std::string bigGame = joinPath(joinPath(joinPath(bigLibrary, "steamapps"), "common"), "MTG");
    made = makeFile(joinPath(joinPath(big, "steamapps"), "libraryfolders.vdf"), bigVdf) &&
           makeFile(joinPath(bigGame, gameExeName), "x") && makeFile(joinPath(bigGame, markerArchive), "x");
    std::size_t bigFolders = 0;
    Measured parse = measure([&] { bigFolders = parseLibraryFolders(bigVdf).size(); });
    StoreLocations bigWhere;
    bigWhere.steamRoots = {big};
    std::size_t bigFound = 0;
    Measured search = measure([&] { bigFound = findGameIn(bigWhere).size(); });
    (void)removeTree(base);

    std::printf("copies found: %zu (expected 2)\n", found);
    std::printf("search over the layout, %d runs: median %.3f ms, slowest %.3f ms\n", runs, times[times.size() / 2],
                times.back());
    std::printf("reading this machine's store locations once: %.3f ms\n", locations);
    std::printf("a %zu-byte libraryfolders.vdf of tiny objects: parsing %.1f ms, peak heap %.1f MiB (%zu libraries)\n",
                bigVdf.size(), parse.milliseconds, parse.mebibytes, bigFolders);
    std::printf("  a search of a Steam folder holding it: %.1f ms, peak heap %.1f MiB (%zu copies found)\n",
                search.milliseconds, search.mebibytes, bigFound);
    return found == 2 && made && bigFound == 1 ? 0 : 1;
}
