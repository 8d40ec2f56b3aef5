// What an install and a restore do when memory runs out at a chosen moment. This
// program replaces the global operator new so that a test can make allocations
// fail: the next few on the calling thread (armed from a progress call, at a known
// step), or the first few of every helper thread. Each case must end in an
// ordinary error, with every thread joined and the backup set still true: a
// restore run afterwards brings every archive back.
#include "patch/Install.h"
#include "patch/Uninstall.h"

#include "FakeGame.h"
#include "base/HelperThread.h"
#include "patch/BackupSet.h"
#include "patch/DeflateAhead.h"
#include "patch/RunsGather.h"
#include "patch/Zlib.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

namespace {

enum class Failing { nothing, callingThread, helperThreads };

std::atomic<Failing> failing{Failing::nothing};
std::atomic<std::uint64_t> firstFailing{0}; // the first allocation that fails, counted from 1
std::atomic<std::uint64_t> failingCount{0};
std::atomic<std::uint64_t> failed{0};       // allocations failed since the last arming
std::thread::id callingThread;
thread_local std::uint64_t made = 0;        // allocations of this thread
thread_local std::uint64_t madeAtArming = 0;

bool shouldFail()
{
    std::uint64_t n = ++made;
    Failing mode = failing.load(std::memory_order_relaxed);
    if (mode == Failing::nothing)
        return false;
    bool calling = std::this_thread::get_id() == callingThread;
    if (mode == Failing::callingThread) {
        if (!calling)
            return false;
        n -= madeAtArming;
    } else if (calling) {
        return false;
    }
    std::uint64_t first = firstFailing.load(std::memory_order_relaxed);
    if (n < first || n >= first + failingCount.load(std::memory_order_relaxed))
        return false;
    ++failed;
    return true;
}

void* allocate(std::size_t size)
{
    if (shouldFail())
        throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// The next `count` allocations of this thread fail (from inside a progress call).
void failNextOnThisThread(std::uint64_t count)
{
    callingThread = std::this_thread::get_id();
    madeAtArming = made;
    firstFailing = 1;
    failingCount = count;
    failed = 0;
    failing = Failing::callingThread;
}

// Allocations first..first+count-1 of every thread other than this one fail.
void failOnHelperThreads(std::uint64_t first, std::uint64_t count)
{
    callingThread = std::this_thread::get_id();
    firstFailing = first;
    failingCount = count;
    failed = 0;
    failing = Failing::helperThreads;
}

void stopFailing()
{
    failing = Failing::nothing;
}

// What running out of memory reads as: the short text where even the long one
// could not be allocated.
bool saysOutOfMemory(const std::string& text)
{
    return text.find("недостаточно памяти") != std::string::npos || text.find("мало ОЗУ") != std::string::npos;
}

const char* const archiveNames[] = {FakeGame::marker, "DataPC_sound_eng.vpak", "DataPC_ui_sound_eng.vpak",
                                    "DataPC_voice_eng.vpak"};

// A game of three runs archives and one whole-file archive, large enough that
// restoring plans several entries at once, with its originals on disk.
Store shapeLargeGame(FakeGame& game)
{
    game.addRuns(FakeGame::marker, 200000, FakeGame::spacedRuns(300, 400));
    game.addRuns("DataPC_sound_eng.vpak", 900000, FakeGame::spacedRuns(1500, 500));
    game.addWhole("DataPC_ui_sound_eng.vpak", 3000);
    game.addRuns("DataPC_voice_eng.vpak", 600000, FakeGame::spacedRuns(900, 600));
    game.writeOriginals();
    return game.store();
}

// The set that the failed operation left must still restore every original.
void expectSetRestores(FakeGame& game, const Store& store)
{
    auto restored = Uninstall(store, game.backup(), quietProgress);
    ASSERT_TRUE(restored) << restored.error().text;
    for (const char* name : archiveNames)
        EXPECT_TRUE(game.onDisk(name) == game.archive(name).original) << name;
}

// That game installed with a backup set, ready for a restore to be tried on it.
struct InstalledGame {
    FakeGame game;
    Store store = shapeLargeGame(game);

    InstalledGame() { install(); }
    void expectSetRestores() { ::expectSetRestores(game, store); }

private:
    // A failed install is the test's fatal failure; what follows then fails too.
    void install() { ASSERT_TRUE(Install(store, game.exe(), game.backup(), quietProgress)); }
};

} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}

