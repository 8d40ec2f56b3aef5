/*
 * Checks the command line in two layers: how `parseCommandLine` reads argument lists, and what
 * `runCommandLine` returns, prints and leaves on disk. The second layer works on temporary
 * folders: a test describes its archives to a `FakeGame`, writes the originals, takes a `Store`
 * from it and then runs commands one after another, each starting from the files the last one
 * left. Exit codes and files are checked on both platforms, while the printed text is compared
 * only where `runCli` can capture it, so those checks are left out on Windows.
 */
#include "main/Cli.h"

#include "TestFiles.h"
#include "patch/FakeGame.h"
#include "patch/Manifest.h"
#include "platform/File.h"
#include "platform/Path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct ParseCase {
    const char* what;
    std::vector<std::string> args;
    // In this table false means the restore, as its cases start with either `--install` or
    // `--uninstall`.
    bool install;
    // Empty optional when there is no second argument; an empty string when there is one and it is
    // empty.
    std::optional<std::string> path;
    bool actorsOnly;
    bool uninstaller;
    bool selfDelete;
};

struct Outcome {
    int code;
    std::string output; // empty on Windows, where the test does not capture it
};

// Runs a command line in this process; on Linux its standard output is captured.
Outcome runCli(const std::vector<std::string>& args, const Store& store)
{
#ifndef _WIN32
    // Capturing starts right before the command and is read after it has returned, so the text
    // holds that one command's output and nothing printed by the test.
    testing::internal::CaptureStdout();
    int code = runCommandLine(args, store);
    return {code, testing::internal::GetCapturedStdout()};
#else
    return {runCommandLine(args, store), {}};
#endif
}

// Both parameters go unused on Windows, where the body is empty; the attributes keep the compiler
// quiet there.
void expectOutput([[maybe_unused]] const Outcome& outcome, [[maybe_unused]] const std::string& text)
{
#ifndef _WIN32
    EXPECT_EQ(outcome.output, text);
#endif
}

} // namespace

// The second argument is taken as the path whatever it looks like, and the search for switches
// covers it too, so `--install --actors-only` gives both a path and a set switch. Switches must
// match in full and in case, may repeat, and count only for the command they belong to.
TEST(CommandLine, SwitchMatching)
{
    const ParseCase cases[] = {
        {"install, path only", {"--install", "C:\\Игры\\MTGrimsail.exe"}, true, "C:\\Игры\\MTGrimsail.exe", false,
         false, false},
        {"install, both switches", {"--install", "g.exe", "--uninstaller", "--actors-only"}, true, "g.exe", true, true,
         false},
        {"install, both switches the other way round", {"--install", "g.exe", "--actors-only", "--uninstaller"}, true,
         "g.exe", true, true, false},
        {"switches among other arguments and repeated",
         {"--install", "g.exe", "x", "--actors-only", "y", "--actors-only"}, true, "g.exe", true, false, false},
        {"a switch as argument 2 is the path and counts too", {"--install", "--actors-only"}, true, "--actors-only",
         true, false, false},
        {"--uninstaller as argument 2", {"--install", "--uninstaller", "g.exe"}, true, "--uninstaller", false, true,
         false},
        {"the command itself as argument 2", {"--install", "--install"}, true, "--install", false, false, false},
        {"switches are matched whole and by case",
         {"--install", "g.exe", "--Actors-Only", "--UNINSTALLER", "--actors-only ", "--actors-only=1", "-actors-only",
          "--uninstall", "--uninstaller2"},
         true, "g.exe", false, false, false},
        {"the restore's switch is ignored by the install", {"--install", "g.exe", "--selfdelete"}, true, "g.exe",
         false, false, false},
        {"install without a path", {"--install"}, true, std::nullopt, false, false, false},
        {"empty argument 2 is still a path", {"--install", ""}, true, "", false, false, false},
        {"uninstall, path only", {"--uninstall", "D:\\G\\ZELTO_backup"}, false, "D:\\G\\ZELTO_backup", false, false,
         false},
        {"uninstall with --selfdelete anywhere", {"--uninstall", "B", "x", "--selfdelete", "--selfdelete"}, false, "B",
         false, false, true},
        {"--selfdelete as argument 2", {"--uninstall", "--selfdelete"}, false, "--selfdelete", false, false, true},
        {"the install's switches are ignored by the restore",
         {"--uninstall", "B", "--actors-only", "--uninstaller", "--install"}, false, "B", false, false, false},
        {"--selfdelete matched whole and by case", {"--uninstall", "B", "--SelfDelete", "--selfdelete "}, false, "B",
         false, false, false},
        {"uninstall without a path", {"--uninstall"}, false, std::nullopt, false, false, false},
    };
    for (const ParseCase& c : cases) {
        // Puts the case's description into each failure message below, which would otherwise name
        // only the field.
        SCOPED_TRACE(c.what);
        CliRequest r = parseCommandLine(c.args);
        EXPECT_EQ(r.install, c.install);
        EXPECT_EQ(r.path, c.path);
        EXPECT_EQ(r.actorsOnly, c.actorsOnly);
        EXPECT_EQ(r.uninstaller, c.uninstaller);
        EXPECT_EQ(r.selfDelete, c.selfDelete);
    }
}

