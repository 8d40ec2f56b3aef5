/*
 * Checks the text rules for paths against tables of inputs and expected results. Cleaning,
 * splitting, joining and the absolute test take the path style as an argument, so one test binary
 * runs both the posix and the Windows rules on whichever system it is built for. longPathForm
 * takes no style and is given Windows paths only. The tests create no files, so each expectation
 * follows from the spelling of the path alone.
 */
#include "platform/Path.h"

#include <gtest/gtest.h>

namespace {

// The directory and base are expected from the raw input, not from the cleaned path, so the two
// need not join back into `clean`. For "a//b/./c/../d/" the directory is all that stands before
// the last separator, cleaned to "a/b/d", while the base ignores the trailing separator and gives
// "d".
struct PathCase {
    PathStyle style;
    std::string_view input;
    std::string_view clean;
    std::string_view dir;
    std::string_view base;
};

constexpr PathStyle posix = PathStyle::posix;
constexpr PathStyle windows = PathStyle::windows;

// A ".." at a root is dropped ("/../x" gives "/x"), but one that climbs out of a relative path has
// to stay: in "a\..\..\b" the first cancels "a" and the second remains. A backslash separates only
// in the Windows style. "C:name" is relative to the current folder of drive C, so its directory is
// "C:." and not "C:\".
const PathCase pathCases[] = {
    {posix, "", ".", ".", "."},
    {posix, "MTGrimsail.exe", "MTGrimsail.exe", ".", "MTGrimsail.exe"},
    {posix, "/games/MT/MTGrimsail.exe", "/games/MT/MTGrimsail.exe", "/games/MT", "MTGrimsail.exe"},
    {posix, "a//b/./c/../d/", "a/b/d", "a/b/d", "d"},
    {posix, "/../x", "/x", "/", "x"},
    {posix, "../../x", "../../x", "../..", "x"},
    {posix, "/", "/", "/", "/"},
    {posix, "dir\\file", "dir\\file", ".", "dir\\file"},
    {windows, "C:\\Games\\MT & Co\\MTGrimsail.exe", "C:\\Games\\MT & Co\\MTGrimsail.exe", "C:\\Games\\MT & Co",
     "MTGrimsail.exe"},
    {windows, "C:/Игры/100%/MTGrimsail.exe", "C:\\Игры\\100%\\MTGrimsail.exe", "C:\\Игры\\100%", "MTGrimsail.exe"},
    {windows, "C:\\MTGrimsail.exe", "C:\\MTGrimsail.exe", "C:\\", "MTGrimsail.exe"},
    {windows, "C:MTGrimsail.exe", "C:MTGrimsail.exe", "C:.", "MTGrimsail.exe"},
    {windows, "\\\\host\\share\\dir\\f.exe", "\\\\host\\share\\dir\\f.exe", "\\\\host\\share\\dir", "f.exe"},
    {windows, "a\\..\\..\\b", "..\\b", "..", "b"},
    // Device-namespace prefixes: the "." or "?" is part of the volume, not a folder.
    {windows, "\\\\.\\C:\\Games\\MT\\MTGrimsail.exe", "\\\\.\\C:\\Games\\MT\\MTGrimsail.exe",
     "\\\\.\\C:\\Games\\MT", "MTGrimsail.exe"},
    {windows, "\\\\?\\C:\\Games\\MT\\MTGrimsail.exe", "\\\\?\\C:\\Games\\MT\\MTGrimsail.exe",
     "\\\\?\\C:\\Games\\MT", "MTGrimsail.exe"},
    {windows, "//./C:/Games/../MTGrimsail.exe", "\\\\.\\C:\\MTGrimsail.exe", "\\\\.\\C:\\", "MTGrimsail.exe"},
    {windows, "\\\\.\\C:\\..\\x.exe", "\\\\.\\C:\\x.exe", "\\\\.\\C:\\", "x.exe"},
    // "\\..\\" is no device prefix.
    {windows, "\\\\..\\x\\y", "\\x\\y", "\\x", "y"},
    {windows, "MTGrimsail.exe", "MTGrimsail.exe", ".", "MTGrimsail.exe"},
};

} // namespace

TEST(Path, CleanDirAndBase)
{
    for (const PathCase& c : pathCases) {
        EXPECT_EQ(cleanPath(c.input, c.style), c.clean) << c.input;
        EXPECT_EQ(dirPart(c.input, c.style), c.dir) << c.input;
        EXPECT_EQ(baseName(c.input, c.style), c.base) << c.input;
    }
}

