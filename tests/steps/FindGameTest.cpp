/*
 * Tests the search for installed copies of the game from its parts up to the whole. Literal texts
 * go through the two store-file parsers, a registry held in memory and a home path give the
 * StoreLocations, and findGameIn then turns such locations into paths of the game's program. The
 * FindGameIn tests lay out real files in a temporary folder first, because that search reads the
 * disk. Expected lists are compared in order, so they also fix which store comes first and which
 * spelling of a folder is reported.
 */
#include "steps/FindGame.h"

#include "TestFiles.h"
#include "platform/File.h"
#include "platform/Path.h"
#include "platform/Unicode.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// The text is a plain C string and so ends at its first NUL; a case with a NUL inside has to be
// built as a std::string, as PathsWithANulAreSkipped does.
struct VdfCase {
    const char* what;
    const char* text;
    // Expected folders in the order of the file, with escapes undone. An empty list is the whole
    // answer for unreadable text too: the parser reports no separate error.
    Strings folders;
};

// Damage costs what it touches, not the entries before it: in the unterminated quote case library
// 1 is kept and the cut path of library 2 is dropped.
TEST(LibraryFolders, ParsesTheLayoutsAndSurvivesDamage)
{
    // Raw literals show the file's own characters, so D:\\L there is an escaped path that parses
    // to D:\L; ordinary literals need four backslashes for the same text. In the last case the
    // nested "1" under apps is no library, the first path C:\S beats C:\Second, the key x is no
    // number, and library 1 passes over a path that is an object and an empty one before it takes
    // D:\L.
    const VdfCase cases[] = {
        {"empty file", "", {}},
        {"only blanks", " \r\n\t ", {}},
        {"old layout",
         "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1700000000\"\n\t\"ContentStatsID\"\t\t\"-42\"\n"
         "\t\"1\"\t\t\"D:\\\\SteamLibrary\"\n\t\"2\"\t\t\"E:\\\\Games\\\\Steam\"\n}\n",
         {"D:\\SteamLibrary", "E:\\Games\\Steam"}},
        {"new layout",
         "\"libraryfolders\"\n{\n\t\"contentstatsid\"\t\t\"-42\"\n"
         "\t\"0\"\n\t{\n\t\t\"path\"\t\t\"C:\\\\Program Files (x86)\\\\Steam\"\n\t\t\"label\"\t\t\"\"\n"
         "\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\t\"123\"\n\t\t}\n\t}\n"
         "\t\"1\"\n\t{\n\t\t\"label\"\t\t\"fast\"\n\t\t\"path\"\t\t\"D:\\\\SteamLibrary\"\n\t}\n}\n",
         {"C:\\Program Files (x86)\\Steam", "D:\\SteamLibrary"}},
        {"Linux paths and Cyrillic letters", "\"libraryfolders\" { \"0\" { \"path\" \"/home/игрок/.local/share/Steam\" } "
                                             "\"1\" { \"path\" \"/mnt/Игры & 100%/Steam\" } }",
         {"/home/игрок/.local/share/Steam", "/mnt/Игры & 100%/Steam"}},
        {"escaped quote, backslash, tab", R"("libraryfolders" { "1" { "path" "D:\\a \"b\"\\c\td" } })",
         {"D:\\a \"b\"\\c\td"}},
        {"backslashes written unescaped", R"("libraryfolders" { "1" "D:\SteamLibrary\Games" })",
         {"D:\\SteamLibrary\\Games"}},
        {"key case differs", R"("LIBRARYFOLDERS" { "1" { "PATH" "D:\\L" } })", {"D:\\L"}},
        {"missing closing braces at the end", R"("libraryfolders" { "0" { "path" "C:\\S" } "1" { "path" "D:\\L")",
         {"C:\\S", "D:\\L"}},
        {"extra closing braces", R"(} "libraryfolders" { "0" { "path" "C:\\S" } } } })", {"C:\\S"}},
        {"missing opening brace: nothing to read", R"("libraryfolders" "0" { "path" "C:\\S" })", {}},
        {"comments, conditions and bare tokens",
         "// written by Steam\n\"libraryfolders\"\n{\n\t\"1\" \"D:\\\\L\" [$WIN32]\n\t// \"2\" \"E:\\\\X\"\n"
         "\t3 { path F:\\Bare }\n}\n",
         {"D:\\L", "F:\\Bare"}},
        {"keys that are not library numbers", R"("libraryfolders" { "x1" "D:\\No" "1" "" "2" { "label" "l" } })", {}},
        {"another root object", R"("config" { "1" "D:\\No" } "libraryfolders" { "1" "D:\\Yes" })", {"D:\\Yes"}},
        {"unterminated quote", R"("libraryfolders" { "1" "D:\\L" "2" "E:\\Cut)", {"D:\\L"}},
        {"a key with no value", R"("libraryfolders" { "1" "D:\\L" "2")", {"D:\\L"}},
        {"byte order mark in front", "\xEF\xBB\xBF\"libraryfolders\" { \"1\" { \"path\" \"D:\\\\L\" } }", {"D:\\L"}},
        {"byte order mark alone", "\xEF\xBB\xBF", {}},
        {"libraries beside many other objects",
         R"("libraryfolders" { "0" { "apps" { "1" "2" } "path" "C:\\S" "path" "C:\\Second" } "x" { "1" "D:\\No" })"
         R"( "1" { "" { } "path" { "no" "object" } "path" "" "path" "D:\\L" } })",
         {"C:\\S", "D:\\L"}},
    };
    for (const VdfCase& c : cases)
        EXPECT_EQ(parseLibraryFolders(c.text), c.folders) << c.what;
}

