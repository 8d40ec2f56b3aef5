#include "platform/Folder.h"

#include "base/Text.h"
#include "platform/Path.h"

namespace {

// Whether the full path inner is outer or lies inside it, both cleaned.
bool sameOrInside(std::string_view inner, std::string_view outer)
{
    constexpr char separator = nativePathStyle == PathStyle::windows ? '\\' : '/';
    auto same = [](std::string_view a, std::string_view b) {
        return nativePathStyle == PathStyle::windows ? equalsIgnoringAsciiCase(a, b) : a == b;
    };
    if (inner.size() < outer.size() || !same(inner.substr(0, outer.size()), outer))
        return false;
    // A root ("/", "C:\\") ends in its separator already.
    return inner.size() == outer.size() || outer.back() == separator || inner[outer.size()] == separator;
}

} // namespace

Result<> leaveFolder(const std::string& folder)
{
    std::string current = TRY(fullPath("."));
    if (!sameOrInside(current, folder))
        return {};
    return setCurrentFolder(dirPart(folder));
}
