// Fuzz target: the reader of the Epic launcher's manifests, which any program of
// the player's may write. The location it finds is non-empty text taken from the
// input, so never longer; a byte order mark in front changes nothing.
#include "FuzzInput.h"
#include "steps/FindGame.h"

#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto text = inputBytes(data, size);
    auto location = epicInstallLocation(text);
    if (location)
        require(!location->empty() && location->size() <= size);
    std::string_view chars(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (!chars.starts_with(bom)) {
        std::string marked = std::string(bom) + std::string(chars);
        require(epicInstallLocation(std::as_bytes(std::span(marked))) == location);
    }
    return 0;
}