TEST(Path, JoinCleansTheResult)
{
    EXPECT_EQ(joinPath("/g/", "ZELTO_backup", posix), "/g/ZELTO_backup");
    EXPECT_EQ(joinPath(".", "ZELTO_backup", posix), "ZELTO_backup");
    // An empty first part adds no separator, since "/a/b" would turn a relative path into an
    // absolute one.
    EXPECT_EQ(joinPath("", "a/b", posix), "a/b");
    EXPECT_EQ(joinPath("C:\\Игры", "ZELTO_backup/uninstall.json", windows), "C:\\Игры\\ZELTO_backup\\uninstall.json");
    // No backslash goes in after a bare drive: "C:x" is relative to the drive's current folder,
    // while "C:\x" is at its root.
    EXPECT_EQ(joinPath("C:", "x", windows), "C:x");
}

TEST(Path, AbsoluteOrNot)
{
    for (std::string_view path : {"C:\\Games", "c:/Games", "\\\\host\\share\\x", "//host/share", "\\\\?\\C:\\x",
                                  "\\\\.\\C:\\x"})
        EXPECT_TRUE(isAbsolutePath(path, windows)) << path;
    // Each of these still depends on something outside the path: "C:Games" on the drive's current
    // folder, "\Games" on the current drive. "\\host" names no share, so it is no complete volume.
    for (std::string_view path : {"", "Games", "C:Games", "C:", "\\Games", "/Games", "..\\x", "\\\\host"})
        EXPECT_FALSE(isAbsolutePath(path, windows)) << path;
    EXPECT_TRUE(isAbsolutePath("/games", posix));
    EXPECT_FALSE(isAbsolutePath("games/x", posix));
}

namespace {

// `count` folder names of 50 characters (the last one ending in its number), each
// behind a backslash.
std::string deepFolders(std::size_t count, std::string_view separator = "\\")
{
    std::string out;
    // Numbering from 10 keeps the suffix at two digits for up to 90 folders, so each one adds 1 +
    // 48 + 2 = 51 characters.
    for (std::size_t i = 0; i < count; ++i)
        out += std::string(separator) + std::string(48, 'd') + std::to_string(10 + i);
    return out;
}

} // namespace

TEST(Path, LongWindowsPathsGetTheLongPathPrefix)
{
    std::string deep = deepFolders(6); // 306 characters
    // 3 + 244 = 247 characters, the longest path left as it is; the table's next row has one more
    // and gets the prefix.
    std::string at247 = "C:\\" + std::string(244, 'x');
    std::string cyrillic = "C:\\";
    for (int i = 0; i < 244; ++i)
        cyrillic += "Ё"; // 491 bytes, 247 UTF-16 units
    struct Case {
        std::string input;
        std::string expected;
    };
    // Dropping the first character of `deep` removes its backslash, which makes the relative and
    // drive-relative rows. In the share row with "/../x" the ".." cancels the sixth folder, and
    // the 12 + 5 * 51 + 2 = 269 characters left are still over the limit.
    const Case cases[] = {
        {"C:\\Games\\MT\\x.vpak", "C:\\Games\\MT\\x.vpak"},
        {at247, at247}, // still under the limit
        {"C:\\" + std::string(245, 'x'), "\\\\?\\C:\\" + std::string(245, 'x')},
        {cyrillic, cyrillic}, // counted in UTF-16 units, not bytes
        {"C:" + deep + "\\game\\a.vpak", "\\\\?\\C:" + deep + "\\game\\a.vpak"},
        // The system's cleaning, done here since the prefix turns it off.
        {"C:" + deepFolders(6, "/") + "/game/./a.vpak", "\\\\?\\C:" + deep + "\\game\\a.vpak"},
        {"C:" + deep + "\\\\game\\x\\..\\a.vpak", "\\\\?\\C:" + deep + "\\game\\a.vpak"},
        {"C:" + deep + "\\game\\", "\\\\?\\C:" + deep + "\\game"},
        {"C:\\..\\.." + deep, "\\\\?\\C:" + deep},
        // Shares.
        {"\\\\host\\share" + deep, "\\\\?\\UNC\\host\\share" + deep},
        {"//host/share" + deepFolders(6, "/") + "/../x", "\\\\?\\UNC\\host\\share" + deepFolders(5) + "\\x"},
        // Relative and already-device paths are the system's to resolve.
        {deep.substr(1), deep.substr(1)},
        {"C:" + deep.substr(1), "C:" + deep.substr(1)},
        {deep, deep},
        {"\\\\?\\C:" + deep + "\\.\\x", "\\\\?\\C:" + deep + "\\.\\x"},
        {"\\\\.\\C:" + deep, "\\\\.\\C:" + deep},
    };
    for (const Case& c : cases)
        EXPECT_EQ(longPathForm(c.input), c.expected) << c.input;
}
