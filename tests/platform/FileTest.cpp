/*
 * Checks the file layer against real files in a temporary folder: whole-file and positioned
 * access, folders, replacement, times and bounded reads. Most tests write a file, act on it
 * through one handle or call, then read it back by path, so a wrong result shows on disk and not
 * only in the returned value. Failures are checked as closely as successes, by their text or by
 * their cause. The read-only checks are gathered in a function that returns its findings as text,
 * because on POSIX they may have to run in a child process without root's rights.
 */
#include "platform/File.h"

#include "TestFiles.h"
#include "base/StampTime.h"
#include "platform/Path.h"

#include <gtest/gtest.h>

#include <chrono>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

TEST(File, WholeFileRoundTripWithPlayerLikeNames)
{
    TempDir dir;
    std::string path = dir / "Удалить русификацию & 50%.exe";
    // The Cyrillic word takes 10 bytes in UTF-8, so the file is 100010 bytes long, and its last
    // bytes are the ones a cut-off write would lose.
    std::vector<std::byte> data = bytesOf(std::string(100000, 'x') + "конец");
    ASSERT_TRUE(writeWholeFile(path, data));
    EXPECT_TRUE(fileExists(path));
    EXPECT_EQ(fileSize(path), static_cast<std::int64_t>(data.size()));
    auto back = readWholeFile(path);
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(*back, data);

    // A shorter write replaces the whole content.
    ASSERT_TRUE(writeWholeFile(path, bytesOf("ab")));
    // If the old content were not cut off, 100008 bytes of it would still follow the two new ones.
    EXPECT_EQ(textOf(*readWholeFile(path)), "ab");
}

TEST(File, MissingFilesReportTheSystemErrorWithThePath)
{
    TempDir dir;
    std::string path = dir / "нет.vpak";
    // A missing file has size -1, which keeps it apart from an empty one with size 0.
    EXPECT_EQ(fileSize(path), -1);
    EXPECT_FALSE(fileExists(path));
    auto read = readWholeFile(path);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().text.find(path), std::string::npos) << read.error().text;
    auto open = File::openReadWrite(path);
    ASSERT_FALSE(open);
    EXPECT_FALSE(fileExists(path)) << "opening for patching must not create the file";
}

TEST(File, PositionedReadsAndWrites)
{
    TempDir dir;
    std::string path = dir / "archive.vpak";
    ASSERT_TRUE(writeWholeFile(path, bytesOf("0123456789")));
    auto file = File::openReadWrite(path);
    ASSERT_TRUE(file) << file.error().text;

    // Offsets count from the start of the file: AB at 3 replaces "34" and gives 012AB56789, of
    // which the four bytes from 2 on are 2AB5.
    ASSERT_TRUE(file->writeAt(bytesOf("AB"), 3));
    std::vector<std::byte> buffer(4);
    ASSERT_TRUE(file->readAt(buffer, 2));
    EXPECT_EQ(textOf(buffer), "2AB5");

    // Reading beyond the end is a failure, not a short read.
    std::vector<std::byte> tooMuch(5);
    // Five bytes from offset 8 would end at 13, but the file ends at 10; only two could be read.
    EXPECT_FALSE(file->readAt(tooMuch, 8));
    // A negative offset never wraps to another place.
    EXPECT_FALSE(file->writeAt(bytesOf("Z"), -1));
    EXPECT_FALSE(file->readAt(buffer, -4));

    // The handle is flushed and closed before the file is read by path. The content then also
    // shows that the refused write of Z left no trace.
    ASSERT_TRUE(file->flush());
    ASSERT_TRUE(file->close());
    EXPECT_FALSE(file->isOpen());
    EXPECT_EQ(textOf(*readWholeFile(path)), "012AB56789");
}

TEST(File, ArchiveOpenForPatchingStaysReadableByOthers)
{
    TempDir dir;
    std::string path = dir / "shared.vpak";
    ASSERT_TRUE(writeWholeFile(path, bytesOf("original")));
    auto reader = File::openRead(path);  // another program keeps reading
    ASSERT_TRUE(reader);
    // Both earlier and later handles stay open to the end of the test. On Windows each open
    // succeeds only if its share mode admits the access the others already have, and theirs admits
    // its own.
    auto patcher = File::openReadWrite(path);
    ASSERT_TRUE(patcher) << patcher.error().text;
    auto second = File::openRead(path);
    EXPECT_TRUE(second) << "others may still open it for reading";
}