// A parser that calls itself for each nested object could run out of stack here, which would end
// the whole test program and not just fail this test.
TEST(LibraryFolders, DeepNestingIsReadPast)
{
    // Library 1 stands before the nest, so it has been read completely by the time the depth
    // begins and must survive whatever follows.
    std::string text = "\"libraryfolders\" { \"1\" \"D:\\\\L\" \"deep\" ";
    // Opens 100000 objects and closes none, so the text also ends inside the deepest one.
    for (int i = 0; i < 100000; ++i)
        text += "{ \"k\" ";
    text += "\"v\"";
    EXPECT_EQ(parseLibraryFolders(text), Strings{"D:\\L"});
}

struct EpicCase {
    const char* what;
    const char* text;
    // nullopt stands for every way of having no usable location: a missing, empty or non-text
    // member as well as text that is not one whole JSON object.
    std::optional<std::string> location;
};

TEST(EpicManifest, InstallLocation)
{
    // The exact spelling InstallLocation beats other letter cases wherever it stands: of the three
    // spellings in one case the middle one, C:\G, is taken. When the exact key is there but holds
    // null, the other spelling is not used in its place.
    const EpicCase cases[] = {
        {"valid",
         R"({"FormatVersion": 0, "DisplayName": "Marrowtide", "InstallLocation": "D:\\Epic Games\\Игра & 100%",)"
         R"( "AppCategories": ["games"]})",
         "D:\\Epic Games\\Игра & 100%"},
        {"member in other letter case", R"({"installlocation": "C:\\G"})", "C:\\G"},
        {"missing member", R"({"DisplayName": "Marrowtide"})", std::nullopt},
        {"empty member", R"({"InstallLocation": ""})", std::nullopt},
        {"member not text", R"({"InstallLocation": 5})", std::nullopt},
        {"not an object", R"(["InstallLocation", "C:\\G"])", std::nullopt},
        {"not JSON", "InstallLocation=C:\\G", std::nullopt},
        {"cut short", R"({"InstallLocation": "C:\\G)", std::nullopt},
        {"empty file", "", std::nullopt},
        {"byte order mark in front", "\xEF\xBB\xBF{\"InstallLocation\": \"C:\\\\G\"}", "C:\\G"},
        {"exact key first", R"({"INSTALLLOCATION": "C:\\No", "InstallLocation": "C:\\G", "installlocation": "C:\\No"})",
         "C:\\G"},
        {"exact key not text", R"({"InstallLocation": null, "installlocation": "C:\\G"})", std::nullopt},
        {"nested members do not count", R"({"Sub": {"InstallLocation": "C:\\No"}, "List": ["InstallLocation"]})",
         std::nullopt},
        {"member after nested values", R"({"Sub": {"a": [1, {"b": 2}]}, "InstallLocation": "C:\\G"})", "C:\\G"},
        {"trailing text", R"({"InstallLocation": "C:\\G"} x)", std::nullopt},
    };
    for (const EpicCase& c : cases)
        EXPECT_EQ(epicInstallLocation(bytesOf(c.text)), c.location) << c.what;
}

