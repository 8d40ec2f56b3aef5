// Times the restore from a backup set twice over the same kind of set: as the
// product does it, verifying every archive against the manifest's "sha_orig"
// before writing, and taking the set at its word (a manifest that knows no
// archive), which writes without hashing. bench/run prints the two side by side.
//
//   bench-restore BACKUP_DIR PATCHDATA_DIR verified|unverified
// prints the restore's wall time in seconds. Writes into the game folder that the
// set names.
//   bench-restore --install GAME_EXE PATCHDATA_DIR
// makes such a set first: the full variant installed with backup, from the
// payload files on disk rather than an embedded store.
//   bench-restore BACKUP_DIR PATCHDATA_DIR judged
// restores as the product does with every payload in the store, so that an
// archive the set cannot bring back (bench/left-as-is replaces one) is judged
// for what it still holds of the voice-over.
#include "patch/Install.h"
#include "patch/Manifest.h"
#include "patch/Uninstall.h"
#include "platform/File.h"
#include "platform/Path.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The payload files of a folder, as a store's files refer to them.
struct FolderStore {
    std::vector<std::string> names;
    std::vector<std::vector<std::byte>> contents;
    std::vector<StoreFile> files;

    explicit FolderStore(const std::string& data)
    {
        for (const auto& entry : std::filesystem::directory_iterator(data)) {
            auto bytes = readWholeFile(entry.path().string());
            if (!bytes)
                continue;
            names.push_back("patchdata/" + entry.path().filename().string());
            contents.push_back(std::move(*bytes));
        }
        for (std::size_t i = 0; i < names.size(); ++i)
            files.push_back({names[i], contents[i]});
    }
};

int installFromFolder(const std::string& exe, const std::string& data)
{
    FolderStore store(data);
    actorsOnly = false;
    auto done = Install(Store(store.files), exe, joinPath(dirPart(exe), "ZELTO_backup"), [](std::string_view, int) {});
    if (!done) {
        std::fprintf(stderr, "bench-restore: %s\n", done.error().text.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--install")
        return installFromFolder(argv[2], argv[3]);
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench-restore BACKUP_DIR PATCHDATA_DIR verified|unverified|judged\n");
        return 2;
    }
    std::string backup = argv[1];
    if (std::string(argv[3]) == "judged") {
        FolderStore store(argv[2]);
        auto start = std::chrono::steady_clock::now();
        auto done = Uninstall(Store(store.files), backup, [](std::string_view, int) {});
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!done) {
            std::fprintf(stderr, "bench-restore: %s\n", done.error().text.c_str());
            return 1;
        }
        std::printf("%.2f %zu\n", seconds, done->leftAsIs.size());
        return 0;
    }
    bool verified = std::string(argv[3]) == "verified";
    auto manifest = readWholeFile(joinPath(argv[2], "manifest.json"));
    if (!manifest) {
        std::fprintf(stderr, "bench-restore: %s\n", manifest.error().text.c_str());
        return 1;
    }
    static const char unknown[] = R"({"version": 2, "variants": {}})";
    const StoreFile files[] = {
        {"patchdata/manifest.json",
         verified ? std::span<const std::byte>(*manifest) : std::as_bytes(std::span(unknown, sizeof unknown - 1))}};
    auto start = std::chrono::steady_clock::now();
    auto done = Uninstall(Store(files), backup, [](std::string_view, int) {});
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!done) {
        std::fprintf(stderr, "bench-restore: %s\n", done.error().text.c_str());
        return 1;
    }
    std::printf("%.2f\n", seconds);
    return 0;
}