TEST(File, FoldersAreCreatedWithParentsAndRemovedWhole)
{
    TempDir dir;
    std::string deep = dir / "игра с пробелом/ZELTO_backup/inner";
    ASSERT_TRUE(createDirectories(deep));
    ASSERT_TRUE(createDirectories(deep)) << "an existing folder is fine";
    EXPECT_TRUE(fileExists(deep));
    ASSERT_TRUE(writeWholeFile(deep + "/orig_a.bin", bytesOf("x")));

    std::string file = dir / "plain";
    ASSERT_TRUE(writeWholeFile(file, bytesOf("x")));
    // A plain file stands where a parent folder would have to be, so this must fail and not
    // replace the file.
    EXPECT_FALSE(createDirectories(file + "/sub"));

    std::string top = dir / "игра с пробелом";
    ASSERT_TRUE(removeTree(top));
    EXPECT_FALSE(fileExists(top));
    EXPECT_TRUE(removeTree(top)) << "a missing tree is fine";
}

TEST(File, ReplaceSwapsTheWholeFile)
{
    TempDir dir;
    std::string target = dir / "uninstall.json";
    std::string temporary = dir / "uninstall.json.tmp";
    ASSERT_TRUE(writeWholeFile(target, bytesOf("old")));
    ASSERT_TRUE(writeWholeFile(temporary, bytesOf("new")));
    ASSERT_TRUE(replaceFile(temporary, target));
    EXPECT_EQ(textOf(*readWholeFile(target)), "new");
    EXPECT_FALSE(fileExists(temporary));
}

namespace {

// What goes wrong, as the user running this sees it, when a file marked
// read-only (Windows: the attribute; POSIX: no write permission) lies in a
// folder that lets us write, and (POSIX) when a folder refuses us; empty when
// every cause is the right one.
std::string readOnlyCauses(const std::string& folder)
{
    // Findings are collected as text instead of gtest failures: a failure recorded in a forked
    // child would never reach the parent's test result.
    std::string wrong;
    auto expect = [&](bool holds, const std::string& what) {
        if (!holds)
            wrong += what + "; ";
    };
    auto causeIs = [](const auto& result, Cause cause) { return !result && result.error().cause == cause; };
    // The question asked without the write answers as the write does.
    auto sameAnswer = [](const Result<>& asked, const auto& done) {
        // Both must have failed, with the same text and cause; two successes do not count as the
        // same answer.
        return !asked && !done && asked.error().text == done.error().text && asked.error().cause == done.error().cause;
    };
    std::string path = joinPath(folder, "ro.vpak");
    expect(bool(writeWholeFile(path, bytesOf("x"), 0444)), "made read-only");
    expect(causeIs(File::openReadWrite(path), Cause::readOnly), "openReadWrite of a read-only file");
    expect(sameAnswer(writableNow(path), File::openReadWrite(path)), "writableNow of a read-only file");
    expect(causeIs(File::create(path), Cause::readOnly), "create over a read-only file");
    expect(bool(readWholeFile(path)), "a read-only file still reads");
#ifdef _WIN32
    // A replacement by rename is refused by the attribute too.
    std::string next = joinPath(folder, "ro.vpak.tmp");
    expect(bool(writeWholeFile(next, bytesOf("y"))), "temporary");
    expect(causeIs(replaceFile(next, path), Cause::readOnly), "replaceFile over a read-only file");
    expect(sameAnswer(replaceableNow(path), replaceWholeFile(path, bytesOf("y"))), "replaceableNow of a read-only file");
#else
    // On POSIX a rename needs write permission on the folder, not on the file it replaces, so the
    // read-only mode does not stand in the way.
    expect(bool(replaceableNow(path)), "a read-only file is replaced by a rename in its folder");
    // A folder that refuses us makes no read-only file of one without write
    // permission: the place is protected.
    std::string closed = joinPath(folder, "protected");
    // The order matters: the file is made while the folder still accepts new entries, and only
    // then is the folder closed. Mode 0555 still lets a path be followed through it, so what is
    // refused is the writing. At the end it is opened again so that its content can be removed.
    expect(bool(createDirectories(closed)), "folder");
    std::string inside = joinPath(closed, "ro.vpak");
    expect(bool(writeWholeFile(inside, bytesOf("x"), 0444)), "made read-only inside");
    ::chmod(closed.c_str(), 0555);
    expect(causeIs(File::openReadWrite(inside), Cause::refused), "read-only file in a protected folder");
    expect(sameAnswer(writableNow(inside), File::openReadWrite(inside)), "writableNow in a protected folder");
    expect(sameAnswer(replaceableNow(inside), replaceWholeFile(inside, bytesOf("y"))),
           "replaceableNow in a protected folder");
    expect(causeIs(File::create(joinPath(closed, "new.vpak")), Cause::refused), "new file in a protected folder");
    ::chmod(closed.c_str(), 0755);
#endif
    // The error is ignored because the next check fails anyway if the permission did not come
    // back. On Windows adding the write permission clears the read-only attribute.
    std::error_code ignored;
    std::filesystem::permissions(fsPath(path), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ignored);
    expect(bool(File::openReadWrite(path)), "writable again");
    expect(bool(writableNow(path)) && bool(replaceableNow(path)), "writable again, asked");
    return wrong;
}

} // namespace