// A registry held in a map: "root|key" to its values, and its subkeys.
struct FakeRegistry {
    // A key exists here once it has an entry of its own; parents are not implied. The map is
    // sorted, so subkeys come out in the order of their names.
    std::map<std::string, std::map<std::string, std::string>> values;

    // Builds the map's key, for example HKCU|Software\Valve\Steam. The comparison is exact, while
    // the Windows registry ignores letter case, so a test must spell a key just as the code under
    // test asks for it.
    static std::string name(RegistryRoot root, const std::string& key)
    {
        return (root == RegistryRoot::currentUser ? "HKCU|" : "HKLM|") + key;
    }

    // Both functions keep a pointer to this object, so the registry must outlive the reader. A
    // temporary FakeRegistry works within a single call, since it lives until the full expression
    // ends.
    RegistryReader reader() const
    {
        RegistryReader registry;
        registry.text = [this](RegistryRoot root, const std::string& key,
                               const std::string& value) -> std::optional<std::string> {
            auto found = values.find(name(root, key));
            // A missing key and a missing value both give nullopt; the check also keeps at() below
            // from throwing.
            if (found == values.end() || !found->second.contains(value))
                return std::nullopt;
            return found->second.at(value);
        };
        registry.subkeys = [this](RegistryRoot root, const std::string& key) {
            Strings names;
            // The closing backslash keeps out a sibling whose name merely begins with the same
            // letters.
            std::string prefix = name(root, key) + "\\";
            for (const auto& [full, ignored] : values) {
                // Takes direct children only: below Games, the entry Games\1207664643 gives
                // 1207664643, while a deeper key has another backslash after the prefix and is
                // left out.
                if (full.starts_with(prefix) && full.find('\\', prefix.size()) == std::string::npos)
                    names.push_back(full.substr(prefix.size()));
            }
            return names;
        };
        return registry;
    }
};

TEST(StoreLocations, WindowsFromTheRegistryAndProgramData)
{
    FakeRegistry registry;
    // Written with forward slashes, which must come back as backslashes with the letter case kept.
    registry.values["HKCU|Software\\Valve\\Steam"]["SteamPath"] = "c:/program files (x86)/steam";
    registry.values["HKLM|SOFTWARE\\WOW6432Node\\Valve\\Steam"]["InstallPath"] = "C:\\Program Files (x86)\\Steam";
    // The backslash at the end is dropped in the expected folder.
    registry.values["HKLM|SOFTWARE\\WOW6432Node\\GOG.com\\Games\\1207664643"]["path"] = "D:\\GOG Games\\Игра & Co\\";
    // A game key without a path value must add nothing, not an empty folder.
    registry.values["HKLM|SOFTWARE\\WOW6432Node\\GOG.com\\Games\\1207664644"]["exe"] = "no path value";
    StoreLocations where = windowsStoreLocations(registry.reader(), "C:\\ProgramData");
    // The current user's Steam comes before the machine's. The two differ only in letter case and
    // both stay in this list; dropping repeated folders is left to findGameIn.
    EXPECT_EQ(where.steamRoots, (Strings{"c:\\program files (x86)\\steam", "C:\\Program Files (x86)\\Steam"}));
    EXPECT_EQ(where.gameFolders, Strings{"D:\\GOG Games\\Игра & Co"});
    EXPECT_EQ(where.epicManifestFolders, Strings{"C:\\ProgramData\\Epic\\EpicGamesLauncher\\Data\\Manifests"});

    // An empty registry and no ProgramData folder give empty lists, so no manifest path is built
    // from a missing base.
    StoreLocations none = windowsStoreLocations(FakeRegistry{}.reader(), std::nullopt);
    EXPECT_TRUE(none.steamRoots.empty() && none.gameFolders.empty() && none.epicManifestFolders.empty());
}

