// Fuzz target: the reader of Steam's libraryfolders.vdf, which any program of the
// player's may write. Every folder it lists is non-empty text taken from the
// input, so never longer; a byte order mark in front changes nothing.
#include "FuzzInput.h"
#include "steps/FindGame.h"

#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> folders = parseLibraryFolders(text);
    for (const std::string& folder : folders)
        require(!folder.empty() && folder.size() <= size);
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (!text.starts_with(bom))
        require(parseLibraryFolders(std::string(bom) + std::string(text)) == folders);
    return 0;
}