TEST(File, ReadOnlyFileIsToldFromAProtectedPlace)
{
    TempDir dir;
#ifndef _WIN32
    if (::geteuid() == 0) {
        // Root writes whatever the permissions say: the checks run in a child as
        // an ordinary user.
        ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
        // Carries the child's findings to the parent. Each side closes the end it does not use; if
        // the parent kept its write end, its read loop would never see the end of the data.
        int channel[2];
        ASSERT_EQ(::pipe(channel), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit, so no destructor runs in it: its copy of the TempDir
        // must not remove the folder the parent still owns.
        if (child == 0) {
            ::close(channel[0]);
            // The group is given up first, since after setuid the process would no longer have the
            // right to change it. If either call fails the checks are not run and the parent gets
            // that as the finding.
            std::string wrong = ::setgid(65534) == 0 && ::setuid(65534) == 0 ? readOnlyCauses(dir.path())
                                                                             : std::string("setuid failed");
            (void)!::write(channel[1], wrong.data(), wrong.size());
            ::_exit(0);
        }
        ::close(channel[1]);
        std::string wrong;
        char buffer[256];
        // Read to the end before waiting for the child: the other way round, a text larger than
        // the pipe's buffer would leave both waiting for each other.
        for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
            wrong.append(buffer, static_cast<std::size_t>(n));
        ::close(channel[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_EQ(wrong, "");
        return;
    }
#endif
    EXPECT_EQ(readOnlyCauses(dir.path()), "");
}

TEST(File, TimesAreStamped)
{
    TempDir dir;
    std::string path = dir / "stamped.vpak";
    ASSERT_TRUE(writeWholeFile(path, bytesOf("x")));
    ASSERT_TRUE(setFileTimes(path, stampTime));
    auto written = std::filesystem::last_write_time(fsPath(path));
    // The file clock may count from another epoch than the Unix one, so the time is converted to
    // the system clock before it is compared in whole seconds.
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::file_clock::to_sys(written).time_since_epoch());
    EXPECT_EQ(seconds.count(), stampTime);
    EXPECT_FALSE(setFileTimes(dir / "missing", stampTime));
}

TEST(StampTime, IsNewYear2020Utc)
{
    using namespace std::chrono;
    // 18262 days of 86400 seconds since 1970 make 1577836800.
    EXPECT_EQ(sys_seconds{sys_days{2020y / January / 1}}.time_since_epoch().count(), stampTime);
}

TEST(File, BoundedReadTakesOnlyARegularFileWithinTheBound)
{
    TempDir dir;
    std::string exact = dir / "libraryfolders & 100%.vdf";
    ASSERT_TRUE(writeWholeFile(exact, bytesOf("12345678")));
    // The bound is inclusive: eight bytes pass a bound of 8, while below the same file fails a
    // bound of 7.
    auto whole = readRegularFile(exact, 8);
    ASSERT_TRUE(whole) << whole.error().text;
    EXPECT_EQ(textOf(*whole), "12345678");
    std::string empty = dir / "empty";
    ASSERT_TRUE(writeWholeFile(empty, {}));
    ASSERT_TRUE(readRegularFile(empty, 8));
    // An empty file is a success with no bytes, not a failure.
    EXPECT_TRUE(readRegularFile(empty, 8)->empty());

    auto larger = readRegularFile(exact, 7);
    ASSERT_FALSE(larger);
    EXPECT_EQ(larger.error().text, "read " + exact + ": файл больше 7 байт");
    EXPECT_FALSE(readRegularFile(dir.path(), 8)) << "a folder";
    EXPECT_FALSE(readRegularFile(dir / "missing", 8));
}

#ifndef _WIN32
TEST(File, BoundedReadRefusesAPipeAndADeviceWithoutWaiting)
{
    TempDir dir;
    // A pipe with no writer would block an ordinary open for good; /dev/zero
    // reports size 0 and never ends. Either is refused at once, unread.
    std::string pipe = dir / "pipe.vdf";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    std::string zero = dir / "zero.vdf";
    // The link checks that the kind of the target decides, not that of the name leading to it.
    std::filesystem::create_symlink("/dev/zero", fsPath(zero));
    for (const std::string& path : {pipe, zero, std::string("/dev/zero")}) {
        // The bound is 1 MiB. The reported size 0 of /dev/zero lies within it, so the size alone
        // would not refuse the device.
        auto read = readRegularFile(path, 1 << 20);
        ASSERT_FALSE(read) << path;
        EXPECT_EQ(read.error().text, "open " + path + ": не обычный файл");
    }
}
#endif

TEST(File, ExecutablePathNamesThisProgram)
{
    auto path = executablePath();
    ASSERT_TRUE(path);
    EXPECT_TRUE(fileExists(*path));
    // The name of the test program itself; renaming that program means changing this too.
    EXPECT_NE(path->find("base_tests"), std::string::npos) << *path;
}