TEST(StoreLocations, ProtonSteamFolders)
{
    // Neither folder is created by the test: the locations are worked out from the home path, and
    // the search deals with those that are not there.
    StoreLocations where = protonStoreLocations("/home/игрок");
    EXPECT_EQ(where.steamRoots, (Strings{"/home/игрок/.steam/steam", "/home/игрок/.local/share/Steam"}));
    EXPECT_TRUE(where.gameFolders.empty() && where.epicManifestFolders.empty());
}

TEST(DialogStartFolder, ChosenPathFirstThenTheFirstCopyFound)
{
    std::string chosen = joinPath(joinPath("games", "chosen"), "MTGrimsail.exe");
    std::string found = joinPath(joinPath("lib", "found"), "MTGrimsail.exe");
    int searches = 0;
    // Makes a search that counts its calls. The count is captured by reference so the test can
    // read it; the copies are captured by value because the parameter is gone by the time the
    // inner function runs.
    auto finder = [&](Strings copies) {
        return [&searches, copies] {
            ++searches;
            return copies;
        };
    };
    EXPECT_EQ(dialogStartFolder(chosen, finder({found})), joinPath("games", "chosen"));
    EXPECT_EQ(searches, 0) << "a chosen path needs no search";
    // With nothing chosen, the first copy found decides, and its folder is returned, not the
    // program's path.
    EXPECT_EQ(dialogStartFolder("", finder({found, chosen})), joinPath("lib", "found"));
    EXPECT_EQ(dialogStartFolder("", finder({})), "");
}

// Store libraries laid out in a temporary folder whose name holds Cyrillic
// letters, blanks, & and %.
class FindGameIn : public testing::Test {
protected:
    // googletest builds a new fixture object for each test, so tests share no files and may reuse
    // names such as Steam and Library.
    TempDir dir{"rus find Игры & 100%"};

    std::string path(std::initializer_list<std::string_view> elements) const
    {
        std::string out = dir.path();
        for (std::string_view element : elements)
            out = joinPath(out, element);
        return out;
    }

    // Returns nothing because ASSERT_TRUE needs a void function. A failed assertion leaves this
    // helper alone: the test is marked failed, but its body runs on.
    static void makeFile(const std::string& file, std::string_view text = "x")
    {
        ASSERT_TRUE(createDirectories(dirPart(file)));
        ASSERT_TRUE(writeWholeFile(file, bytesOf(text)));
    }

    // Without the marker archive the folder looks like a half copied game, which the search must
    // not list.
    static void makeGame(const std::string& folder, bool marker = true)
    {
        makeFile(joinPath(folder, gameExeName));
        if (marker)
            makeFile(joinPath(folder, markerArchive));
    }

    // Escapes backslash and quote, which serves both VDF and JSON: D:\L becomes "D:\\L". Other
    // characters pass unchanged, so a NUL in a path reaches the file as it is.
    static std::string quoted(const std::string& text)
    {
        std::string out = "\"";
        for (char c : text) {
            if (c == '\\' || c == '"')
                out += '\\';
            out += c;
        }
        return out + "\"";
    }

    // Writes the new layout, numbering the libraries from 0 in the order given. Repeated and
    // missing folders are written as they are, since several tests depend on them.
    void writeVdf(const std::string& root, const Strings& libraries)
    {
        std::string text = "\"libraryfolders\"\n{\n";
        for (std::size_t i = 0; i < libraries.size(); ++i)
            text += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t" + quoted(libraries[i]) + "\n\t}\n";
        makeFile(joinPath(joinPath(root, "steamapps"), "libraryfolders.vdf"), text + "}\n");
    }

    static std::string exeIn(const std::string& folder) { return joinPath(folder, gameExeName); }
};

