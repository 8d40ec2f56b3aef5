// The restore's memory and its time over many entries, on sets made here:
//   bench-restore-limits crafted WORK_DIR
//     two archives of 512 MiB (sparse) whose record claims every byte, with orig_
//     files of a few hundred KB of zeros that decode to exactly that; the manifest
//     knows the archives, so nothing is written. Prints the restore's peak
//     resident memory (it runs in a child process of its own).
//   bench-restore-limits slow WORK_DIR [ENTRIES [MIB [SECONDS]]]
//     a genuine set of ENTRIES archives (default 6) of MIB MiB (default 96) saved
//     bytes each, restored with a writer slowed to SECONDS (default 4) an entry,
//     so that the planning gets far ahead of the writing. Prints the
//     restore's peak resident memory (in a child process of its own).
//   bench-restore-limits many WORK_DIR N
//     N small archives with one run each; prints the restore's seconds.
//   bench-restore-limits scaling WORK_DIR
//     the user processor time of the restore (every thread of it) over records of
//     many entries, each against the same case at 10 k entries: a record of 100 k
//     runs entries whose archives and orig_ files are all missing, which the
//     restore refuses, and one of 50 k one-byte archives that restores; the
//     10 k case is the mean of as many runs as cover the large one's entries.
//     Time linear in the record gives the ratios 10 and 5.
// Every mode leaves its files in WORK_DIR (removed first).
#include "patch/Uninstall.h"
#include "patch/Sha256.h"
#include "patch/UninstallRecord.h"
#include "patch/Zlib.h"
#include "platform/File.h"
#include "platform/Path.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;

std::vector<std::byte> noise(std::size_t size, std::uint64_t seed)
{
    std::vector<std::byte> out(size);
    for (auto& b : out) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        b = static_cast<std::byte>(seed >> 56);
    }
    return out;
}

std::string hexOf(std::span<const std::byte> bytes)
{
    Sha256 sha;
    sha.update(bytes);
    return sha256Hex(sha.finish());
}

void check(const Result<>& done, const char* what)
{
    if (!done) {
        std::fprintf(stderr, "bench-restore-limits: %s: %s\n", what, done.error().text.c_str());
        std::exit(1);
    }
}

// Runs the restore in a child process, so that its peak resident memory is the
// restore's own and not the making of the set's; prints the result, the peak and
// the seconds.
void restoreInChild(const char* what, const std::function<Result<>()>& restore)
{
    std::fflush(stdout);
    pid_t pid = ::fork();
    if (pid == 0) {
        auto start = std::chrono::steady_clock::now();
        auto done = restore();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s: %s, %.1f s", what, done ? "restored" : done.error().text.c_str(), seconds);
        std::fflush(stdout);
        ::_exit(0);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    std::printf(", peak %ld MiB\n", usage.ru_maxrss / 1024);
}

struct Set {
    std::string game, backup;
    uninstallData record;
    std::string manifest = R"({"version": 2, "variants": {"full": [)";
    bool firstEntry = true;

    explicit Set(const std::string& work)
        : game(joinPath(work, "game"))
        , backup(joinPath(game, "ZELTO_backup"))
    {
        std::filesystem::remove_all(work);
        std::filesystem::create_directories(backup);
        check(writeWholeFile(joinPath(game, "DataPC_boot_sound_eng.vpak"), std::span<const std::byte>()), "marker");
        record.GameDir = game;
    }

    void know(const std::string& name, std::uint64_t size, const std::string& shaOrig)
    {
        manifest += std::string(firstEntry ? "" : ", ") + R"({"name": ")" + name + R"(", "mode": "runs", "size": )" +
            std::to_string(size) + R"(, "sha_orig": ")" + shaOrig + R"(", "sha_new": ")" + std::string(64, 'f') +
            R"(", "runs": 1, "patch": "none"})";
        firstEntry = false;
    }

    Result<> restore(const progressFn& progress)
    {
        std::string recordText = writeUninstallRecord(record);
        check(writeWholeFile(joinPath(backup, "uninstall.json"), std::as_bytes(std::span(recordText))), "record");
        std::string text = manifest + "]}}";
        const StoreFile files[] = {{"patchdata/manifest.json", std::as_bytes(std::span(text))}};
        TRY(Uninstall(Store(files), backup, progress));
        return {};
    }
};

