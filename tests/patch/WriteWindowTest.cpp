// The system is kept awake from an operation's first write to its last flush,
// and the request is cleared on every way out, through the procedure table's
// stand-in for SetThreadExecutionState (Windows).
#include "patch/Install.h"
#include "patch/Replace.h"
#include "patch/Uninstall.h"

#include "FakeGame.h"
#include "platform/win32/AwakeRecorder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using Calls = std::vector<std::string>;
// One request and one clear, in this order. The record is compared whole, so a second request or a
// missing clear fails too.
const Calls heldAndCleared = {"awake", "cleared"};

TEST(WriteWindow, AnInstallIsKeptAwakeWhileItWritesAndClearsOnEveryWayOut)
{
    // Serves all three installs below. take() hands over what was recorded since the last take, so
    // each block starts with an empty record.
    AwakeRecorder recorder;
    {
        FakeGame game;
        shapeGameWith(game, "voice.vpak", 20);
        game.writeOriginals();
        Store store = game.store();
        // Without ui.vpak in the game folder the install fails before its first write, so even a
        // request followed by a clear would be wrong here.
        std::filesystem::remove(fsPath(game.path("ui.vpak")));
        ASSERT_FALSE(Install(store, game.exe(), game.backup(), quietProgress));
        EXPECT_EQ(recorder.take(), Calls{}) << "refused before any write: nothing asked";
    }
    {
        FakeGame game;
        shapeGameWith(game, "voice.vpak", 20);
        game.writeOriginals();
        // The broken payload belongs to ui.vpak, and the marker archive is written before it, so
        // the install fails with one archive done and the request held.
        game.archive("ui.vpak").storedPayload = bytesOf("HEADER..not a zlib stream");
        Store store = game.store();
        ASSERT_FALSE(Install(store, game.exe(), game.backup(), quietProgress));
        EXPECT_EQ(game.onDisk(FakeGame::marker), game.archive(FakeGame::marker).voiced) << "writes had started";
        EXPECT_EQ(recorder.take(), heldAndCleared) << "a failure part-way clears the request";
    }
    FakeGame game;
    shapeGameWith(game, "voice.vpak", 20);
    game.writeOriginals();
    Store store = game.store();
    Calls duringLastWrites;
    // The callback runs before Install returns. Taking the record inside it splits the sequence in
    // two: the request up to that point, the clear afterwards.
    ASSERT_TRUE(Install(store, game.exe(), game.backup(), quietProgress,
                        [&](LastWritesAfter) { duringLastWrites = recorder.take(); }));
    EXPECT_EQ(duringLastWrites, Calls{"awake"}) << "held over the caller's last writes";
    EXPECT_EQ(recorder.take(), Calls{"cleared"});
}

TEST(WriteWindow, ARestoreIsKeptAwakeWhileItWritesAndClearsOnEveryWayOut)
{
    FakeGame game;
    shapeGameWith(game, "voice.vpak", 20);
    game.writeOriginals();
    Store store = game.store();
    ASSERT_TRUE(Install(store, game.exe(), game.backup(), quietProgress));
    // Made only after the install, whose own request and clear would otherwise stand at the head
    // of the record.
    AwakeRecorder recorder;

    ASSERT_FALSE(Uninstall(store, joinPath(game.folder(), "no set here"), quietProgress));
    EXPECT_EQ(recorder.take(), Calls{}) << "refused before any write: nothing asked";

    // With its saved original gone, ui.vpak cannot be restored. The restore fails, yet voice.vpak
    // is back to its original, so there were writes to hold the system awake for.
    std::filesystem::remove(fsPath(game.origPath("ui.vpak")));
    ASSERT_FALSE(Uninstall(store, game.backup(), quietProgress));
    EXPECT_EQ(game.onDisk("voice.vpak"), game.archive("voice.vpak").original) << "the others were written";
    EXPECT_EQ(recorder.take(), heldAndCleared) << "a restore that fails clears the request";

    game.writeVoiced("ui.vpak");
    ASSERT_TRUE(writeWholeFile(game.path("ui.vpak"), game.archive("ui.vpak").original));
    Calls duringLastWrites;
    ASSERT_TRUE(Uninstall(store, game.backup(), quietProgress,
                          [&](const RestoreReport&) { duringLastWrites = recorder.take(); }));
    EXPECT_EQ(duringLastWrites, Calls{"awake"}) << "held over the set's removal";
    EXPECT_EQ(recorder.take(), Calls{"cleared"});
}

// A replace writes from its restore to its install's last write: one request
// spans both, through the install's verification between them.
TEST(WriteWindow, AReplaceIsKeptAwakeFromItsRestoreToItsInstallsLastWrite)
{
    FakeGame a;
    shapeGameWith(a, "voice.vpak", 20);
    a.writeOriginals();
    ASSERT_TRUE(Install(a.store(), a.exe(), a.backup(), quietProgress));
    FakeGame b;
    shapeGameWith(b, "voice.vpak", 20);
    for (const char* name : {FakeGame::marker, "ui.vpak", "voice.vpak"})
        b.revoice(name);
    // From here b works in the folder where a's set is installed, so its install has something to
    // restore first.
    b.relocate(a.dir.path());
    AwakeRecorder recorder;
    Calls duringLastWrites;
    // Had the restore and the install each asked for themselves, the record inside the callback
    // would read awake, cleared, awake.
    ASSERT_TRUE(InstallReplacing(b.store(), b.exe(), b.backup(), quietProgress,
                                 LastWrites{[&](LastWritesAfter) { duringLastWrites = recorder.take(); }}));
    EXPECT_EQ(duringLastWrites, Calls{"awake"}) << "asked once, before the restore's first write";
    EXPECT_EQ(recorder.take(), Calls{"cleared"});
    EXPECT_EQ(b.onDisk("voice.vpak"), b.archive("voice.vpak").voiced);
}

} // namespace