TEST_F(FindGameIn, SteamLibrariesFromTheVdf)
{
    std::string root = path({"Steam"});
    std::string missing = path({"Unplugged drive"});
    std::string second = path({"Библиотека & 100%"});
    // The root itself comes first in the file, as Steam writes it; the game is in
    // the second library; a listed library that is gone is passed over.
    writeVdf(root, {root, missing, second});
    // Two folders the search has to pass over: one without the game's program, and one with the
    // program but no marker archive.
    makeFile(path({"Steam", "steamapps", "common", "Other Game", "Other.exe"}));
    makeGame(path({"Steam", "steamapps", "common", "Half copied"}), false);
    std::string game = path({"Библиотека & 100%", "steamapps", "common", "Marrowtide Grimsail Everdusk"});
    makeGame(game);

    StoreLocations where;
    where.steamRoots = {root};
    EXPECT_EQ(findGameIn(where), Strings{exeIn(game)});
}

TEST_F(FindGameIn, EveryStoreInOrderEachFolderOnce)
{
    std::string root = path({"Steam"});
    std::string library = path({"SteamLibrary"});
    std::string steamGame = path({"SteamLibrary", "steamapps", "common", "MTG"});
    std::string steamGame2 = path({"Steam", "steamapps", "common", "Zz second copy"});
    std::string gogGame = path({"GOG Games", "Marrowtide"});
    std::string epicGame = path({"Epic Games", "Marrowtide"});
    std::string manifests = path({"Manifests"});
    for (const std::string& game : {steamGame, steamGame2, gogGame, epicGame})
        makeGame(game);
    // The library is listed twice, yet its game may appear once in the result.
    writeVdf(root, {root, library, library});
    makeFile(joinPath(manifests, "B.item"), R"({"InstallLocation": )" + quoted(epicGame) + "}");
    // The same folder again through another store, and manifests to skip.
    makeFile(joinPath(manifests, "A.item"), R"({"InstallLocation": )" + quoted(gogGame) + "}");
    makeFile(joinPath(manifests, "C.item"), "not JSON");
    // A relative folder has no fixed base, so a manifest that names one is passed over.
    makeFile(joinPath(manifests, "D.item"), R"({"InstallLocation": "relative\\folder"})");
    makeFile(joinPath(manifests, "E.txt"), R"({"InstallLocation": )" + quoted(steamGame) + "}");

    // The second root is the first with a trailing separator, and the GOG folder is also named by
    // manifest A. The missing, empty and relative entries must add nothing and must not end the
    // search.
    StoreLocations where;
    where.steamRoots = {root, root + "/", path({"nowhere"}), "relative"};
    where.gameFolders = {gogGame, "", "GOG Games"};
    where.epicManifestFolders = {manifests, path({"no manifests"})};
    // Steam's games come first, then the plain game folders, then the manifests. Within Steam the
    // order is that of the library file: the root with its second copy, then SteamLibrary.
    EXPECT_EQ(findGameIn(where), (Strings{exeIn(steamGame2), exeIn(steamGame), exeIn(gogGame), exeIn(epicGame)}));
}

TEST_F(FindGameIn, NothingThere)
{
    StoreLocations where;
    where.steamRoots = {path({"Steam"})};
    where.gameFolders = {path({"GOG"})};
    where.epicManifestFolders = {path({"Manifests"})};
    // Folders that do not exist give an empty list, the same answer as no locations at all.
    EXPECT_TRUE(findGameIn(where).empty());
    EXPECT_TRUE(findGameIn(StoreLocations{}).empty());
}

TEST_F(FindGameIn, AFileTooLargeForAStoreIsNotRead)
{
    std::string root = path({"Steam"});
    std::string library = path({"Library"});
    // The game lies outside the Steam root, so the library file is the one way to it.
    makeGame(path({"Library", "steamapps", "common", "MTG"}));
    std::string vdf = "\"libraryfolders\" { \"1\" " + quoted(library) + " }";
    // Blanks at the end are valid VDF, so size alone can be the reason for refusing the file: the
    // padding equals the limit and the text before it goes over.
    vdf += std::string(static_cast<std::size_t>(maxStoreFileBytes), ' ');
    makeFile(joinPath(joinPath(root, "steamapps"), "libraryfolders.vdf"), vdf);
    StoreLocations where;
    where.steamRoots = {root};
    EXPECT_TRUE(findGameIn(where).empty());
}