TEST(CommandLine, FindIsTheFirstArgumentOnly)
{
    using Args = std::vector<std::string>;
    EXPECT_TRUE(parseCommandLine(Args{"--find"}).find);
    // What follows `--find` does not cancel it, even another command.
    EXPECT_TRUE(parseCommandLine(Args{"--find", "--install", "x"}).find);
    EXPECT_FALSE(parseCommandLine(Args{"--install", "--find"}).find);
    EXPECT_FALSE(parseCommandLine(Args{"--uninstall", "B", "--find"}).find);
}

TEST(CommandLine, MissingPathFailsWithExitCode1)
{
    // A default `TestStore` will do, as the three commands are expected to stop at the missing
    // path.
    TestStore empty;
    Store store = empty.store();
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--install"}, "ОШИБКА: не указан путь к MTGrimsail.exe\n"},
        {{"--uninstall"}, "ОШИБКА: не указан путь к папке ZELTO_backup\n"},
        {{"--check"}, "ОШИБКА: не указан путь к MTGrimsail.exe\n"},
    };
    for (const auto& [args, text] : cases) {
        SCOPED_TRACE(args[0]);
        Outcome outcome = runCli(args, store);
        EXPECT_EQ(outcome.code, 1);
        expectOutput(outcome, text);
    }
}

TEST(CommandLine, RestoreWithoutRecordFailsAndDeletesNothing)
{
    TempDir dir;
    const std::string backup = dir / "ZELTO_backup";
    ASSERT_TRUE(createDirectories(backup));
    // Something that would be lost if the failing restore went on to clear the folder.
    ASSERT_TRUE(writeWholeFile(joinPath(backup, "orig_a.vpak.bin"), bytesOf("kept")));
    TestStore empty;
    Store store = empty.store();

    // `--selfdelete` is given on purpose: a restore that fails must delete nothing even when
    // deletion was asked for.
    Outcome outcome = runCli({"--uninstall", backup, "--selfdelete"}, store);
    EXPECT_EQ(outcome.code, 1);
#ifndef _WIN32
    const std::string expected =
        "ОШИБКА: нет данных для восстановления: open " + joinPath(backup, "uninstall.json") + ": ";
    // Only the beginning is compared, because the system's own error text follows the last colon
    // and differs between machines.
    EXPECT_TRUE(outcome.output.starts_with(expected)) << outcome.output;
    // The first line break must also be the last character, which makes the output exactly one
    // line.
    EXPECT_TRUE(outcome.output.ends_with("\n") && outcome.output.find('\n') == outcome.output.size() - 1)
        << "one line only: " << outcome.output;
#endif
    EXPECT_EQ(*readWholeFile(joinPath(backup, "orig_a.vpak.bin")), bytesOf("kept"));
}

