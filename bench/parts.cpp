// Measures, on the same machine and files as the install, the parts of an install
// that no implementation can avoid: reading and hashing every target archive,
// reading and inflating every payload of the variant, and writing every run into
// its archive. The install's own time is compared with their sum.
//
//   bench-parts GAME_DIR PATCHDATA_DIR [full|actors]
// prints one line: hash_seconds inflate_seconds write_seconds
// Writes the runs into the archives of GAME_DIR: give it a scratch copy.
#include "patch/Install.h"
#include "patch/Manifest.h"
#include "patch/Payload.h"
#include "platform/File.h"
#include "platform/Path.h"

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
        return die("usage: bench-parts GAME_DIR PATCHDATA_DIR [full|actors]");
    std::string game = argv[1];
    std::string data = argv[2];
    actorsOnly = argc > 3 && std::string(argv[3]) == "actors";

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

        start = std::chrono::steady_clock::now();
        auto archive = File::openReadWrite(joinPath(game, entry.Name));
        if (!archive)
            return die(archive.error().text);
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
    std::printf("%.3f %.3f %.3f\n", hashSeconds, inflateSeconds, writeSeconds);
    return 0;
}
