// Measures, on the same machine and files as the install, the parts of an install
// taken one after another on one core: reading and hashing every target archive,
// reading and inflating every payload of the variant, gathering the original bytes
// of every run, compressing them at level 6 as the backup does, and writing every
// run into its archive. The install's own time is compared with their sum. It also
// times the parallel compressor over the same gathered bytes.
//
//   bench-parts GAME_DIR PATCHDATA_DIR [full|actors] [GATHER_DIR]
// prints one line:
//   hash inflate write gather deflate6 parallel_deflate6 (seconds) threads
// GATHER_DIR, when given, receives each runs entry's gathered bytes as NAME.orig,
// for other compressors to be timed on. Writes the runs into the archives of
// GAME_DIR: give it a scratch copy.
#include "patch/Install.h"
#include "patch/Manifest.h"
#include "patch/ParallelDeflate.h"
#include "patch/Payload.h"
#include "platform/Cores.h"
#include "platform/File.h"
#include "platform/Path.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int die(const std::string& text)
{
    std::fprintf(stderr, "bench-parts: %s\n", text.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return die("usage: bench-parts GAME_DIR PATCHDATA_DIR [full|actors] [GATHER_DIR]");
    std::string game = argv[1];
    std::string data = argv[2];
    actorsOnly = argc > 3 && std::string(argv[3]) == "actors";
    std::string gatherDir = argc > 4 ? argv[4] : "";
    const unsigned threads = usableCores();

    auto manifestBytes = readWholeFile(joinPath(data, "manifest.json"));
    if (!manifestBytes)
        return die(manifestBytes.error().text);
    const StoreFile files[] = {{"patchdata/manifest.json", *manifestBytes}};
    auto manifest = loadManifest(Store(files));
    if (!manifest)
        return die(manifest.error().text);

    auto start = std::chrono::steady_clock::now();
    for (const VpakInfo& entry : manifest->vpaks()) {
        if (auto digest = shaFile(joinPath(game, entry.Name)); !digest)
            return die(digest.error().text);
    }
    double hashSeconds = secondsSince(start);

    double inflateSeconds = 0;
    double writeSeconds = 0;
    double gatherSeconds = 0;
    double deflateSeconds = 0;
    double parallelSeconds = 0;
    for (const VpakInfo& entry : manifest->vpaks()) {
        start = std::chrono::steady_clock::now();
        auto stored = readWholeFile(joinPath(data, entry.Patch));
        if (!stored)
            return die(stored.error().text);
        std::string name = "patchdata/" + entry.Patch;
        const StoreFile one[] = {{name, *stored}};
        Store store(one);
        if (entry.Mode == "full") {
            auto content = readFull(store, entry.Patch);
            inflateSeconds += secondsSince(start);
            if (!content)
                return die(content.error().text);
            start = std::chrono::steady_clock::now();
            if (auto written = writeWholeFile(joinPath(game, entry.Name), *content); !written)
                return die(written.error().text);
            writeSeconds += secondsSince(start);
            continue;
        }
        auto payload = readPatch(store, entry.Patch);
        inflateSeconds += secondsSince(start);
        if (!payload)
            return die(payload.error().text);

        auto archive = File::openReadWrite(joinPath(game, entry.Name));
        if (!archive)
            return die(archive.error().text);

        start = std::chrono::steady_clock::now();
        Bytes gathered;
        for (const run& r : payload->runs) {
            std::size_t at = gathered.size();
            gathered.resize(at + static_cast<std::size_t>(r.Len));
            if (auto read = archive->readAt(std::span(gathered).subspan(at), r.Off); !read)
                return die(read.error().text);
        }
        gatherSeconds += secondsSince(start);

        start = std::chrono::steady_clock::now();
        Bytes oneCore = deflateZlib(gathered, 6);
        deflateSeconds += secondsSince(start);

        start = std::chrono::steady_clock::now();
        Bytes parallel;
        auto done = deflateParallel(
            gathered.size(),
            [&](std::span<std::byte> into, std::uint64_t at) -> Result<> {
                std::copy_n(gathered.begin() + static_cast<std::ptrdiff_t>(at), into.size(), into.begin());
                return {};
            },
            [&](std::span<const std::byte> piece) -> Result<> {
                parallel.insert(parallel.end(), piece.begin(), piece.end());
                return {};
            },
            threads);
        parallelSeconds += secondsSince(start);
        if (!done)
            return die(done.error().text);
        auto back = inflateZlib(parallel, gathered.size());
        if (!back || *back != gathered)
            return die("the parallel stream of " + entry.Name + " does not read back");
        std::fprintf(stderr, "%s: %zu bytes, level 6 %zu, parallel %zu\n", entry.Name.c_str(), gathered.size(),
                     oneCore.size(), parallel.size());
        if (!gatherDir.empty()) {
            if (auto w = writeWholeFile(joinPath(gatherDir, entry.Name + ".orig"), gathered); !w)
                return die(w.error().text);
        }

        start = std::chrono::steady_clock::now();
        std::size_t used = 0;
        for (const run& r : payload->runs) {
            auto length = static_cast<std::size_t>(r.Len);
            if (auto w = archive->writeAt(payload->replacement().subspan(used, length), r.Off); !w)
                return die(w.error().text);
            used += length;
        }
        (void)archive->flush();
        writeSeconds += secondsSince(start);
    }
    std::printf("%.3f %.3f %.3f %.3f %.3f %.3f %u\n", hashSeconds, inflateSeconds, writeSeconds, gatherSeconds,
                deflateSeconds, parallelSeconds, threads);
    return 0;
}