TEST_F(FindGameIn, PathsWithANulAreSkipped)
{
    // Cut at the NUL, each path would name a real game or library folder.
    const std::string cut("\0elsewhere", 10);
    std::string library = path({"Library"});
    std::string game = path({"Library", "steamapps", "common", "MTG"});
    makeGame(game);
    std::string root = path({"Steam"});
    writeVdf(root, {library + cut});
    std::string manifests = path({"Manifests"});
    makeFile(joinPath(manifests, "A.item"), R"({"InstallLocation": )" + quoted(game) + R"(\u0000x"})");
    makeFile(joinPath(manifests, "B.item"), R"({"InstallLocation": )" + quoted(game + "\\") + R"(\u0000"})");

    StoreLocations where;
    where.steamRoots = {root, library + cut};
    where.gameFolders = {game + cut};
    where.epicManifestFolders = {manifests};
    EXPECT_TRUE(findGameIn(where).empty());
}

TEST_F(FindGameIn, ALibraryFileIsReadUpToItsLimitOfLibraries)
{
    std::string root = path({"Steam"});
    // Together with the next entry this fills the limit exactly, and the one after it is one too
    // many. The filler is a single missing folder repeated, so the limit counts listed entries,
    // not distinct or existing ones.
    Strings listed(maxSteamLibraries - 1, path({"missing"}));
    listed.push_back(path({"Last read"}));
    listed.push_back(path({"Not read"}));
    makeGame(path({"Last read", "steamapps", "common", "MTG"}));
    makeGame(path({"Not read", "steamapps", "common", "MTG"}));
    writeVdf(root, listed);
    StoreLocations where;
    where.steamRoots = {root};
    EXPECT_EQ(findGameIn(where), Strings{exeIn(path({"Last read", "steamapps", "common", "MTG"}))});
}

TEST_F(FindGameIn, AStoppedSearchEndsAtOnce)
{
    std::string game = path({"GOG", "MTG"});
    makeGame(game);
    StoreLocations where;
    where.gameFolders = {game};
    // Set before the search starts, so the result does not depend on timing between threads.
    std::atomic<bool> stop{true};
    EXPECT_TRUE(findGameIn(where, &stop).empty());
    // The same locations now give the game, which shows that the flag caused the empty list.
    stop = false;
    EXPECT_EQ(findGameIn(where, &stop), Strings{exeIn(game)});
}

TEST_F(FindGameIn, AFolderReachedThroughALinkIsListedOnce)
{
    std::string library = path({"Library"});
    std::string game = path({"Library", "steamapps", "common", "MTG"});
    makeGame(game);
    std::string linkedLibrary = path({"Linked library"});
    std::string linkedGame = path({"Linked game"});
    std::error_code error;
    // The error_code form does not throw where links are not permitted, so the test can be skipped
    // instead of failing.
    std::filesystem::create_directory_symlink(fsPath(library), fsPath(linkedLibrary), error);
    // Runs only after the first link was made; otherwise a success here would clear the earlier
    // error.
    if (!error)
        std::filesystem::create_directory_symlink(fsPath(game), fsPath(linkedGame), error);
    if (error)
        GTEST_SKIP() << "no folder links here: " << error.message();
    std::string root = path({"Steam"});
    // The real library is listed before its link, so the real path is the one reported for the
    // game.
    writeVdf(root, {library, linkedLibrary});
    StoreLocations where;
    where.steamRoots = {root};
    where.gameFolders = {linkedGame};
    EXPECT_EQ(findGameIn(where), Strings{exeIn(game)});
}

