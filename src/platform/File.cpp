// The parts of the file layer that need nothing but File itself.
#include "platform/File.h"

namespace {

Result<std::vector<std::byte>> readAll(File& file)
{
    std::vector<std::byte> content;
    std::int64_t size = file.size();
    // One byte beyond the reported size shows the end without a second allocation.
    content.resize(size > 0 ? static_cast<std::size_t>(size) + 1 : 4096);
    std::size_t filled = 0;
    for (;;) {
        if (filled == content.size())
            content.resize(content.size() * 2);
        std::size_t n = TRY(file.read(std::span(content).subspan(filled)));
        if (n == 0)
            break;
        filled += n;
    }
    content.resize(filled);
    return content;
}

} // namespace

Result<std::vector<std::byte>> readWholeFile(const std::string& path)
{
    File file = TRY(File::openRead(path));
    return readAll(file);
}

Result<std::vector<std::byte>> readRegularFile(const std::string& path)
{
    File file = TRY(File::openRegular(path));
    return readAll(file);
}

Result<> writeWholeFile(const std::string& path, std::span<const std::byte> data, unsigned mode)
{
    File file = TRY(File::create(path, mode));
    TRY(file.write(data));
    return file.close();
}