void* operator new[](std::size_t size)
{
    return allocate(size);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

// A helper thread that cannot start for want of memory: start() says so and runs
// nothing; startOrRunHere() runs the body on the calling thread, once.
TEST(AllocationFailure, HelperThreadThatCannotStart)
{
    std::thread::id ranOn;
    int runs = 0;
    auto body = [&] {
        ranOn = std::this_thread::get_id();
        ++runs;
    };
    HelperThread helper;
    failNextOnThisThread(1);
    Result<> started = helper.start(body);
    stopFailing();
    ASSERT_FALSE(started);
    EXPECT_TRUE(saysOutOfMemory(started.error().text)) << started.error().text;
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(helper.started());

    failNextOnThisThread(1);
    helper.startOrRunHere(body);
    stopFailing();
    EXPECT_EQ(failed.load(), 1u);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_FALSE(helper.started());
}

// The restore's writer runs out of memory while the planning threads still hold
// plans: what it throws must not destroy a thread that still runs.
TEST(AllocationFailure, RestoreWriterRunsOutWhilePlansAreMade)
{
    for (std::uint64_t count : {1, 2, 5}) {
        SCOPED_TRACE("failing allocations: " + std::to_string(count));
        InstalledGame installed;
        auto& [game, store] = installed;

        int runsEntries = 0;
        auto restored = Uninstall(store, game.backup(), [&](std::string_view message, int) {
            // The second runs entry is about to be written; others are being planned.
            if (message.starts_with("Восстановление: DataPC_") && message.find("ui_") == std::string_view::npos &&
                ++runsEntries == 2)
                failNextOnThisThread(count);
        });
        stopFailing();
        ASSERT_FALSE(restored);
        EXPECT_TRUE(saysOutOfMemory(restored.error().text)) << restored.error().text;
        EXPECT_GE(failed.load(), 1u);
        installed.expectSetRestores();
    }
}

// The planning thread cannot even set out: its first allocations fail.
TEST(AllocationFailure, RestorePlanningThreadRunsOutAtOnce)
{
    for (std::uint64_t first : {1, 2, 3, 10, 50}) {
        SCOPED_TRACE("first failing allocation of each helper thread: " + std::to_string(first));
        InstalledGame installed;
        auto& [game, store] = installed;

        failOnHelperThreads(first, 1);
        auto restored = Uninstall(store, game.backup(), quietProgress);
        stopFailing();
        if (!restored) {
            EXPECT_TRUE(saysOutOfMemory(restored.error().text)) << restored.error().text;
        }
        installed.expectSetRestores();
    }
}

// The install runs out of memory as it turns to the next archive while the one
// before is still being flushed behind: unwinding past the flush must not throw
// again from a destructor.
TEST(AllocationFailure, InstallRunsOutWhileAnArchiveIsFlushedBehind)
{
    for (std::uint64_t count : {1, 2, 3}) {
        SCOPED_TRACE("failing allocations: " + std::to_string(count));
        FakeGame game;
        Store store = shapeLargeGame(game);

        auto installed = Install(store, game.exe(), game.backup(), [&](std::string_view message, int) {
            if (message == "Русификация: DataPC_sound_eng.vpak")
                failNextOnThisThread(count);
        });
        stopFailing();
        ASSERT_FALSE(installed);
        EXPECT_TRUE(saysOutOfMemory(installed.error().text)) << installed.error().text;
        EXPECT_GE(failed.load(), 1u);
        expectSetRestores(game, store);
    }
}

// A compressing thread of the backup's stream runs out while the pass hands it
// blocks: that archive gets no stream (its backup then compresses on the spot),
// never one with a block missing; where nothing failed the stream is whole.
TEST(AllocationFailure, CompressingAheadRunsOut)
{
    std::vector<std::byte> archive(300000);
    for (std::size_t i = 0; i < archive.size(); ++i)
        archive[i] = std::byte(static_cast<unsigned char>((i * 2654435761u) >> 13));
    const std::vector<run> runs = {{100, 50000}, {60000, 70000}};
    std::vector<std::byte> content;
    for (const run& r : runs)
        content.insert(content.end(), archive.begin() + r.Off, archive.begin() + r.Off + r.Len);
    for (std::uint64_t first : {1, 2, 3, 4, 1000}) {
        SCOPED_TRACE("first failing allocation of the compressing thread: " + std::to_string(first));
        RunsGather gather(runs);
        DeflateAhead ahead(1, 1, 65536);
        failOnHelperThreads(first, 1);
        ASSERT_TRUE(ahead.start());
        ASSERT_TRUE(ahead.attach(0, gather));
        for (std::size_t at = 0; at < archive.size(); at += 8192)
            gather.take(std::span(archive).subspan(at, std::min<std::size_t>(8192, archive.size() - at)), at);
        ahead.passEnded();
        stopFailing();
        auto stream = ahead.take(0);
        ASSERT_TRUE(stream);
        if (failed > 0) {
            EXPECT_FALSE(*stream);
            continue;
        }
        ASSERT_TRUE(*stream);
        std::vector<std::byte> joined;
        for (const RawBytes& piece : (*stream)->pieces)
            joined.insert(joined.end(), piece.begin(), piece.end());
        auto decoded = inflateZlib(joined);
        ASSERT_TRUE(decoded);
        EXPECT_TRUE(std::ranges::equal(*decoded, content));
    }
}

// Every third allocation of the restore's calling thread in turn, and each one of
// every helper thread at once: whatever fails, the result is a plain error or
// success, and the set still restores.
TEST(AllocationFailure, AnyOneAllocationOfARestore)
{
    InstalledGame installed;
    auto& [game, store] = installed;
    const std::string patched = game.dir / "patched";
    std::filesystem::create_directories(fsPath(patched));
    for (const char* name : archiveNames)
        std::filesystem::copy_file(fsPath(game.path(name)), fsPath(joinPath(patched, name)));
    auto repatch = [&] {
        for (const char* name : archiveNames)
            std::filesystem::copy_file(fsPath(joinPath(patched, name)), fsPath(game.path(name)),
                                       std::filesystem::copy_options::overwrite_existing);
    };

    for (Failing where : {Failing::callingThread, Failing::helperThreads}) {
        for (std::uint64_t k = 1;; k += where == Failing::callingThread ? 3 : 1) {
            SCOPED_TRACE((where == Failing::callingThread ? "calling thread, allocation " : "helpers, allocation ") +
                         std::to_string(k));
            repatch();
            auto restored = Uninstall(store, game.backup(), [&, armed = false](std::string_view, int) mutable {
                if (armed)
                    return;
                armed = true;
                if (where == Failing::callingThread) {
                    failNextOnThisThread(1);
                    firstFailing = k;
                } else {
                    failOnHelperThreads(k, 1);
                }
            });
            stopFailing();
            // The reason may name the archive whose check ran out of memory rather
            // than the memory itself; what matters is a plain error and a set that
            // still restores.
            if (!restored) {
                EXPECT_FALSE(restored.error().text.empty());
            }
            installed.expectSetRestores();
            if (failed == 0 || k > 4000)
                break; // past the last allocation
        }
    }
}
