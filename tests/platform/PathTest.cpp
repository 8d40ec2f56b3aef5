#include "platform/Path.h"

#include <gtest/gtest.h>

namespace {

struct PathCase {
    PathStyle style;
    std::string_view input;
    std::string_view clean;
    std::string_view dir;
    std::string_view base;
};

constexpr PathStyle posix = PathStyle::posix;
constexpr PathStyle windows = PathStyle::windows;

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
    EXPECT_EQ(joinPath("", "a/b", posix), "a/b");
    EXPECT_EQ(joinPath("C:\\Игры", "ZELTO_backup/uninstall.json", windows), "C:\\Игры\\ZELTO_backup\\uninstall.json");
    EXPECT_EQ(joinPath("C:", "x", windows), "C:x");
}
