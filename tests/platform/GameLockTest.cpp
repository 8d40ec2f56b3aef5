/*
 * Checks that a lock on a game folder refuses a second taker, in the same process or another, and
 * that it belongs to the folder itself, however its path is spelled. Most of this goes through
 * expectHeld, which tries to take the lock again while the first one is alive. For the other
 * process, LockHolder takes the lock and then creates a file; the test waits for that file before
 * it probes, since a started process does not yet mean a held lock. The holder is a forked child
 * on POSIX and a separate program on Windows.
 */
#include "platform/GameLock.h"

#include "TestFiles.h"
#include "platform/File.h"
#include "platform/Path.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#else
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// Call it only while a lock on the folder is alive. A failed ASSERT leaves this function but not
// the caller, so the remaining spellings in a loop are still tried.
void expectHeld(const std::string& spelling)
{
    auto second = GameLock::take(spelling);
    ASSERT_FALSE(second) << spelling << " reached another lock";
    EXPECT_EQ(second.error().cause, Cause::held) << second.error().text;
}

// Polls up to 3000 times at 10 ms, so it gives up after about 30 seconds. The last look decides
// the result.
bool waitForFile(const std::string& path)
{
    for (int i = 0; i < 3000 && !fileExists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fileExists(path);
}

// Another process that takes the lock on a folder, says so by creating the file
// `ready`, and keeps it until it is killed.
#ifdef _WIN32
class LockHolder {
public:
    // Expects rus-holder.exe beside the test program. If it cannot be started, process_ stays null
    // and started() tells the test.
    LockHolder(const std::string& folder, const std::string& ready)
    {
        std::string holder = joinPath(dirPart(executablePath().value_or("")), "rus-holder.exe");
        U16 application = u16(holder);
        // The quotes keep folders with spaces as one argument each. The program's name is repeated
        // because the first word of a command line is by custom the program itself.
        U16 line = u16("\"" + holder + "\" lock \"" + folder + "\" \"" + ready + "\"");
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (CreateProcessW(application.w(), line.w(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           &process)) {
            // Only the process handle is needed later, to end the process and wait for it.
            CloseHandle(process.hThread);
            process_ = process.hProcess;
        }
    }
    ~LockHolder() { kill(); }
    bool started() const { return process_ != nullptr; }
    void kill()
    {
        if (!process_)
            return;
        TerminateProcess(process_, 9);
        // Termination is only requested by the call above. Without the wait, the next take could
        // run before the system has closed the holder's handles.
        WaitForSingleObject(process_, INFINITE);
        // Clearing the handle makes the destructor's later kill() do nothing.
        CloseHandle(std::exchange(process_, nullptr));
    }

private:
    HANDLE process_ = nullptr;
};
#else
class LockHolder {
public:
    // Both processes continue in the body, but the child never leaves it: it either pauses until
    // killed or ends through _exit. Returning would run the rest of the test a second time and
    // remove the shared temporary folder.
    LockHolder(const std::string& folder, const std::string& ready)
        : pid_(::fork())
    {
        if (pid_ == 0) {
            // Taken after the fork, so the lock is the child's own. It stays in scope around the
            // endless pause and is therefore held until the kill.
            auto lock = GameLock::take(folder);
            if (lock && writeWholeFile(ready, {}))
                for (;;)
                    ::pause();
            ::_exit(1);
        }
    }
    ~LockHolder() { kill(); }
    bool started() const { return pid_ > 0; }
    void kill()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        // The child has been reaped and its number may be given to another process, so a second
        // kill() must not use it.
        pid_ = -1;
    }

private:
    pid_t pid_;
};
#endif

} // namespace

TEST(GameLock, HeldUntilReleasedWhereverTheHolderMoves)
{
    TempDir dir;
    std::string game = dir / "game";
    ASSERT_TRUE(createDirectories(game));
    auto first = GameLock::take(game);
    ASSERT_TRUE(first) << first.error().text;
    expectHeld(game);
    {
        // Moving must hand the lock over without a gap. At the end of this block `moved` releases
        // it although the moved-from `first` is still alive, which is why the take after the block
        // succeeds.
        GameLock moved = std::move(*first);
        expectHeld(game);
        // A second thread is refused too, so the lock cannot be one that lets its own process in
        // again.
        std::thread([&] { expectHeld(game); }).join();
    }
    auto again = GameLock::take(game);
    ASSERT_TRUE(again) << again.error().text;

    // Another folder, even the parent or a child, has a lock of its own.
    ASSERT_TRUE(createDirectories(game + "/ZELTO_backup"));
    // Both takes run while `again` still holds the game folder; each result is a temporary that
    // ends with its statement.
    EXPECT_TRUE(GameLock::take(game + "/ZELTO_backup"));
    EXPECT_TRUE(GameLock::take(dir.path()));
}

TEST(GameLock, MissingFolderOrAFileIsMissing)
{
    TempDir dir;
    ASSERT_TRUE(writeWholeFile(dir / "MTGrimsail.exe", bytesOf("MZ")));
    // The last path exists but is a file, and it counts as missing just like a folder that is not
    // there.
    for (const std::string& path : {dir / "нет такой", dir / "нет/и этой", dir / "MTGrimsail.exe"}) {
        auto lock = GameLock::take(path);
        ASSERT_FALSE(lock) << path;
        EXPECT_EQ(lock.error().cause, Cause::missing) << lock.error().text;
        EXPECT_NE(lock.error().text.find(path), std::string::npos) << lock.error().text;
    }
}