#ifdef _WIN32
TEST_F(FindGameIn, ASpellingInOtherCaseOrSeparatorsIsTheSameFolder)
{
    std::string game = path({"Игры", "MTG"});
    makeGame(game);
    // Differs from the first spelling in the case of Cyrillic and Latin letters, in its separators
    // and in the one at its end. The first spelling is the one returned.
    std::string upper = dir.path() + "/ИГРЫ/mtg/";
    StoreLocations where;
    where.gameFolders = {game, upper};
    EXPECT_EQ(findGameIn(where), Strings{exeIn(game)});
}
#else
TEST_F(FindGameIn, ProtonRootsLinkedToOneAnotherAreSearchedOnce)
{
    std::string home = dir.path();
    std::string shareSteam = path({".local", "share", "Steam"});
    std::string game = path({".local", "share", "Steam", "steamapps", "common", "MTG"});
    makeGame(game);
    // Creates just the parent, since the link itself must become the folder steam inside it.
    ASSERT_TRUE(createDirectories(path({".steam"})));
    std::filesystem::create_directory_symlink(fsPath(shareSteam), fsPath(path({".steam", "steam"})));
    // Names the real folder, which makes a third way to the same game beside the two roots.
    writeVdf(shareSteam, {shareSteam});
    // The path goes through .steam because that root comes first in protonStoreLocations, although
    // the files lie under .local.
    EXPECT_EQ(findGameIn(protonStoreLocations(home)), Strings{exeIn(path({".steam", "steam", "steamapps", "common",
                                                                          "MTG"}))});
}

TEST_F(FindGameIn, StoreFilesThatAreNotRegularFilesAreSkippedUnread)
{
    // A pipe would block an ordinary open for good, /dev/zero would fill memory:
    // both are passed over, and the rest of the search goes on.
    std::string root = path({"Steam"});
    std::string game = path({"Steam", "steamapps", "common", "MTG"});
    makeGame(game);
    std::string vdf = path({"Steam", "steamapps", "libraryfolders.vdf"});
    // Opening a pipe for reading waits until someone opens it for writing, and nobody does here.
    ASSERT_EQ(::mkfifo(vdf.c_str(), 0644), 0);
    std::string zeroRoot = path({"Zero"});
    ASSERT_TRUE(createDirectories(path({"Zero", "steamapps"})));
    // Opening follows the link to a device, so it is the kind of the target that has to be judged.
    std::filesystem::create_symlink("/dev/zero", fsPath(path({"Zero", "steamapps", "libraryfolders.vdf"})));
    std::string manifests = path({"Manifests"});
    ASSERT_TRUE(createDirectories(manifests));
    ASSERT_EQ(::mkfifo(joinPath(manifests, "A.item").c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/zero", fsPath(joinPath(manifests, "B.item")));

    StoreLocations where;
    where.steamRoots = {root, zeroRoot};
    where.epicManifestFolders = {manifests};
    // The game lies in the root's own steamapps, so it is found even though the root's library
    // file cannot be used.
    EXPECT_EQ(findGameIn(where), Strings{exeIn(game)});
}

TEST_F(FindGameIn, SteamAppsAndCommonInAnyLetterCase)
{
    // Older Steam for Linux wrote SteamApps, and its file sits there too.
    std::string root = path({"Steam"});
    std::string library = path({"Library"});
    std::string rootGame = path({"Steam", "SteamApps", "Common", "MTG"});
    std::string libraryGame = path({"Library", "STEAMAPPS", "common", "MTG"});
    makeGame(rootGame);
    makeGame(libraryGame);
    makeFile(path({"Steam", "SteamApps", "libraryfolders.vdf"}),
             "\"LibraryFolders\" { \"1\" " + quoted(library) + " }");
    // The name merely begins with steamapps, so its game must not be listed: letter case may
    // differ, the name may not.
    makeFile(path({"Steam", "steamappsX", "common", "Other", gameExeName}));
    StoreLocations where;
    where.steamRoots = {root};
    EXPECT_EQ(findGameIn(where), (Strings{exeIn(rootGame), exeIn(libraryGame)}));
}
#endif

} // namespace
