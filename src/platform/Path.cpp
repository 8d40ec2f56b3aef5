/*
 * Works on the text of a path alone. volumeLength splits off a leading drive or share, cleanPath
 * reduces what follows to a list of elements, and the public functions build on these two. The
 * volume is kept out of the element list, so ".." cannot remove it. On POSIX the volume is always
 * empty, and the same code then serves both styles.
 */
#include "platform/Path.h"

#include "platform/Unicode.h"

#include <vector>

namespace {

bool isSeparator(char c, PathStyle style)
{
    return c == '/' || (style == PathStyle::windows && c == '\\');
}

char separator(PathStyle style)
{
    return style == PathStyle::windows ? '\\' : '/';
}

// Length of the leading volume: "C:" or "\\host\share" on Windows, nothing on POSIX.
// The device prefixes "\\?\C:" and "\\.\C:" take the place of a share: "." is
// the host there, not a folder to drop.
std::size_t volumeLength(std::string_view path, PathStyle style)
{
    if (style != PathStyle::windows)
        return 0;
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')))
        return 2;
    // A host that begins with a dot counts only when it is exactly ".": "\\.\C:\x" has the
    // 6-character volume "\\.\C:", while "\\..\x" has none and is treated as a rooted path.
    bool dotHost = path.size() >= 4 && path[2] == '.' && isSeparator(path[3], style);
    if (path.size() >= 5 && isSeparator(path[0], style) && isSeparator(path[1], style) &&
        !isSeparator(path[2], style) && (path[2] != '.' || dotHost)) {
        // \\host\share: the volume ends before the separator after the share.
        std::size_t i = 3;
        while (i < path.size() && !isSeparator(path[i], style))
            ++i;
        // A host without a share name after it, as in "\\host\", is no volume; the function then
        // returns 0.
        if (i + 1 < path.size() && !isSeparator(path[i + 1], style)) {
            ++i;
            while (i < path.size() && !isSeparator(path[i], style))
                ++i;
            return i;
        }
    }
    return 0;
}

std::string withNativeSeparators(std::string_view text, PathStyle style)
{
    std::string out(text);
    for (char& c : out) {
        if (isSeparator(c, style))
            c = separator(style);
    }
    return out;
}

// "\\?\..." or "\\.\..." (either separator): the system takes the rest as it is.
bool hasDevicePrefix(std::string_view path)
{
    constexpr PathStyle style = PathStyle::windows;
    return path.size() >= 4 && isSeparator(path[0], style) && isSeparator(path[1], style) &&
        (path[2] == '?' || path[2] == '.') && isSeparator(path[3], style);
}

} // namespace

std::string cleanPath(std::string_view path, PathStyle style)
{
    std::size_t volume = volumeLength(path, style);
    std::string out = withNativeSeparators(path.substr(0, volume), style);
    std::string_view rest = path.substr(volume);
    if (rest.empty()) {
        // A share stands for a folder by itself, but "C:" becomes "C:." and an empty path ".".
        if (volume > 2)
            return out; // a bare UNC share
        return out + ".";
    }

    bool rooted = isSeparator(rest[0], style);
    std::vector<std::string_view> elements;
    std::size_t leadingUps = 0; // ".." elements that a relative path keeps
    std::size_t start = 0;
    // The test is <= so that the pass at rest.size() still has a valid substr; it yields an empty
    // element, which is skipped. The last pass sets start to rest.size() + 1 and ends the loop.
    while (start <= rest.size()) {
        std::size_t end = start;
        while (end < rest.size() && !isSeparator(rest[end], style))
            ++end;
        std::string_view element = rest.substr(start, end - start);
        if (element.empty() || element == ".") {
            // nothing
        } else if (element == "..") {
            // Only a real name can be cancelled, not a ".." kept earlier: "a/../../b" drops a,
            // keeps the second ".." and gives "../b".
            if (elements.size() > leadingUps)
                elements.pop_back();
            else if (!rooted) {
                elements.push_back(element);
                ++leadingUps;
            }
        } else {
            elements.push_back(element);
        }
        start = end + 1;
    }

    // Nothing goes between volume and elements of an unrooted path, so "C:x" stays "C:x".
    if (rooted)
        out += separator(style);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0)
            out += separator(style);
        out += elements[i];
    }
    if (elements.empty() && !rooted)
        out += '.';
    return out;
}

std::string joinPath(std::string_view a, std::string_view b, PathStyle style)
{
    if (a.empty())
        return cleanPath(b, style);
    if (b.empty())
        return cleanPath(a, style);
    std::string joined(a);
    // "C:" + "x" stays relative to the drive's current folder, as the system reads it.
    bool bareDrive = volumeLength(a, style) == 2 && a.size() == 2;
    // If a already ends in a separator there are two now, and cleanPath collapses them: "C:\" and
    // "x" give "C:\x".
    if (!bareDrive)
        joined += separator(style);
    joined += b;
    return cleanPath(joined, style);
}

std::string dirPart(std::string_view path, PathStyle style)
{
    std::size_t volume = volumeLength(path, style);
    std::size_t i = path.size();
    // The scan stops just after the last separator, which stays in the folder part, so "/a" gives
    // "/" and not ".". A trailing separator ends the scan at once: "a/b/" gives "a/b".
    while (i > volume && !isSeparator(path[i - 1], style))
        --i;
    std::string dir = cleanPath(path.substr(volume, i - volume), style);
    // With nothing after a share, the "." would be glued to the share's name.
    if (dir == "." && volume > 2)
        return std::string(path.substr(0, volume));
    return withNativeSeparators(path.substr(0, volume), style) + dir;
}

std::string baseName(std::string_view path, PathStyle style)
{
    if (path.empty())
        return ".";
    // One character is left, so a path of separators alone, such as "///", still yields the
    // separator below.
    while (path.size() > 1 && isSeparator(path.back(), style))
        path.remove_suffix(1);
    path.remove_prefix(volumeLength(path, style));
    std::size_t i = path.size();
    while (i > 0 && !isSeparator(path[i - 1], style))
        --i;
    std::string_view base = path.substr(i);
    if (base.empty())
        return path.empty() ? "." : std::string(1, separator(style));
    return std::string(base);
}

bool isAbsolutePath(std::string_view path, PathStyle style)
{
    if (style != PathStyle::windows)
        return !path.empty() && path[0] == '/';
    // Tested before the volume, because "\\?\" alone is too short for volumeLength to recognize.
    if (hasDevicePrefix(path))
        return true;
    std::size_t volume = volumeLength(path, style);
    if (volume > 2)
        return true; // a share
    return volume == 2 && path.size() > 2 && isSeparator(path[2], style);
}

// The size is measured on the path as given, so one that cleaning would bring under the limit
// still gets the prefix.
std::string longPathForm(std::string_view path)
{
    constexpr PathStyle style = PathStyle::windows;
    // A UTF-8 text never has fewer bytes than UTF-16 units: most paths stop at the size.
    if (path.size() < longWindowsPathUnits || !isAbsolutePath(path, style) || hasDevicePrefix(path) ||
        utf16FromUtf8(path).size() < longWindowsPathUnits)
        return std::string(path);
    std::string clean = cleanPath(path, style);
    // The share keeps one of its two leading backslashes: "\\host\share\x" becomes
    // "\\?\UNC\host\share\x".
    if (volumeLength(clean, style) > 2)
        return "\\\\?\\UNC" + clean.substr(1);
    return "\\\\?\\" + clean;
}