// An install with a backup set and the uninstaller copy, then the restore from that
// set, both through the command line.
TEST(CommandLine, InstallWithUninstallerThenRestore)
{
    FakeGame game;
    // One archive of each kind, changed in runs and replaced whole, so that install and restore go
    // through both.
    game.addRuns(FakeGame::marker, 4096, {{0, 2}, {100, 50}});
    game.addWhole("ui.vpak", 3000);
    game.writeOriginals();
    Store store = game.store();

    Outcome installed = runCli({"--install", game.exe(), "--uninstaller"}, store);
    // Cleared between the two commands, so the restore runs with it false whatever the install
    // left in it.
    actorsOnly = false;
    // Stops the test here on failure, since everything below needs the installed state.
    ASSERT_EQ(installed.code, 0) << installed.output;
#ifndef _WIN32
    // Only the first and the last lines are held fixed; the progress in between is left open.
    EXPECT_TRUE(installed.output.starts_with("[  3%] Проверка файлов игры\n")) << installed.output;
    EXPECT_TRUE(installed.output.ends_with("[100%] Готово\nOK установлено\n")) << installed.output;
#endif
    EXPECT_EQ(game.onDisk("ui.vpak"), game.archive("ui.vpak").voiced);
    EXPECT_TRUE(fileExists(joinPath(game.backup(), "uninstall.json")));
    // The copy belongs in the game folder and not in the backup folder, because a restore deletes
    // the backup folder and the copy has to outlive it.
    EXPECT_TRUE(fileExists(game.dir / "Удалить русификацию.exe"));
    EXPECT_FALSE(fileExists(joinPath(game.backup(), "Удалить русификацию.exe")));

    Outcome restored = runCli({"--uninstall", game.backup()}, store);
    ASSERT_EQ(restored.code, 0) << restored.output;
    // The restore takes `ui.vpak` first and the marker archive last, the reverse of the order in
    // which the replace test shows them being installed.
    expectOutput(restored, "[  5%] Восстановление: ui.vpak\n"
                           "[ 55%] Восстановление: DataPC_boot_sound_eng.vpak\n"
                           "[100%] Готово\n"
                           "OK восстановлено\n");
    EXPECT_EQ(game.onDisk("ui.vpak"), game.archive("ui.vpak").original);
    EXPECT_EQ(game.onDisk(FakeGame::marker), game.archive(FakeGame::marker).original);
    EXPECT_FALSE(fileExists(game.backup())) << "the backup folder is deleted after a restore";
    // This restore ran without `--selfdelete`, and the uninstaller copy stays.
    EXPECT_TRUE(fileExists(game.dir / "Удалить русификацию.exe"));
}

// --check prints where the game stands and changes nothing; then, after an
// install with the uninstaller, what the set would bring back; a folder that is
// not the game's gets the install's own error.
TEST(CommandLine, CheckTellsWhereTheGameStands)
{
    FakeGame game;
    game.addRuns(FakeGame::marker, 4096, {{0, 2}, {100, 50}});
    game.addWhole("ui.vpak", 3000);
    game.writeOriginals();
    Store store = game.store();

    Outcome fresh = runCli({"--check", game.exe()}, store);
    EXPECT_EQ(fresh.code, 0) << fresh.output;
    expectOutput(fresh, "DataPC_boot_sound_eng.vpak: оригинал\n"
                        "ui.vpak: оригинал\n"
                        "резервная копия: нет\n");
    // Reading the state must not create the backup folder as a side effect.
    EXPECT_FALSE(fileExists(game.backup()));

    ASSERT_EQ(runCli({"--install", game.exe(), "--uninstaller"}, store).code, 0);
    Outcome installed = runCli({"--check", game.exe()}, store);
    EXPECT_EQ(installed.code, 0) << installed.output;
    expectOutput(installed, "DataPC_boot_sound_eng.vpak: русская озвучка (полная)\n"
                            "ui.vpak: русская озвучка (полная)\n"
                            "резервная копия: вернёт оригинал всех архивов\n");

    // Takes away one archive's saved data while the record stays, so the set can bring back only
    // part of the game.
    ASSERT_TRUE(removeFile(joinPath(game.backup(), "orig_ui.vpak.bin")));
    Outcome lost = runCli({"--check", game.exe()}, store);
    // Still 0: an incomplete set is something the report tells, not a failure of the command.
    EXPECT_EQ(lost.code, 0) << lost.output;
#ifndef _WIN32
    EXPECT_TRUE(lost.output.ends_with("резервная копия: не вернёт ui.vpak (нет резервной копии ui.vpak)\n"))
        << lost.output;
#endif

    // The backup folder exists but has no marker archive in it, and the error names that archive
    // rather than the exe.
    Outcome elsewhere = runCli({"--check", game.backup() + "/MTGrimsail.exe"}, store);
    EXPECT_EQ(elsewhere.code, 1);
    expectOutput(elsewhere, "ОШИБКА: рядом с exe нет DataPC_boot_sound_eng.vpak\n");
}

