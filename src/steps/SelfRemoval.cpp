#include "steps/SelfRemoval.h"

#include "platform/File.h"

Result<> copyFile(const std::string& source, const std::string& destination)
{
    std::vector<std::byte> content = TRY(readWholeFile(source));
    return writeWholeFile(destination, content, 0755);
}
