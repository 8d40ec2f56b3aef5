// The states a power cut can leave, judged. An operation as the player starts it
// runs once on a small game while the file layer records every change it makes
// with its data (platform/DiskRecord.h); then every state that a cut after any
// number of those changes can leave is rebuilt (patch/PowerCut.h) and judged.
//
// The model of the storage, as the program's durability contract assumes it
// (platform/File.h):
//   - a file's data is on stable storage up to its last flush;
//   - a name (a file created, renamed or removed, a folder made or removed) is on
//     stable storage once its folder has been synced;
//   - anything else may be lost or torn.
// The states after each change: every change not on stable storage lost, or all
// kept; each of them lost alone; the last write torn at each 4 KiB page; every
// name kept while the data not on stable storage is lost (all files, or one).
//
// Each state must keep three promises:
//   - no original is lost: every archive is original, or the backup set on disk
//     brings it back (worked out from the formats, not by the engine's rules);
//   - no "OK" before its result is durable: the states after the operation's last
//     change hold everything its success promises;
//   - the program's own retry ends honestly: the same operation started from the
//     state either succeeds and then keeps its promise (an install's set then
//     restores the game), or fails and loses no original.
// The operations: an install with backup (and its uninstaller copy), a restore
// (and the removal of its set), the replace of one variant by the other in one
// run, and an install over the installed game whose copy is missing or torn. Another operation is judged by adding a row to
// operations(): how the game is made ready, how the operation runs, and what its
// success promises.
#include "patch/TwoVariantGame.h"
#include "patch/PowerCut.h"
#include "platform/DiskStops.h"
#include "steps/Operations.h"
#include "steps/SelfRemoval.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace {

// The running program's file, as the uninstaller copy is made of it: small, but
// longer than two pages so that a torn copy shows.
class Self {
public:
    Self()
    {
        EXPECT_TRUE(writeWholeFile(path(), bytes_));
        pretendExecutablePath(path());
    }
    ~Self() { pretendExecutablePath(std::nullopt); }
    std::string path() const { return dir_ / "rusifikator.exe"; }
    const std::vector<std::byte>& bytes() const { return bytes_; }

private:
    TempDir dir_{"rus crash self"};
    std::vector<std::byte> bytes_ = noise(10000, 31);
};

using Promise = std::function<std::optional<std::string>(const TwoVariantGame&, const Outcome&)>;

struct Operation {
    const char* name;
    std::function<void(TwoVariantGame&)> prepare; // from the original game on disk
    std::function<Result<Outcome>(TwoVariantGame&)> run;
    Promise promised; // what its success promises, judged on disk
};

Result<Outcome> installWithBackup(TwoVariantGame& game)
{
    actorsOnly = false;
    return installGame(game.store(), game.exe(), game.backup(), quietProgress);
}

Result<Outcome> restoreFromSet(TwoVariantGame& game)
{
    return restoreGame(game.store(), game.backup(), quietProgress);
}

std::optional<std::string> installed(const TwoVariantGame& game, const Self& self)
{
    if (!game.allVoiced(Variant::full))
        return "an archive does not hold the voice-over";
    for (const FakeArchive& a : game.archives()) {
        if (!game.setRestores(a))
            return "the set does not bring back " + a.name;
    }
    auto copy = readWholeFile(game.path(uninstallerName));
    if (!copy || *copy != self.bytes())
        return std::string("the uninstaller copy is missing or not whole");
    return std::nullopt;
}

std::optional<std::string> restored(const TwoVariantGame& game, const Outcome& outcome)
{
    if (!game.allOriginal())
        return "an archive is not original";
    if (fileExists(joinPath(game.backup(), "uninstall.json")))
        return std::string("the set's record is still there");
    if (outcome.notes.empty() && fileExists(game.backup()))
        return std::string("the backup folder is still there");
    return std::nullopt;
}

std::vector<Operation> operations(const Self& self)
{
    Promise install = [&self](const TwoVariantGame& game, const Outcome&) { return installed(game, self); };
    auto installedWithCopy = [](std::function<void(const std::string& copy)> spoil) {
        return [spoil](TwoVariantGame& game) {
            ASSERT_TRUE(installWithBackup(game));
            spoil(game.path(uninstallerName));
        };
    };
    return {
        {"install with backup", [](TwoVariantGame&) {}, installWithBackup, install},
        {"restore", installedWithCopy([](const std::string&) {}), restoreFromSet, restored},
        {"replace of the actors' variant by the full one",
         [](TwoVariantGame& game) {
             actorsOnly = true;
             ASSERT_TRUE(installGame(game.store(), game.exe(), game.backup(), quietProgress));
         },
         [](TwoVariantGame& game) {
             actorsOnly = false;
             return replaceGame(game.store(), game.exe(), game.backup(), quietProgress);
         },
         install},
        {"install over the installed game, its uninstaller copy missing",
         installedWithCopy([](const std::string& copy) { ASSERT_TRUE(removeFile(copy)); }), installWithBackup,
         install},
        {"install over the installed game, its uninstaller copy torn",
         installedWithCopy([](const std::string& copy) {
             const std::vector<std::byte> whole = *readWholeFile(copy);
             ASSERT_TRUE(writeWholeFile(copy, std::span(whole).first(4096)));
         }),
         installWithBackup, install},
    };
}

