// Prints the check value of each file named (patch/StoreDigest.h), one line of
// eight lower-case hexadecimal digits per file, in the order named. The build
// runs it on the build machine to write the store's table
// (cmake/EmbedStore.cmake); it uses nothing of the program but that header, so
// that a cross build can make it with the build machine's compiler.
//
//   rus-storesums FILE...
#include "patch/StoreDigest.h"

#include <cstdio>
#include <vector>

namespace {

bool printDigest(const char* path)
{
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        std::fprintf(stderr, "rus-storesums: cannot open %s\n", path);
        return false;
    }
    std::vector<std::byte> block(std::size_t{4} << 20);
    std::uint32_t digest = 0;
    std::size_t n = 0;
    while ((n = std::fread(block.data(), 1, block.size(), file)) > 0)
        digest = storeDigest(std::span(block).first(n), digest);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        std::fprintf(stderr, "rus-storesums: cannot read %s\n", path);
        return false;
    }
    std::printf("%08x\n", static_cast<unsigned>(digest));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (!printDigest(argv[i]))
            return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
