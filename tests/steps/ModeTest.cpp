/*
 * Checks how the run mode is picked from the command-line arguments, the executable's path and an
 * existence query passed in as a function. The table test answers that query from a set of
 * strings, so its cases create no files; the last test passes the real fileExists over a temporary
 * folder instead. The executable's folder is tested separately, with "." as the answer when the
 * path is unknown.
 */
#include "steps/Mode.h"

#include "TestFiles.h"
#include "platform/File.h"
#include "platform/Path.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct ModeCase {
    const char* what;
    std::vector<std::string> args;
    std::optional<std::string> exePath; // as the system reports it
    // Matched as exact strings, so an entry must be spelled just as selectMode builds the path it
    // asks about.
    std::set<std::string> existing;     // paths whose metadata query succeeds
    RunMode mode;
    // Compared in every case, so a mode other than restore must leave it empty.
    std::string restoreDir;
};

std::string p(std::string_view posixPath)
{
    return cleanPath(posixPath); // a test path in the native style
}

} // namespace

TEST(SelectMode, EveryCase)
{
    const std::string game = p("/games/MT");
    const std::string exe = joinPath(game, "rusifikator.exe");
    const std::string uninstaller = joinPath(game, "Удалить русификацию.exe");
    const std::string record = joinPath(game, "ZELTO_backup/uninstall.json");
    const std::string backup = joinPath(game, "ZELTO_backup");

    // The rows fix an order of precedence. A known command as first argument wins even beside a
    // backup record; next the record gives restore, whatever the executable is called; then
    // "удалить" in the file name, in any letter case, gives refusal; the rest install. So "Удалить
    // русификацию.exe" restores with the record present and refuses without it.
    const ModeCase cases[] = {
        {"no arguments", {}, exe, {}, RunMode::install, ""},
        {"install command", {"--install"}, exe, {}, RunMode::commandLine, ""},
        {"uninstall command with path", {"--uninstall", "x"}, exe, {record}, RunMode::commandLine, ""},
        {"find command", {"--find"}, exe, {record}, RunMode::commandLine, ""},
        {"check command", {"--check", "x"}, exe, {record}, RunMode::commandLine, ""},
        {"find matched whole and by case", {"--Find"}, exe, {}, RunMode::install, ""},
        {"command other letter case", {"--Install", "x"}, exe, {}, RunMode::install, ""},
        {"command without dashes", {"install"}, exe, {}, RunMode::install, ""},
        {"command later in the line", {"x", "--install"}, exe, {}, RunMode::install, ""},
        {"a file path", {p("/games/MT/MTGrimsail.exe")}, exe, {}, RunMode::install, ""},
        {"backup set beside installer", {}, exe, {record}, RunMode::restore, backup},
        {"ignored argument, backup set", {"--foo"}, exe, {record}, RunMode::restore, backup},
        {"backup folder without record", {}, exe, {backup}, RunMode::install, ""},
        {"uninstaller without backup set", {}, uninstaller, {}, RunMode::refusal, ""},
        {"uninstaller beside backup set", {}, uninstaller, {record}, RunMode::restore, backup},
        {"capital letters lower-cased", {}, joinPath(game, "УДАЛИТЬ.exe"), {}, RunMode::refusal, ""},
        {"word inside the name", {}, joinPath(game, "xУдАлИтЬy.EXE"), {}, RunMode::refusal, ""},
        {"word only in the folder", {}, p("/games/удалить/rus.exe"), {}, RunMode::install, ""},
        {"unknown executable path", {}, std::nullopt, {}, RunMode::install, ""},
        {"unknown path, set in working folder", {}, std::nullopt, {p("ZELTO_backup/uninstall.json")},
         RunMode::restore, "ZELTO_backup"},
    };
    for (const ModeCase& c : cases) {
        auto exists = [&](const std::string& path) { return c.existing.contains(path); };
        ModeChoice choice = selectMode(c.args, c.exePath, exists);
        EXPECT_EQ(choice.mode, c.mode) << c.what;
        EXPECT_EQ(choice.restoreDir, c.restoreDir) << c.what;
    }
}

TEST(SelfDir, IsTheExecutablesFolderOrDot)
{
    EXPECT_EQ(selfDirOf(p("/games/MT/rusifikator.exe")), p("/games/MT"));
    EXPECT_EQ(selfDirOf(std::nullopt), ".");
    EXPECT_NE(selfDir(), ".");
}

TEST(SelectMode, LooksAtTheRealFolderBesideTheExecutable)
{
    TempDir dir;
    std::string exe = dir / "Удалить русификацию.exe";
    // Queries the disk anew on each call, so the same path gives refusal now and restore once the
    // entry exists. The executable is never created, as only its name and folder matter.
    auto choose = [&] { return selectMode({}, exe, fileExists); };
    EXPECT_EQ(choose().mode, RunMode::refusal);

    // Any directory entry of that name counts, even a folder.
    ASSERT_TRUE(createDirectories(dir / "ZELTO_backup/uninstall.json"));
    ModeChoice choice = choose();
    EXPECT_EQ(choice.mode, RunMode::restore);
    EXPECT_EQ(choice.restoreDir, dir / "ZELTO_backup");
}