// The faults found, each class counted by state.
struct Faults {
    std::size_t states = 0;
    std::size_t lostOriginal = 0;
    std::size_t earlyOk = 0;
    std::size_t dishonestRetry = 0;
    std::vector<std::string> examples;

    void add(std::size_t& count, const CutState& state, const PowerCuts& cuts, const std::string& what)
    {
        ++count;
        if (examples.size() < 8)
            examples.push_back("after " + std::to_string(state.at) + " of " + std::to_string(cuts.changes()) +
                               " changes" + (state.at ? " (last: " + cuts.describe(state.at - 1) + ")" : "") +
                               ", " + state.what + ": " + what);
    }
};

std::optional<std::string> lostOriginal(const TwoVariantGame& game)
{
    for (const FakeArchive& a : game.archives()) {
        if (!game.originalOnDisk(a))
            return "the original of " + a.name + " is lost";
    }
    return std::nullopt;
}

// The operation started again from the state: honest, or what it got wrong.
std::optional<std::string> retried(TwoVariantGame& game, const Operation& op)
{
    auto again = op.run(game);
    if (!again) {
        if (auto lost = lostOriginal(game))
            return "the retry failed (" + again.error().text + ") and " + *lost;
        // An install that finds nothing to do says the whole install is in place.
        if (again.error().text == alreadyInstalledText) {
            if (auto broken = op.promised(game, Outcome{}))
                return "the retry said the voice-over is installed already, but " + *broken;
        }
        return std::nullopt;
    }
    if (auto broken = op.promised(game, *again))
        return "the retry said OK, but " + *broken;
    if (fileExists(joinPath(game.backup(), "uninstall.json"))) {
        auto back = restoreFromSet(game);
        if (!back || !game.allOriginal())
            return "after the retry the restore " + (back ? std::string("left an archive not original")
                                                          : "failed: " + back.error().text);
    }
    return std::nullopt;
}

Faults judge(TwoVariantGame& game, const Operation& op)
{
    game.writeOriginals();
    op.prepare(game);
    const FolderImage before = slashedImageOf(game.folder());
    recordDiskChanges(true);
    auto done = op.run(game);
    recordDiskChanges(false);
    Faults faults;
    EXPECT_TRUE(done) << op.name << ": " << done.error().text;
    if (!done)
        return faults;
    const PowerCuts cuts(game.folder(), before, recordedDiskChanges());
    for (std::size_t at = 0; at <= cuts.changes(); ++at) {
        for (const CutState& state : cuts.statesAt(at)) {
            ++faults.states;
            putBack(game.folder(), state.image);
            if (auto lost = lostOriginal(game))
                faults.add(faults.lostOriginal, state, cuts, *lost);
            if (at == cuts.changes()) {
                if (auto broken = op.promised(game, *done))
                    faults.add(faults.earlyOk, state, cuts, "OK was said, but " + *broken);
            }
            if (auto dishonest = retried(game, op))
                faults.add(faults.dishonestRetry, state, cuts, *dishonest);
        }
    }
    std::printf("%s: %zu changes, %zu states; originals lost in %zu, OK before its result was durable in %zu, "
                "dishonest retries in %zu\n",
                op.name, cuts.changes(), faults.states, faults.lostOriginal, faults.earlyOk, faults.dishonestRetry);
    return faults;
}

} // namespace

TEST(PowerCut, NoOriginalAndNoOkIsLost)
{
    const Self self;
    for (const Operation& op : operations(self)) {
        SCOPED_TRACE(op.name);
        TwoVariantGame game;
        Faults faults = judge(game, op);
        EXPECT_GT(faults.states, 0u);
        std::string examples;
        for (const std::string& e : faults.examples)
            examples += "  " + e + "\n";
        EXPECT_EQ(faults.lostOriginal + faults.earlyOk + faults.dishonestRetry, 0u) << examples;
    }
}
