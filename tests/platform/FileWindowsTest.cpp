// The Windows side of the file layer: the short waits for scanners, the causes
// of the system's errors and paths beyond the classic limit.
#include "platform/File.h"

#include "TestFiles.h"
#include "base/StampTime.h"
#include "platform/Path.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// Holds a file open sharing nothing, as a virus scanner may for a moment, from
// construction until `ms` milliseconds have passed or release() is called.
class Hold {
public:
    explicit Hold(const std::string& path, int ms = -1)
    {
        U16 name = systemPath(path);
        // Share mode 0 makes every other open for reading, writing or deleting fail with a sharing
        // violation until this handle is closed.
        HANDLE h = CreateFileW(name.w(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        // No thread is started then, so holding() stays false and the tests stop at their check of
        // it.
        if (h == INVALID_HANDLE_VALUE)
            return;
        file_ = File(h, path);
        // The thread owns the closing: it sleeps until the time is up or stop_ is set. The
        // predicate guards against spurious wakeups and against a release() that came before the
        // wait began.
        thread_ = std::thread([this, ms] {
            std::unique_lock lock(mutex_);
            if (ms < 0)
                wake_.wait(lock, [&] { return stop_; });
            else
                wake_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stop_; });
            (void)file_.close();
            // Set after the close, so a caller who sees true knows that the handle is gone.
            released_ = true;
        });
    }
    // Joining here is required: destroying a std::thread that is still joinable ends the program.
    ~Hold() { release(); }
    bool holding() const { return thread_.joinable() && !released_; }
    bool released() const { return released_; }
    // May be called more than once, as by a test and then the destructor: after the first join the
    // thread is no longer joinable. The lock is dropped before the join, because the thread needs
    // the mutex to wake up.
    void release()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

private:
    File file_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::atomic<bool> released_ = false;
    std::thread thread_;
};

// Drops the opened file and keeps only success or the error, so the calls that return a File fit
// the same table as the others.
Result<> opened(Result<File> file)
{
    if (!file)
        return std::unexpected(std::move(file).error());
    return {};
}

struct Operation {
    const char* name;
    std::function<Result<>(const std::string& path)> run; // on the held file
};

// Every call that waits for a scanner, each on the file that is held.
const Operation operations[] = {
    {"openRead", [](const std::string& p) { return opened(File::openRead(p)); }},
    {"openRegular", [](const std::string& p) { return opened(File::openRegular(p)); }},
    {"openReadWrite", [](const std::string& p) { return opened(File::openReadWrite(p)); }},
    {"create", [](const std::string& p) { return opened(File::create(p)); }},
    {"replaceFile onto it",
     [](const std::string& p) -> Result<> {
         // The temporary file is not held, so only the rename onto the held path can meet the
         // hold.
         TRY(writeWholeFile(p + ".tmp", bytesOf("new")));
         return replaceFile(p + ".tmp", p);
     }},
    {"replaceWholeFile", [](const std::string& p) { return replaceWholeFile(p, bytesOf("new")); }},
    {"removeFile", [](const std::string& p) { return removeFile(p); }},
    // The questions asked without a write wait as the writes do.
    {"writableNow", [](const std::string& p) { return writableNow(p); }},
    {"replaceableNow", [](const std::string& p) { return replaceableNow(p); }},
};

} // namespace

TEST(FileWindows, AShortHoldIsWaitedFor)
{
    TempDir dir;
    for (const Operation& op : operations) {
        std::string path = dir / "DataPC_boot_sound_eng.vpak";
        // Written anew for each operation, since the one before may have replaced or removed it.
        ASSERT_TRUE(writeWholeFile(path, bytesOf("old")));
        // The hold ends by itself after 300 ms, so the operation succeeds only if its waits
        // together last longer than that.
        Hold hold(path, 300);
        ASSERT_TRUE(hold.holding()) << op.name;
        auto done = op.run(path);
        EXPECT_TRUE(done) << op.name << ": " << done.error().text;
        EXPECT_TRUE(hold.released()) << op.name << " succeeded while the file was held";
    }
}

