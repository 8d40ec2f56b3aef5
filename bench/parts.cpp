// Measures, on the same machine and files as the install, the parts of an install
// taken one after another on one core: reading and hashing every target archive,
// reading and inflating every payload of the variant, gathering the original bytes
// of every run, compressing them at level 6 as the backup does, and writing every
// run into its archive. The install's own time is compared with their sum. It also
// times the parallel compressor over the same gathered bytes.
//
//   bench-parts GAME_DIR PATCHDATA_DIR [full|actors] [GATHER_DIR]
//   bench-parts verify GAME_DIR PATCHDATA_DIR [full|actors]
// The second form times only the install's verification pass, the variant's
// archives hashed on every usable core as the install does (run it under
// `taskset -c 0` for one core), then the check of the variant's payloads against
// their digests alone on one thread, and the pass again with that check beside
// it, as the install runs them; it prints:
//   seconds megabytes threads store_check_seconds pass_with_check_seconds store_megabytes
// prints one line:
//   hash inflate write gather deflate6 parallel_deflate6 (seconds) threads
//   zlib_inflate libdeflate_inflate libdeflate_deflate6 (seconds)
// inflate is reading the payloads and decoding them with zlib, as the install did
// before libdeflate; the last three time the decoders alone on the same payloads
// and libdeflate's level 6 on the same gathered bytes as deflate6.
// GATHER_DIR, when given, receives each runs entry's gathered bytes as NAME.orig,
// for other compressors to be timed on. Writes the runs into the archives of
// GAME_DIR: give it a scratch copy.
#include "patch/Install.h"
#include "patch/Manifest.h"
#include "patch/ParallelDeflate.h"
#include "patch/ParallelHash.h"
#include "patch/Payload.h"
#include "patch/Sha256.h"
#include "patch/StoreCheck.h"
#include "platform/Cores.h"
#include "platform/File.h"
#include "platform/Path.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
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

// Decodes the zlib stream whole into `out`, sized to its content beforehand, with
// zlib in one call, as the install decoded before libdeflate.
bool zlibInflate(std::span<const std::byte> stream, std::span<std::byte> out)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int code = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return code == Z_STREAM_END;
}

bool libdeflateInflate(std::span<const std::byte> stream, std::span<std::byte> out)
{
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::size_t used = 0;
    std::size_t produced = 0;
    bool ok = d && libdeflate_zlib_decompress_ex(d, stream.data(), stream.size(), out.data(), out.size(), &used,
                                                 &produced) == LIBDEFLATE_SUCCESS;
    if (d)
        libdeflate_free_decompressor(d);
    return ok;
}

std::size_t libdeflateDeflate6(std::span<const std::byte> data)
{
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    if (!c)
        return 0;
    std::vector<std::byte> out(libdeflate_zlib_compress_bound(c, data.size()));
    std::size_t n = libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size());
    libdeflate_free_compressor(c);
    return n;
}

// The manifest of the patch data in folder, read as the program reads its own.
Result<Manifest> manifestIn(const std::string& folder)
{
    auto bytes = readWholeFile(joinPath(folder, "manifest.json"));
    if (!bytes)
        return std::unexpected(bytes.error());
    const StoreFile files[] = {{"patchdata/manifest.json", *bytes}};
    return loadManifest(Store(files));
}