// A zlib stream of `zeros` zero bytes, made without holding them.
void writeZeros(const std::string& path, std::size_t zeros)
{
    File out = *File::create(path);
    ZlibDeflater zlib([&](std::span<const std::byte> piece) { return out.write(piece); }, 9);
    std::vector<std::byte> block(MiB);
    for (std::size_t left = zeros; left > 0; left -= std::min(left, block.size()))
        check(zlib.add(std::span(block).first(std::min(left, block.size()))), "orig_");
    check(zlib.finish(), "orig_");
    check(out.close(), "orig_");
}

int crafted(const std::string& work)
{
    Set set(work);
    const std::size_t size = 512 * MiB;
    for (const char* name : {"a.vpak", "b.vpak"}) {
        std::string path = joinPath(set.game, name);
        check(File::create(path)->close(), "archive");
        std::filesystem::resize_file(path, size);
        writeZeros(joinPath(set.backup, std::string("orig_") + name + ".bin"), size);
        set.record.Runs[name] = {{0, static_cast<std::int64_t>(size)}};
        set.know(name, size, std::string(64, '0'));
    }
    restoreInChild("crafted 2 x 512 MiB", [&] { return set.restore([](std::string_view, int) {}); });
    return 0;
}

int slow(const std::string& work, int entries, std::size_t mib, int pause)
{
    Set set(work);
    const std::size_t saved = mib * MiB;
    for (int i = 0; i < entries; ++i) {
        std::string name = "archive" + std::to_string(i) + ".vpak";
        std::vector<std::byte> original = noise(saved + MiB, static_cast<std::uint64_t>(i) + 1);
        std::vector<std::byte> patched = original;
        for (std::size_t k = 0; k < saved; ++k)
            patched[k] ^= std::byte{0x5A};
        check(writeWholeFile(joinPath(set.game, name), patched), "archive");
        Bytes z = deflateZlib(std::span(original).first(saved), 1);
        check(writeWholeFile(joinPath(set.backup, "orig_" + name + ".bin"), z), "orig_");
        set.record.Runs[name] = {{0, static_cast<std::int64_t>(saved)}};
        set.know(name, original.size(), hexOf(original));
    }
    std::string what = "slow writer, " + std::to_string(entries) + " x " + std::to_string(mib) + " MiB";
    restoreInChild(what.c_str(), [&] {
        return set.restore([&](std::string_view message, int) {
            if (message != "Готово")
                std::this_thread::sleep_for(std::chrono::seconds(pause));
        });
    });
    return 0;
}

// A 2 GB "uninstall.json" that is almost all a hole (a few KB on disk): the
// restore must refuse it without reading it into memory.
int sparse(const std::string& work)
{
    Set set(work);
    std::string path = joinPath(set.backup, "uninstall.json");
    std::string start = R"({"game_dir": ".", "runs": {"a.vpak": [)";
    check(writeWholeFile(path, std::as_bytes(std::span(start))), "record");
    std::filesystem::resize_file(path, std::uintmax_t{2} << 30);
    restoreInChild("sparse 2 GiB record", [&]() -> Result<> {
        TRY(Uninstall(Store(std::span<const StoreFile>{}), set.backup, [](std::string_view, int) {}));
        return {};
    });
    return 0;
}

int many(const std::string& work, int n)
{
    Set set(work);
    for (int i = 0; i < n; ++i) {
        std::string name = "e";
        name += std::to_string(i);
        name += ".vpak";
        std::vector<std::byte> original = noise(64, static_cast<std::uint64_t>(i) + 1);
        std::vector<std::byte> patched = original;
        for (std::size_t k = 8; k < 24; ++k)
            patched[k] ^= std::byte{0x5A};
        check(writeWholeFile(joinPath(set.game, name), patched), "archive");
        check(writeWholeFile(joinPath(set.backup, "orig_" + name + ".bin"),
                             deflateZlib(std::span(original).subspan(8, 16))),
              "orig_");
        set.record.Runs[name] = {{8, 16}};
    }
    auto start = std::chrono::steady_clock::now();
    auto done = set.restore([](std::string_view, int) {});
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    check(done, "restore");
    std::printf("%7d entries: %.2f s\n", n, seconds);
    return 0;
}

double userSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
}

// The user processor time of restoring the set of `set`, its record written
// beforehand; whether it restored goes to restored.
double restoreUserSeconds(Set& set, bool& restored)
{
    std::string recordText = writeUninstallRecord(set.record);
    check(writeWholeFile(joinPath(set.backup, "uninstall.json"), std::as_bytes(std::span(recordText))), "record");
    std::string text = set.manifest + "]}}";
    const StoreFile files[] = {{"patchdata/manifest.json", std::as_bytes(std::span(text))}};
    Store store(files);
    double start = userSeconds();
    restored = Uninstall(store, set.backup, [](std::string_view, int) {}).has_value();
    return userSeconds() - start;
}

std::string entryName(int i)
{
    std::string name = "e";
    name += std::to_string(i);
    name += ".vpak";
    return name;
}

// n runs entries with neither archive nor orig_ file: every one fails.
double missingArchives(const std::string& work, int n)
{
    Set set(work);
    for (int i = 0; i < n; ++i)
        set.record.Runs[entryName(i)] = {{0, 1}};
    bool restored = true;
    double seconds = restoreUserSeconds(set, restored);
    if (restored) {
        std::fprintf(stderr, "bench-restore-limits: a set without archives restored\n");
        std::exit(1);
    }
    return seconds;
}

// n one-byte archives, each with its one-byte run and orig_ file: all restore.
double oneByteArchives(const std::string& work, int n)
{
    Set set(work);
    const std::byte original[] = {std::byte{0x41}};
    const std::byte patched[] = {std::byte{0x1B}};
    Bytes saved = deflateZlib(original);
    for (int i = 0; i < n; ++i) {
        std::string name = entryName(i);
        check(writeWholeFile(joinPath(set.game, name), patched), "archive");
        check(writeWholeFile(joinPath(set.backup, "orig_" + name + ".bin"), saved), "orig_");
        set.record.Runs[name] = {{0, 1}};
    }
    bool restored = false;
    double seconds = restoreUserSeconds(set, restored);
    if (!restored) {
        std::fprintf(stderr, "bench-restore-limits: the one-byte set did not restore\n");
        std::exit(1);
    }
    return seconds;
}

// The mean of `times` runs of a case: the 10 k case run as many times as the
// large one has entries over 10 k, so that both cover the same work and a short
// run's noise on a busy machine evens out.
double meanOf(double (*measure)(const std::string&, int), const std::string& work, int n, int times)
{
    double total = 0;
    for (int k = 0; k < times; ++k)
        total += measure(work, n);
    return total / times;
}

void printScaling(const char* what, int n, double seconds, double base)
{
    std::printf("%-36s %7d entries: %6.2f s user, %5.1f x the 10 k case (linear: %.0f)\n", what, n, seconds,
                base > 0 ? seconds / base : 0.0, n / 10000.0);
}

int scaling(const std::string& work)
{
    double missing10k = meanOf(missingArchives, work, 10000, 10);
    printScaling("refused, archives missing", 10000, missing10k, missing10k);
    printScaling("refused, archives missing", 100000, missingArchives(work, 100000), missing10k);
    double restores10k = meanOf(oneByteArchives, work, 10000, 5);
    printScaling("restored, one-byte archives", 10000, restores10k, restores10k);
    printScaling("restored, one-byte archives", 50000, oneByteArchives(work, 50000), restores10k);
    std::filesystem::remove_all(work);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "crafted")
        return crafted(argv[2]);
    if (mode == "slow")
        return slow(argv[2], argc > 3 ? std::atoi(argv[3]) : 6, argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 96,
                    argc > 5 ? std::atoi(argv[5]) : 4);
    if (mode == "sparse")
        return sparse(argv[2]);
    if (mode == "many" && argc > 3)
        return many(argv[2], std::atoi(argv[3]));
    if (mode == "scaling")
        return scaling(argv[2]);
    std::fprintf(stderr, "usage: bench-restore-limits crafted|slow|sparse|many|scaling WORK_DIR [...]\n");
    return 2;
}