#ifdef _WIN32
namespace {

// Makes `link`, a new empty folder, a junction to the folder `target` (a full
// path). The system's error code when it cannot, ERROR_SUCCESS otherwise.
DWORD makeJunction(const std::string& link, const std::string& target)
{
    // A junction is made by attaching reparse data to an existing empty folder, so the folder
    // comes first.
    if (!createDirectories(link))
        return ERROR_PATH_NOT_FOUND;
    std::u16string substitute = u"\\??\\" + utf16FromUtf8(target);
    std::u16string print = utf16FromUtf8(target);
    struct {
        DWORD tag;
        WORD dataLength;
        WORD reserved;
        WORD substituteOffset, substituteLength, printOffset, printLength;
        char16_t names[2048];
    } buffer{};
    // Sizes are in UTF-16 units, and the 2 leaves room for a terminating zero after each name.
    if (substitute.size() + print.size() + 2 > std::size(buffer.names))
        return ERROR_FILENAME_EXCED_RANGE;
    buffer.tag = IO_REPARSE_TAG_MOUNT_POINT;
    // Lengths and offsets are in bytes and leave out the terminators, which the zeroed buffer
    // already supplies. For the target `C:\g`, substitute is 8 units, so substituteLength is 16,
    // printOffset 18 and printLength 8.
    buffer.substituteLength = static_cast<WORD>(substitute.size() * 2);
    buffer.printOffset = static_cast<WORD>(buffer.substituteLength + 2);
    buffer.printLength = static_cast<WORD>(print.size() * 2);
    substitute.copy(buffer.names, substitute.size());
    print.copy(buffer.names + substitute.size() + 1, print.size());
    // The 8 covers the four offset and length fields and the 2 the last terminator: 8 + 18 + 8 + 2
    // = 36 in the same example. The call below adds another 8 for the tag, dataLength and
    // reserved.
    buffer.dataLength = static_cast<WORD>(8 + buffer.printOffset + buffer.printLength + 2);
    U16 name = systemPath(link);
    // Backup semantics are required to open a folder at all, and the reparse flag opens the folder
    // itself rather than following a junction.
    HANDLE h = CreateFileW(name.w(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError();
    File owner(h, link);
    DWORD returned = 0;
    if (!DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, &buffer, 8 + buffer.dataLength, nullptr, 0, &returned, nullptr))
        return GetLastError();
    return ERROR_SUCCESS;
}

// Gives the path back unchanged on failure, so the caller sees by comparison that there is no
// short name. A count of MAX_PATH or more means the buffer was too small and was not filled.
std::string shortPath(const std::string& path)
{
    U16 name = u16(path);
    wchar_t out[MAX_PATH];
    DWORD n = GetShortPathNameW(name.w(), out, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return path;
    return utf8FromUtf16(reinterpret_cast<const char16_t*>(out));
}

} // namespace
#endif

TEST(GameLock, EverySpellingOfThePathReachesTheSameLock)
{
    TempDir dir;
    std::string game = dir / "Marrowtide Grimsail Everdusk";
    ASSERT_TRUE(createDirectories(game));
    // Has to exist, because POSIX walks through `other` before it applies the `..` that follows.
    ASSERT_TRUE(createDirectories(dir / "other"));
    // Held to the end of the test, so each spelling below is tried against this one lock.
    auto lock = GameLock::take(game);
    ASSERT_TRUE(lock) << lock.error().text;

    std::vector<std::string> spellings = {
        game + "/",
        dir / "other/../Marrowtide Grimsail Everdusk",
        dir.path() + "/./Marrowtide Grimsail Everdusk",
    };
#ifdef _WIN32
    // Windows ignores case in file names by default, so this names the same folder.
    spellings.push_back(dir / "MARROWTIDE grimsail EVERDUSK");
    spellings.push_back(game + "\\");
    std::string shortName = shortPath(game);
    // Fails on a volume that makes no short names, so that the spelling is not silently left out.
    EXPECT_NE(shortName, game) << "no short name to try";
    spellings.push_back(shortName);
    // Wine keeps no reparse points; Windows does on NTFS.
    DWORD junction = makeJunction(dir / "junction", game);
    if (junction == ERROR_SUCCESS)
        spellings.push_back(dir / "junction");
    else if (junction == ERROR_NOT_SUPPORTED || junction == ERROR_INVALID_FUNCTION)
        std::printf("no junctions on this system: that spelling is not tried\n");
    else
        ADD_FAILURE() << "cannot make a junction: " << systemFileError("junction", game, junction).text;
#else
    std::filesystem::create_directory_symlink(fsPath(game), fsPath(dir / "link"));
    spellings.push_back(dir / "link");
    // The trailing slash makes the system follow the link to the folder.
    spellings.push_back(dir / "link/");
#endif
    for (const std::string& spelling : spellings)
        expectHeld(spelling);
}

TEST(GameLock, AKilledHolderLeavesNothingBehind)
{
    TempDir dir;
    std::string game = dir / "game";
    ASSERT_TRUE(createDirectories(game));
    std::string ready = dir / "ready";
    LockHolder holder(game, ready);
    ASSERT_TRUE(holder.started());
    // The file appears only after the holder's take has succeeded, so the probe below cannot come
    // too early.
    ASSERT_TRUE(waitForFile(ready)) << "the holder never took the lock";
    expectHeld(game);
    holder.kill();
    // kill() has already waited for the process to end, so one attempt is enough. The holder had
    // no chance to clean up, so the lock must be one the system drops with the process.
    auto lock = GameLock::take(game);
    EXPECT_TRUE(lock) << lock.error().text;
}