// The states the install refuses for what another program or our other variant
// did are states of the report, not errors of --check: each is told by its kind.
TEST(CommandLine, CheckNamesAnotherModsAndTheOtherVariantsArchives)
{
    FakeGame game;
    game.addRuns(FakeGame::marker, 4096, {{0, 2}, {100, 50}});
    game.addRuns("voice.vpak", 4096, {{10, 40}, {300, 20}});
    game.addActors(FakeGame::marker, {0});
    game.addActors("voice.vpak", {1});
    game.writeOriginals();
    // The store of both variants is needed here; the report below has to tell the actors' voices
    // from the full ones.
    Store store = game.storeOfBoth();
    std::vector<std::byte> otherMod = game.archive(FakeGame::marker).original;
    // Flipping a bit changes the byte whatever it was and keeps the file's size, so only a look at
    // the contents can show that this is not the original.
    otherMod[3000] ^= std::byte{0x01};
    ASSERT_TRUE(writeWholeFile(game.path(FakeGame::marker), otherMod));
    // The other variant is written straight to disk instead of being installed, which is why the
    // report finds no backup.
    ASSERT_TRUE(writeWholeFile(game.path("voice.vpak"), game.archive("voice.vpak").actors));

    Outcome checked = runCli({"--check", game.exe()}, store);
    EXPECT_EQ(checked.code, 0) << checked.output;
    expectOutput(checked, "DataPC_boot_sound_eng.vpak: другая версия игры или другой мод\n"
                          "voice.vpak: русская озвучка (голоса актёров)\n"
                          "резервная копия: нет\n");
}

// An uninstaller copy that cannot be made (a folder in its place) leaves the
// install done; the line before "OK установлено" says so and how to restore.
TEST(CommandLine, FailedUninstallerCopyIsReportedBeforeOk)
{
    FakeGame game;
    game.addRuns(FakeGame::marker, 4096, {{0, 2}, {100, 50}});
    game.writeOriginals();
    // A folder already bearing the uninstaller's name makes the final rename fail, which is the
    // step the message below quotes.
    ASSERT_TRUE(createDirectories(game.dir / "Удалить русификацию.exe"));
    Store store = game.store();

    Outcome installed = runCli({"--install", game.exe(), "--uninstaller"}, store);
    // The missing copy is no reason to fail: the archives are installed and the backup set is
    // complete, so the exit code stays 0.
    ASSERT_EQ(installed.code, 0) << installed.output;
#ifndef _WIN32
    const std::string note = "не удалось создать «Удалить русификацию.exe»: rename ";
    // The leading line break makes sure the note starts a line of its own and is not glued to a
    // progress line.
    auto at = installed.output.find("\n" + note);
    ASSERT_NE(at, std::string::npos) << installed.output;
    // The system's reason for the failed rename stands between the note and this ending, so the
    // two parts are checked separately. The ending must hold the full command with the backup path
    // in quotes, ready to be run.
    EXPECT_TRUE(installed.output.ends_with("— резервная копия на месте, оригинал вернёт команда rusifikator "
                                           "--uninstall \"" + game.backup() + "\"\nOK установлено\n"))
        << installed.output;
#endif
    EXPECT_EQ(game.onDisk(FakeGame::marker), game.archive(FakeGame::marker).voiced);
    EXPECT_TRUE(fileExists(joinPath(game.backup(), "uninstall.json")));
}

TEST(CommandLine, InstallWithoutSwitchesMakesNoBackupSet)
{
    FakeGame game;
    game.addRuns(FakeGame::marker, 4096, {{0, 2}});
    game.writeOriginals();
    Store store = game.store();

    // `--selfdelete` belongs to the restore and is ignored here; without `--uninstaller` the
    // install leaves neither a backup folder nor an uninstaller copy.
    Outcome outcome = runCli({"--install", game.exe(), "--selfdelete"}, store);
    ASSERT_EQ(outcome.code, 0) << outcome.output;
    EXPECT_EQ(game.onDisk(FakeGame::marker), game.archive(FakeGame::marker).voiced);
    EXPECT_FALSE(fileExists(game.backup()));
    EXPECT_FALSE(fileExists(game.dir / "Удалить русификацию.exe"));
}

// A name in the record cannot forge a line of output: the name is refused, and the
// error that quotes it is still one line.
TEST(CommandLine, NameWithLineBreakPrintsOneErrorLine)
{
    TempDir dir;
    const std::string backup = dir / "ZELTO_backup";
    ASSERT_TRUE(createDirectories(backup));
    ASSERT_TRUE(writeWholeFile(dir / "DataPC_boot_sound_eng.vpak", bytesOf("marker")));
    // In the raw string `\n` stays a backslash and a letter, and the JSON reader turns it into a
    // real line break inside the name. Printed as it is, the name would put "OK восстановлено",
    // the text of a successful restore, on a line of its own.
    ASSERT_TRUE(writeWholeFile(joinPath(backup, "uninstall.json"),
                               bytesOf(R"({"game_dir": ".", "runs": {"a.vpak\nOK восстановлено": []}})")));

    Outcome outcome = runCli({"--uninstall", backup}, unknownArchives());
    EXPECT_EQ(outcome.code, 1);
    expectOutput(outcome, "[  5%] Восстановление: a.vpak\uFFFDOK восстано…\n"
                          "ОШИБКА: не удалось вернуть оригинал: a.vpak\uFFFDOK восстановлено — верните эти файлы "
                          "проверкой целостности файлов игры (резервная копия a.vpak\uFFFDOK восстановлено "
                          "повреждена)\n");
    // A successful restore removes this folder; after a refused name it must still be there.
    EXPECT_TRUE(fileExists(backup)) << "nothing deleted";
}

