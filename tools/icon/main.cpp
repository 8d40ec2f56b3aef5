// rus-icongen: renders the program's icon. The build runs it on the build machine
// to make the .ico that the Windows resource compiler puts into the executable.
//
//   rus-icongen [--ico FILE] [--png DIR]
//
// --ico writes one .ico with every size; --png writes icon-SIZE.png for each size
// into DIR (made if missing), for people to look at. Exit codes: 0 done, 1 a file
// could not be written, 2 the command line is wrong.
#include "icon/IconArt.h"
#include "icon/IconFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* usage =
    "использование: rus-icongen [--ico ФАЙЛ] [--png ПАПКА]\n"
    "  --ico ФАЙЛ   значок со всеми размерами (16, 32, 48, 64, 128, 256)\n"
    "  --png ПАПКА  каждый размер отдельным icon-РАЗМЕР.png\n";

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

Result<void> writeFile(const std::string& path, std::span<const std::uint8_t> bytes)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file)
        return fail("не удалось создать " + path + ": " + std::strerror(errno));
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        return fail("не удалось записать " + path + ": " + std::strerror(errno));
    // Closing flushes; a full disk shows up only here.
    if (std::fclose(file.release()) != 0)
        return fail("не удалось записать " + path + ": " + std::strerror(errno));
    return {};
}

Result<void> writePngs(const std::string& dir, std::span<const Image> images)
{
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error)
        return fail("не удалось создать папку " + dir + ": " + error.message());
    for (const Image& image : images) {
        std::vector<std::uint8_t> png = TRY(encodePng(image));
        std::string name = (std::filesystem::path(dir) / ("icon-" + std::to_string(image.size) + ".png")).string();
        TRY(writeFile(name, png));
    }
    return {};
}

int usageError(const std::string& what)
{
    std::fprintf(stderr, "%s\n%s", what.c_str(), usage);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string icoPath, pngDir;
    for (int i = 1; i < argc; ++i) {
        std::string key = argv[i];
        if (key != "--ico" && key != "--png")
            return usageError("неизвестный ключ " + key);
        if (i + 1 == argc)
            return usageError("у ключа " + key + " нет значения");
        (key == "--ico" ? icoPath : pngDir) = argv[++i];
    }
    if (icoPath.empty() && pngDir.empty())
        return usageError("нужен --ico или --png");

    std::vector<Image> images;
    for (int size : iconSizes)
        images.push_back(renderIcon(size));

    Result<void> done{};
    if (!icoPath.empty())
        done = writeFile(icoPath, encodeIco(images));
    if (done && !pngDir.empty())
        done = writePngs(pngDir, images);
    if (!done) {
        std::fprintf(stderr, "ОШИБКА: %s\n", done.error().text.c_str());
        return 1;
    }
    return 0;
}
