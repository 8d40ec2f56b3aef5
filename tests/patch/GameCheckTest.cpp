// The game check against the restore it speaks for: where a write of the restore
// would be refused (the archive held, marked read-only, refused by the system),
// and where the set's record is damaged, the check says what the restore then
// does, with the restore's own reason; and it opens nothing for writing.
#include "TwoVariantGame.h"
#include "patch/GameCheck.h"
#include "patch/Install.h"
#include "patch/Manifest.h"
#include "patch/Uninstall.h"
#include "platform/DiskStops.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>
#endif

namespace {

constexpr const char* sound = TwoVariantGame::sound;
constexpr const char* ui = TwoVariantGame::ui;

Result<> install(const TwoVariantGame& game, Variant variant, bool backup)
{
    actorsOnly = variant == Variant::actors;
    return Install(game.store(), game.exe(), backup ? game.backup() : "", quietProgress);
}

Result<RestoreReport> restore(const TwoVariantGame& game)
{
    return Uninstall(game.store(), game.backup(), quietProgress);
}

// The file's read-only mark: on Windows the attribute, on POSIX the write bits.
void markReadOnly(const std::string& path, bool on)
{
    using std::filesystem::perms;
    std::filesystem::permissions(fsPath(path), perms::owner_write | perms::group_write | perms::others_write,
                                 on ? std::filesystem::perm_options::remove : std::filesystem::perm_options::add);
}

// Whether the mark refuses this process the writing: always on Windows; on POSIX
// not to the superuser.
bool markRefuses()
{
#ifdef _WIN32
    return true;
#else
    return ::geteuid() != 0;
#endif
}

#ifdef _WIN32
// Another program reading the file, as the running game reads its archives:
// open for reading, sharing reading only.
class GameHolds {
public:
    explicit GameHolds(const std::string& path)
        : handle_(CreateFileW(systemPath(path).w(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~GameHolds()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    bool holds() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};
#endif

// How the restore's error leads, where it fails.
enum class Lead { restoresAll, readOnly, held, other };

// Each thing in the way of one archive's write: the check names that archive
// with the restore's own reason, and the restore fails on it with the same
// reason, leading with what helps; once it is out of the way, the restore
// completes.
TEST(GameCheck, AsksTheRestoresOwnQuestionsOfEachWrite)
{
    struct Case {
        const char* what;
        const char* archive;
        // Puts the obstacle in place; what it returns lifts it.
        std::function<std::function<void()>(TwoVariantGame&)> obstruct;
        Lead lead;
    };
    auto seam = [](const char* archive, Cause cause) {
        return [archive, cause](TwoVariantGame& game) -> std::function<void()> {
            refuseWritingTo(game.path(archive), cause);
            return [] { refuseWritingTo(""); };
        };
    };
    auto mark = [](const char* archive) {
        return [archive](TwoVariantGame& game) -> std::function<void()> {
            markReadOnly(game.path(archive), true);
            return [&game, archive] { markReadOnly(game.path(archive), false); };
        };
    };
    // A whole-file archive is swapped in by a rename, which its mark refuses on
    // Windows only; a runs archive is opened for writing, which the mark refuses
    // to all but the superuser.
#ifdef _WIN32
    const Lead wholeMarked = Lead::readOnly;
#else
    const Lead wholeMarked = Lead::restoresAll;
#endif
    std::vector<Case> cases = {
        {"a runs archive held against writing", sound, seam(sound, Cause::held), Lead::held},
        {"a runs archive refused by the system", sound, seam(sound, Cause::refused), Lead::other},
        {"a runs archive refused by its mark", sound, seam(sound, Cause::readOnly), Lead::readOnly},
        {"a runs archive marked read-only", sound, mark(sound), markRefuses() ? Lead::readOnly : Lead::restoresAll},
        {"the whole-file archive marked read-only", ui, mark(ui), wholeMarked},
    };
#ifdef _WIN32
    auto hold = [](const char* archive) {
        return [archive](TwoVariantGame& game) -> std::function<void()> {
            auto holder = std::make_shared<GameHolds>(game.path(archive));
            EXPECT_TRUE(holder->holds());
            return [holder]() mutable { holder.reset(); };
        };
    };
    cases.push_back({"a runs archive that the game holds", sound, hold(sound), Lead::held});
    cases.push_back({"the whole-file archive that the game holds", ui, hold(ui), Lead::held});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TwoVariantGame game;
        game.writeOriginals();
        ASSERT_TRUE(install(game, Variant::full, true));
        std::function<void()> lift = c.obstruct(game);
        auto report = checkGame(game.store(), game.exe());
        auto restored = restore(game);
        lift();
        ASSERT_TRUE(report) << report.error().text;
        if (c.lead == Lead::restoresAll) {
            EXPECT_TRUE(report->shortfalls.empty()) << reportLines(*report).back();
            EXPECT_TRUE(restored) << restored.error().text;
            EXPECT_TRUE(game.allOriginal());
            continue;
        }
        ASSERT_EQ(report->shortfalls.size(), 1u) << reportLines(*report).back();
        const Shortfall& said = report->shortfalls[0];
        EXPECT_EQ(said.name, c.archive);
        EXPECT_FALSE(said.leftAsIs);
        EXPECT_EQ(reportLines(*report).back(), "резервная копия: не вернёт " + said.name + " (" + said.reason + ")");
        ASSERT_FALSE(restored);
        switch (c.lead) {
        case Lead::readOnly:
            EXPECT_EQ(said.reason, readOnlyFile(c.archive));
            EXPECT_EQ(restored.error().text, notRestoredReadOnly(c.archive));
            break;
        case Lead::held:
            EXPECT_EQ(restored.error().text, notRestoredHeld(c.archive) + " (" + said.reason + ")");
            break;
        default:
            EXPECT_EQ(restored.error().text, notRestored(c.archive) + " (" + said.reason + ")");
            break;
        }
        for (const FakeArchive& a : game.archives()) {
            if (a.name != c.archive) {
                EXPECT_EQ(game.onDisk(a.name), a.original) << a.name;
            }
        }
        ASSERT_TRUE(restore(game));
        EXPECT_TRUE(game.allOriginal());
    }
}

// A record that the restore refuses reads as damaged, with the restore's own
// reason, never as no set at all; the orig_ files are not touched, and with the
// record whole again the restore completes.
TEST(GameCheck, ADamagedRecordReadsAsDamaged)
{
    TwoVariantGame game;
    game.writeOriginals();
    ASSERT_TRUE(install(game, Variant::full, true));
    const std::string record = joinPath(game.backup(), "uninstall.json");
    const std::vector<std::byte> whole = *readWholeFile(record);
    struct Case {
        const char* what;
        std::vector<std::byte> text;
    } cases[] = {
        {"cut short", std::vector<std::byte>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2))},
        {"empty", {}},
        {"not a record", bytesOf(R"({"runs": 5})")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeWholeFile(record, c.text));
        auto restored = restore(game);
        ASSERT_FALSE(restored);
        auto report = checkGame(game.store(), game.exe());
        ASSERT_TRUE(report) << report.error().text;
        EXPECT_FALSE(report->setPresent);
        EXPECT_EQ(reportLines(*report).back(), "резервная копия повреждена: " + restored.error().text);
    }
    ASSERT_TRUE(removeFile(record));
    auto none = checkGame(game.store(), game.exe());
    ASSERT_TRUE(none);
    EXPECT_EQ(reportLines(*none).back(), "резервная копия: нет") << "no record at all is no set";