int verifyPass(int argc, char** argv)
{
    if (argc < 4)
        return die("usage: bench-parts verify GAME_DIR PATCHDATA_DIR [full|actors]");
    std::string game = argv[2];
    actorsOnly = argc > 4 && std::string(argv[4]) == "actors";
    auto manifest = manifestIn(argv[3]);
    if (!manifest)
        return die(manifest.error().text);
    std::vector<std::string> paths;
    std::int64_t bytes = 0;
    for (const VpakInfo& entry : manifest->vpaks()) {
        paths.push_back(joinPath(game, entry.Name));
        bytes += fileSize(paths.back());
    }
    const unsigned threads = usableCores();
    auto start = std::chrono::steady_clock::now();
    for (const auto& digest : shaFiles(paths, threads)) {
        if (!digest)
            return die(digest.error().text);
    }
    double alone = secondsSince(start);

    // The variant's payloads in memory with their digests, as the executable
    // carries them, checked alone and then beside the same pass as the install
    // checks them.
    std::deque<std::vector<std::byte>> contents;
    std::deque<std::string> names;
    std::deque<std::string> digests;
    std::vector<StoreFile> files;
    std::vector<std::string> checked;
    std::int64_t storeBytes = 0;
    for (const VpakInfo& entry : manifest->vpaks()) {
        auto stored = readWholeFile(joinPath(argv[3], entry.Patch));
        if (!stored)
            return die(stored.error().text);
        Sha256 sha;
        sha.update(*stored);
        storeBytes += static_cast<std::int64_t>(stored->size());
        contents.push_back(std::move(*stored));
        names.push_back("patchdata/" + entry.Patch);
        digests.push_back(sha256Hex(sha.finish()));
        files.push_back({names.back(), contents.back(), digests.back()});
        checked.push_back(names.back());
    }
    Store store(files);
    start = std::chrono::steady_clock::now();
    if (auto ok = checkStoreFiles(store, checked); !ok)
        return die(ok.error().text);
    double storeAlone = secondsSince(start);
    start = std::chrono::steady_clock::now();
    {
        StoreCheckBeside beside(store, checked);
        for (const auto& digest : shaFiles(paths, threads)) {
            if (!digest)
                return die(digest.error().text);
        }
        if (auto ok = beside.result(); !ok)
            return die(ok.error().text);
    }
    double withStore = secondsSince(start);
    std::printf("%.3f %.1f %u %.3f %.3f %.1f\n", alone, static_cast<double>(bytes) / 1e6, threads, storeAlone,
                withStore, static_cast<double>(storeBytes) / 1e6);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "verify")
        return verifyPass(argc, argv);
    if (argc < 3)
        return die("usage: bench-parts GAME_DIR PATCHDATA_DIR [full|actors] [GATHER_DIR]");
    std::string game = argv[1];
    std::string data = argv[2];
    actorsOnly = argc > 3 && std::string(argv[3]) == "actors";
    std::string gatherDir = argc > 4 ? argv[4] : "";
    const unsigned threads = usableCores();

    auto manifest = manifestIn(data);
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
    double zlibInflateSeconds = 0;
    double libdeflateInflateSeconds = 0;
    double libdeflateDeflateSeconds = 0;
    for (const VpakInfo& entry : manifest->vpaks()) {
        start = std::chrono::steady_clock::now();
        auto stored = readWholeFile(joinPath(data, entry.Patch));
        if (!stored)
            return die(stored.error().text);
        double readSeconds = secondsSince(start);
        std::string name = "patchdata/" + entry.Patch;
        const StoreFile one[] = {{name, *stored}};
        Store store(one);

        // The two decoders alone, on the same stream, into a buffer sized once.
        bool whole = entry.Kind == PayloadKind::wholeFile;
        std::span<const std::byte> stream = std::span<const std::byte>(*stored).subspan(whole ? 0 : 8);
        std::uint64_t contentBytes = whole ? static_cast<std::uint64_t>(entry.Size)
                                           : 12 * std::uint64_t{le32(stored->data())} + le32(stored->data() + 4);
        std::vector<std::byte> decoded(contentBytes);
        std::fill(decoded.begin(), decoded.end(), std::byte{0}); // resident before either is timed
        start = std::chrono::steady_clock::now();
        if (!zlibInflate(stream, decoded))
            return die("zlib cannot decode " + entry.Patch);
        double zlibSeconds = secondsSince(start);
        zlibInflateSeconds += zlibSeconds;
        inflateSeconds += readSeconds + zlibSeconds;
        start = std::chrono::steady_clock::now();
        if (!libdeflateInflate(stream, decoded))
            return die("libdeflate cannot decode " + entry.Patch);
        libdeflateInflateSeconds += secondsSince(start);

        if (entry.Kind == PayloadKind::wholeFile) {
            auto content = readFull(store, entry.Patch, static_cast<std::size_t>(entry.Size));
            if (!content)
                return die(content.error().text);
            start = std::chrono::steady_clock::now();
            if (auto written = writeWholeFile(joinPath(game, entry.Name), *content); !written)
                return die(written.error().text);
            writeSeconds += secondsSince(start);
            continue;
        }
        auto payload = readPatch(store, entry.Patch);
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
        if (libdeflateDeflate6(gathered) == 0)
            return die("libdeflate cannot compress the runs of " + entry.Name);
        libdeflateDeflateSeconds += secondsSince(start);

        // The stream goes into memory sized and touched beforehand, as pigz's goes to
        // /dev/null: the sink costs a copy, not page faults and a reallocation of
        // everything before it.
        Bytes parallel;
        parallel.resize(gathered.size() + gathered.size() / 64 + (std::size_t{1} << 20));
        parallel.clear(); // the capacity stays, and resident
        start = std::chrono::steady_clock::now();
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
        if (!back || !std::ranges::equal(*back, gathered))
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
    std::printf("%.3f %.3f %.3f %.3f %.3f %.3f %u %.3f %.3f %.3f\n", hashSeconds, inflateSeconds, writeSeconds,
                gatherSeconds, deflateSeconds, parallelSeconds, threads, zlibInflateSeconds, libdeflateInflateSeconds,
                libdeflateDeflateSeconds);
    return 0;
}