// Release B over release A, installed with its set: the plain install refuses
// the archive as our own with the way on; "--replace" restores A, removes its set
// and installs B with a new set and the new uninstaller copy, on one bar.
TEST(CommandLine, ReplaceInstallsAnotherReleaseOverOurOwn)
{
    // `--replace` follows the rules of the other install switches: found anywhere after the
    // command, matched by case, and ignored by the restore.
    EXPECT_TRUE(parseCommandLine(std::vector<std::string>{"--install", "g.exe", "x", "--replace"}).replace);
    EXPECT_FALSE(parseCommandLine(std::vector<std::string>{"--install", "g.exe", "--Replace"}).replace);
    EXPECT_FALSE(parseCommandLine(std::vector<std::string>{"--uninstall", "B", "--replace"}).replace);

    // Both releases describe the same archives, so B can be installed over the files A wrote.
    auto shape = [](FakeGame& game) {
        game.addRuns(FakeGame::marker, 4096, {{0, 2}, {100, 50}});
        game.addWhole("ui.vpak", 3000);
    };
    FakeGame a;
    shape(a);
    a.writeOriginals();
    Store releaseA = a.store();
    FakeGame b;
    shape(b);
    // Gives B voices of its own. The store is taken further down, after both archives are changed,
    // so release B carries the new ones.
    b.revoice(FakeGame::marker);
    b.revoice("ui.vpak");
    // Points B at A's folder. B never writes originals itself, and from here on `b.onDisk` reads
    // the files that A's install has changed.
    b.relocate(a.dir.path());
    Store releaseB = b.store();
    ASSERT_EQ(runCli({"--install", a.exe(), "--uninstaller"}, releaseA).code, 0);

    Outcome refused = runCli({"--install", a.exe(), "--uninstaller"}, releaseB);
    EXPECT_EQ(refused.code, 1);
    expectOutput(refused, "[  3%] Проверка файлов игры\n"
                          "ОШИБКА: файл DataPC_boot_sound_eng.vpak: установлена другая версия или другой вариант "
                          "русификации — чтобы заменить её этой, запустите установку с ключом --replace (в окне "
                          "ответьте «Да» на вопрос о замене)\n");
    // The refusal came before any change: `ui.vpak` still holds release A.
    EXPECT_EQ(a.onDisk("ui.vpak"), a.archive("ui.vpak").voiced);

    // The same command with `--replace` added; the switches may stand in any order.
    Outcome replaced = runCli({"--install", a.exe(), "--replace", "--uninstaller"}, releaseB);
    ASSERT_EQ(replaced.code, 0) << replaced.output;
    // The restore of A and the install of B share one rising scale: the first takes it to about
    // 41, the second from there to 100. The check of the game files therefore appears twice, once
    // before the restore and once before the install.
    expectOutput(replaced, "[  1%] Проверка файлов игры\n"
                           "[  2%] Восстановление: ui.vpak\n"
                           "[ 22%] Восстановление: DataPC_boot_sound_eng.vpak\n"
                           "[ 41%] Проверка файлов игры\n"
                           "[ 43%] Русификация: DataPC_boot_sound_eng.vpak\n"
                           "[ 43%] Русификация: DataPC_boot_sound_eng.vpak  0%\n"
                           "[ 70%] Русификация: ui.vpak\n"
                           "[100%] Готово\n"
                           "OK установлено\n");
    for (const char* name : {FakeGame::marker, "ui.vpak"})
        EXPECT_EQ(b.onDisk(name), b.archive(name).voiced) << name;
    EXPECT_TRUE(fileExists(a.dir / "Удалить русификацию.exe"));

    // The new set restores the originals.
    ASSERT_EQ(runCli({"--uninstall", a.backup()}, releaseB).code, 0);
    for (const char* name : {FakeGame::marker, "ui.vpak"})
        EXPECT_EQ(a.onDisk(name), a.archive(name).original) << name;
}