TEST(FileWindows, AHoldLongerThanTheWaitsFailsAsHeld)
{
    TempDir dir;
    for (const Operation& op : operations) {
        std::string path = dir / "DataPC_boot_sound_eng.vpak";
        ASSERT_TRUE(writeWholeFile(path, bytesOf("old")));
        // Without a time the hold lasts until release(), so the operation has to give up on its
        // own. Running it again afterwards shows that the hold was the only obstacle.
        Hold hold(path);
        ASSERT_TRUE(hold.holding()) << op.name;
        auto done = op.run(path);
        ASSERT_FALSE(done) << op.name;
        EXPECT_EQ(done.error().cause, Cause::held) << op.name << ": " << done.error().text;
        hold.release();
        EXPECT_TRUE(op.run(path)) << op.name << " once the file is free";
        (void)removeFile(path + ".tmp");
    }
}

TEST(FileWindows, CausesOfTheSystemsErrors)
{
    TempDir dir;
    ASSERT_TRUE(createDirectories(dir / "folder"));
    struct Case {
        std::string what;
        Result<File> opened;
        Cause cause;
    };
    // The calls run while this table is built, so the folder must exist by now. The third case
    // needs a machine without a drive Q.
    Case cases[] = {
        {"no file", File::openRead(dir / "нет.vpak"), Cause::missing},
        {"no folder", File::openReadWrite(dir / "нет/a.vpak"), Cause::missing},
        {"no drive", File::openRead("Q:\\нет\\a.vpak"), Cause::missing},
        {"a name no file can have", File::openRead(dir / "a<b>.vpak"), Cause::missing},
        // Access denied, but no permission would help: not a protected place.
        {"a folder as a file", File::openReadWrite(dir / "folder"), Cause::other},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.opened) << c.what;
        EXPECT_EQ(c.opened.error().cause, c.cause) << c.what << ": " << c.opened.error().text;
    }
}

TEST(FileWindows, PathsBeyondTheClassicLimitWork)
{
    TempDir dir;
    std::string top = dir / "глубоко";
    std::string deep = top;
    // Each level adds 54 UTF-16 units: the backslash, 45 letters, seven for the word with its
    // spaces and one digit. Six levels make 324, past the classic limit of 260, while each single
    // name stays well below 255.
    for (int i = 0; i < 6; ++i)
        deep += "\\" + std::string(45, 'd') + " папка " + std::to_string(i);
    std::string file = deep + "\\DataPC_boot_sound_eng.vpak";
    // Counted in UTF-16 units as Windows counts; in UTF-8 the Cyrillic letters take two bytes each
    // and would make the path look longer than it is.
    ASSERT_GT(utf16FromUtf8(file).size(), 300u);

    ASSERT_TRUE(createDirectories(deep));
    ASSERT_TRUE(writeWholeFile(file, bytesOf("original")));
    EXPECT_EQ(fileSize(file), 8);
    EXPECT_EQ(entryKind(file), EntryKind::regular);
    // Forward slashes, "." and ".." as a player's or a program's path may have them.
    std::string spelled = deep + "/../" + baseName(deep) + "/./DataPC_boot_sound_eng.vpak";
    // Windows does not resolve such parts in paths with the extended-length prefix, so a path
    // given that prefix must be normalized first.
    auto back = readRegularFile(spelled);
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(textOf(*back), "original");
    ASSERT_TRUE(replaceWholeFile(file, bytesOf("patched")));
    auto patched = File::openReadWrite(file);
    ASSERT_TRUE(patched) << patched.error().text;
    (void)patched->close();
    EXPECT_TRUE(setFileTimes(file, stampTime));
    EXPECT_TRUE(freeDiskBytes(deep));
    EXPECT_EQ(textOf(*readWholeFile(file)), "patched");

    // A relative path whose whole is long.
    wchar_t saved[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, saved), 0u);
    // Must spell the loop's first folder exactly. Only this one is entered, because the current
    // folder is itself bound by the classic limit.
    std::string shallow = top + "\\" + std::string(45, 'd') + " папка 0";
    ASSERT_TRUE(SetCurrentDirectoryW(systemPath(shallow).w()));
    // The extra 1 drops the backslash, which would make the path start at the drive's root. What
    // is left is five levels and the file name, 296 units, too long even before the current folder
    // is added.
    std::string relative = file.substr(shallow.size() + 1);
    auto relativeBack = readWholeFile(relative);
    // The current folder belongs to the whole process, so it is put back before a check that may
    // leave the test. Windows would also refuse to remove the tree while the process stands in it.
    SetCurrentDirectoryW(saved);
    ASSERT_TRUE(relativeBack) << relativeBack.error().text;
    EXPECT_EQ(textOf(*relativeBack), "patched");

    ASSERT_TRUE(removeTree(top));
    EXPECT_FALSE(fileExists(top));
}
