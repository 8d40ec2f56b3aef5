#include "platform/FileName.h"

#include "base/Text.h"

namespace {

bool isControl(std::string_view name, std::size_t i)
{
    auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F)
        return true;
    // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F in UTF-8.
    return c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(name[i + 1]) <= 0x9F;
}

// Windows opens a device, not a file, for these names in any folder, whatever the
// letter case and extension: "nul.vpak" is the null device.
bool isDeviceName(std::string_view name)
{
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.remove_suffix(1);
    static constexpr std::string_view fixed[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (std::string_view device : fixed) {
        if (equalsIgnoringAsciiCase(stem, device))
            return true;
    }
    if (stem.size() < 4 || !(equalsIgnoringAsciiCase(stem.substr(0, 3), "COM") ||
                             equalsIgnoringAsciiCase(stem.substr(0, 3), "LPT")))
        return false;
    std::string_view number = stem.substr(3);
    if (number.size() == 1)
        return number[0] >= '0' && number[0] <= '9';
    return number == "\u00b9" || number == "\u00b2" || number == "\u00b3"; // superscript one to three
}

} // namespace

bool isPlainFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // A colon names a drive or an alternate data stream; a separator, a folder.
    if (name.find_first_of("/\\:") != std::string_view::npos)
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (isControl(name, i))
            return false;
    }
    if (name.back() == '.' || name.back() == ' ')
        return false;
    return !isDeviceName(name);
}