    ASSERT_TRUE(writeWholeFile(record, whole));
    ASSERT_TRUE(restore(game));
    EXPECT_TRUE(game.allOriginal());
}

#ifndef _WIN32
// What a watcher of the folders sees of the check: nothing opened for writing,
// nothing made, changed, moved or removed.
TEST(GameCheck, OpensNothingForWriting)
{
    for (bool marked : {false, true}) {
        SCOPED_TRACE(marked ? "the runs archive marked read-only" : "every archive writable");
        TwoVariantGame game;
        game.writeOriginals();
        ASSERT_TRUE(install(game, Variant::full, true));
        if (marked)
            markReadOnly(game.path(sound), true);
        int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watcher, 0);
        const std::uint32_t writes = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
            IN_MOVED_TO | IN_OPEN;
        ASSERT_GE(::inotify_add_watch(watcher, game.folder().c_str(), writes), 0);
        ASSERT_GE(::inotify_add_watch(watcher, game.backup().c_str(), writes), 0);
        auto report = checkGame(game.store(), game.exe());
        ASSERT_TRUE(report) << report.error().text;

        // Opens are fine (the check reads); anything else is a write. An open
        // for writing shows as IN_CLOSE_WRITE once it is closed.
        std::vector<std::string> seen;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            ssize_t n = ::read(watcher, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (char* at = buffer; at < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(at);
                if (event->mask & ~(IN_OPEN | IN_ISDIR))
                    seen.push_back(std::string(event->len ? event->name : "(folder)") + " mask " +
                                   std::to_string(event->mask));
                at += sizeof(inotify_event) + event->len;
            }
        }
        ::close(watcher);
        EXPECT_EQ(seen, std::vector<std::string>{});
        if (marked)
            markReadOnly(game.path(sound), false);
    }
}
#endif

// The marker archive gone from a game whose executable is still there: the set
// still lies in its game, so the restore brings back every other archive and
// names the missing one (the integrity check puts it back); the set stays, and
// the next restore completes. Without the executable either, the set is outside
// any game and nothing is touched.
TEST(GameCheck, RestoreWithTheMarkerGoneNamesItAndRestoresTheRest)
{
    TwoVariantGame game;
    game.writeOriginals();
    ASSERT_TRUE(install(game, Variant::full, true));
    const std::string marker(markerArchive);
    ASSERT_TRUE(removeFile(game.path(marker)));

    auto restored = restore(game);
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error().text, notRestored(marker) + " (не найден " + marker + ")");
    for (const FakeArchive& a : game.archives()) {
        if (a.name != marker) {
            EXPECT_EQ(game.onDisk(a.name), a.original) << a.name;
        }
    }
    EXPECT_TRUE(fileExists(joinPath(game.backup(), "uninstall.json")));

    ASSERT_TRUE(removeFile(game.exe()));
    const FolderImage before = imageOf(game);
    auto outside = restore(game);
    EXPECT_EQ(outside ? "OK" : outside.error().text, setOutsideGame(game.backup()));
    EXPECT_EQ(imageOf(game), before);

    // The integrity check puts the executable and the marker back.
    ASSERT_TRUE(writeWholeFile(game.exe(), bytesOf("MZ")));
    ASSERT_TRUE(writeWholeFile(game.path(marker), game.archive(marker).original));
    ASSERT_TRUE(restore(game));
    EXPECT_TRUE(game.allOriginal());
}

} // namespace
