// Seeded random sequences of installs and restores, stopped at any disk change or
// not, mixed with what happens to a game folder from outside (the game's file
// integrity check, another mod, a running game holding an archive, another
// program holding a file of the backup set, a second copy of the program working
// on the game, a full disk), as storage engines test themselves. After every step the backup set's
// invariants must hold:
//   I1 once an archive's original is on disk (the archive itself, or the backup
//      set brings it back), no run of the program loses it; the one exception is
//      an install without backup over an archive that no set names (the player's
//      choice);
//   I2 "установлено" means every archive holds the chosen variant;
//   I3 a restore that reports success leaves every archive original (as far as
//      the manifest can tell: a whole-file archive without "sha_orig" counts as
//      original with any content but a variant's);
//   I4 from any state in which every original is on disk, an unstopped install
//      with backup and then a restore end with every archive original;
//   I5 a refusal in the verification pass changes no byte;
//   I6 while another copy holds the game, a run is refused and changes no byte;
//   I7 the game check changes no byte, and what it says the set brings back is
//      what an undisturbed restore then does: "OK" exactly when it names no
//      archive, otherwise a failure naming exactly its archives.
// A failing sequence prints itself with its seed and number. RUS_MODEL_SEED and
// RUS_MODEL_SEQUENCES pick other sequences (scripts/model runs many thousands).
#include "TwoVariantGame.h"
#include "base/Text.h"
#include "patch/GameCheck.h"
#include "patch/Install.h"
#include "patch/Manifest.h"
#include "patch/Uninstall.h"
#include "platform/DiskStops.h"
#include "platform/GameLock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

namespace {

void quiet(std::string_view, int) {}

enum class Kind { install, restore, integrityCheck, modInside, modOutside };

struct Op {
    Kind kind = Kind::install;
    Variant variant = Variant::full;
    bool backup = false;
    std::int64_t stopAfter = -1; // disk changes admitted before the stop; -1: runs to the end
    std::string locked;          // an archive held against writing during the step
    std::string heldSetFile;     // a file of the backup set held against reading during the step
    bool anotherCopy = false;    // a second copy of the program holds the game during the step
    bool diskFull = false;
    std::vector<std::string> archives; // the integrity check's or the mod's archives
    std::size_t at = 0;                // where a mod changes a byte
};

std::string describe(const Op& op)
{
    std::ostringstream out;
    switch (op.kind) {
    case Kind::install:
        out << "install " << variantName(op.variant) << (op.backup ? " with backup" : " without backup");
        break;
    case Kind::restore:
        out << "restore and remove the set";
        break;
    case Kind::integrityCheck:
        out << "file integrity check puts back";
        break;
    case Kind::modInside:
        out << "another mod changes inside the runs of";
        break;
    case Kind::modOutside:
        out << "another mod changes outside the runs of";
        break;
    }
    for (const std::string& a : op.archives)
        out << " " << a;
    if (op.kind == Kind::modInside || op.kind == Kind::modOutside)
        out << " at " << op.at;
    if (op.stopAfter >= 0)
        out << ", stopped after " << op.stopAfter << " disk changes";
    if (!op.locked.empty())
        out << ", " << op.locked << " held by the game";
    if (!op.heldSetFile.empty())
        out << ", " << op.heldSetFile << " held by another program";
    if (op.anotherCopy)
        out << ", another copy working on the game";
    if (op.diskFull)
        out << ", disk full";
    return out.str();
}

class Generator {
public:
    Generator(std::uint64_t seed, const TwoVariantGame& game)
        : random_(seed)
        , game_(game)
    {
    }

    std::vector<Op> sequence()
    {
        std::vector<Op> ops(pick(3, 8));
        for (Op& op : ops)
            op = next();
        return ops;
    }

private:
    std::size_t pick(std::size_t lo, std::size_t hi) { return std::uniform_int_distribution<std::size_t>(lo, hi)(random_); }
    bool chance(int percent) { return pick(0, 99) < static_cast<std::size_t>(percent); }
    const VariantArchive& anyArchive() { return game_.archives()[pick(0, game_.archives().size() - 1)]; }

    Op next()
    {
        Op op;
        std::size_t roll = pick(0, 99);
        op.kind = roll < 45 ? Kind::install : roll < 70 ? Kind::restore : roll < 82 ? Kind::integrityCheck
                : roll < 92                                                    ? Kind::modInside
                                                                               : Kind::modOutside;
        if (op.kind == Kind::install || op.kind == Kind::restore) {
            op.variant = chance(50) ? Variant::full : Variant::actors;
            op.backup = chance(60);
            if (chance(50))
                op.stopAfter = static_cast<std::int64_t>(pick(0, 60));
            if (chance(10))
                op.locked = anyArchive().name;
            if (chance(10))
                op.heldSetFile = chance(25) ? std::string("uninstall.json") : "orig_" + anyArchive().name + ".bin";
            op.anotherCopy = chance(4);
            op.diskFull = op.kind == Kind::install && chance(5);
            return op;
        }
        if (op.kind == Kind::integrityCheck) {
            for (const VariantArchive& a : game_.archives()) {
                if (chance(70))
                    op.archives.push_back(a.name);
            }
            return op;
        }
        // Another mod changes only archives whose original the manifest knows: a
        // whole-file archive without "sha_orig" takes any content but a variant's for
        // its original, so a mod's content saved there is kept as the original by
        // rule, and no check could tell the two apart.
        const VariantArchive* a = &anyArchive();
        while (a->whole)
            a = &anyArchive();
        op.archives = {a->name};
        op.at = whereToChange(*a, op.kind == Kind::modInside);
        return op;
    }

    // A byte inside one of the full variant's runs, or outside all of them.
    std::size_t whereToChange(const VariantArchive& a, bool inside)
    {
        for (;;) {
            std::size_t at = pick(0, a.original.size() - 1);
            bool inRuns = a.whole;
            for (const TestRun& r : a.fullRuns)
                inRuns = inRuns || (at >= static_cast<std::size_t>(r.off) && at < static_cast<std::size_t>(r.off) + r.len);
            if (inRuns == inside || a.whole)
                return at;
        }
    }

    std::mt19937_64 random_;
    const TwoVariantGame& game_;
};

// What the verification pass refuses with: the folder must not have changed.
bool refusedBeforeAnyChange(const std::string& error)
{
    for (std::string_view start : {"не найден ", "не та версия игры", "файл ", "русификация уже установлена",
                                   "нет доступа к ", "недостаточно места на диске", "резервная копия ",
                                   "нет прав на запись", "с этой игрой уже работает"}) {
        if (error.starts_with(start) && error.find("остановлено") == std::string::npos)
            return true;
    }
    return false;
}

struct Totals {
    std::size_t sequences = 0;
    std::size_t steps = 0;
    std::size_t probes = 0; // I4 checks made
};

class SequenceRun {
public:
    SequenceRun(TwoVariantGame& game, Totals& totals)
        : game_(game)
        , totals_(totals)
    {
    }

    // Runs the sequence; the first broken invariant ends it with its description.
    std::optional<std::string> run(const std::vector<Op>& ops)
    {
        game_.writeOriginals();
        (void)removeTree(game_.backup());
        for (const Op& op : ops) {
            log_ += "  " + describe(op);
            std::optional<std::string> broken = step(op);
            log_ += "\n";
            ++totals_.steps;
            if (broken)
                return log_ + "  BROKEN: " + *broken + "\n";
        }
        return std::nullopt;
    }

private:
    std::optional<std::string> step(const Op& op)
    {
        switch (op.kind) {
        case Kind::integrityCheck:
            for (const std::string& name : op.archives)
                (void)writeWholeFile(game_.path(name), game_.archive(name).original);
            return probe();
        case Kind::modInside:
        case Kind::modOutside: {
            std::vector<std::byte> bytes = game_.onDisk(op.archives[0]);
            bytes[op.at] ^= std::byte{0x81};
            (void)writeWholeFile(game_.path(op.archives[0]), bytes);
            return probe();
        }
        case Kind::install:
        case Kind::restore:
            break;
        }

        std::map<std::string, bool> originalBefore, namedBefore;
        for (const VariantArchive& a : game_.archives()) {
            originalBefore[a.name] = game_.originalOnDisk(a);
            namedBefore[a.name] = game_.setNames(a.name);
        }
        FolderImage before = imageOf(game_);

        // I7: what the game check says the set brings back, before an undisturbed restore.
        std::optional<GameReport> checked;
        bool undisturbed = op.locked.empty() && op.heldSetFile.empty() && !op.anotherCopy && !op.diskFull &&
            op.stopAfter < 0;
        if (op.kind == Kind::restore && undisturbed) {
            if (auto report = checkGame(game_.store(), game_.exe()); report && report->setPresent)
                checked = std::move(*report);
            if (imageOf(game_) != before)
                return std::string("I7: the game check changed the folder");
        }

        if (!op.locked.empty())
            refuseWritingTo(game_.path(op.locked));
        if (!op.heldSetFile.empty())
            refuseReadingOf({joinPath(game_.backup(), op.heldSetFile)});
        std::optional<GameLock> otherCopy;
        if (op.anotherCopy) {
            auto taken = GameLock::take(game_.dir.path());
            if (!taken)
                return "the test's own lock: " + taken.error().text;
            otherCopy.emplace(std::move(*taken));
        }
        if (op.diskFull)
            pretendFreeDiskBytes(std::uint64_t{1} << 20);
        stopDiskChangesAfter(op.stopAfter);
        Result<> done = op.kind == Kind::install ? runInstall(op) : runRestore();
        stopDiskChangesAfter(-1);
        pretendFreeDiskBytes(std::nullopt);
        refuseWritingTo("");
        refuseReadingOf({});
        otherCopy.reset();
        log_ += done ? " -> OK" : " -> " + oneLine(done.error().text);

        // A restore without a record cannot tell which game it is for; it refuses
        // for that first.
        if (op.anotherCopy && (done || imageOf(game_) != before ||
                               (op.kind == Kind::install && done.error().text != anotherCopyText)))
            return "I6: a run beside another copy working on the game was not refused before any change";

        if (op.kind == Kind::install && done && !game_.allVoiced(op.variant))
            return "I2: the install reported success, but not every archive holds the variant";
        if (op.kind == Kind::restore && done && !game_.allOriginalByTheManifest())
            return "I3: the restore reported success, but not every archive is original";
        if (checked) {
            std::string names;
            for (const Shortfall& s : checked->shortfalls)
                names += (names.empty() ? "" : ", ") + s.name;
            bool agrees = checked->shortfalls.empty()
                ? bool(done)
                : !done && done.error().text.starts_with(notRestoredSentence(names));
            if (!agrees)
                return "I7: the game check said the set brings back " +
                    (names.empty() ? std::string("every archive") : "all but " + names) + ", the restore said " +
                    (done ? std::string("OK") : done.error().text);
        }
        if (op.kind == Kind::install && !done && refusedBeforeAnyChange(done.error().text) && imageOf(game_) != before)
            return "I5: the install was refused, yet the folder changed";
        for (const VariantArchive& a : game_.archives()) {
            bool playersChoice = op.kind == Kind::install && !op.backup && !namedBefore[a.name];
            if (originalBefore[a.name] && !playersChoice && !game_.originalOnDisk(a))
                return "I1: the original of " + a.name + " is lost";
        }
        return probe();
    }

    Result<> runInstall(const Op& op)
    {
        actorsOnly = op.variant == Variant::actors;
        return Install(game_.store(), game_.exe(), op.backup ? game_.backup() : "", quiet);
    }

    Result<> runRestore()
    {
        Result<> done = Uninstall(game_.store(), game_.backup(), quiet);
        if (done)
            (void)removeBackupSet(game_.backup());
        return done;
    }

    // I4, tried on a copy of the state and then undone.
    std::optional<std::string> probe()
    {
        for (const VariantArchive& a : game_.archives()) {
            if (!game_.originalOnDisk(a))
                return std::nullopt;
        }
        ++totals_.probes;
        FolderImage state = imageOf(game_);
        Variant variant = totals_.probes % 2 ? Variant::full : Variant::actors;
        actorsOnly = variant == Variant::actors;
        Result<> installed = Install(game_.store(), game_.exe(), game_.backup(), quiet);
        std::optional<std::string> broken;
        if (fileExists(joinPath(game_.backup(), "uninstall.json"))) {
            Result<> restored = Uninstall(game_.store(), game_.backup(), quiet);
            if (!restored)
                broken = "I4: the install (" + (installed ? std::string("OK") : oneLine(installed.error().text)) +
                    ") and then the restore failed: " + oneLine(restored.error().text);
        }
        if (!broken && !game_.allOriginal())
            broken = std::string("I4: after an install with backup (") +
                (installed ? "OK" : oneLine(installed.error().text)) + ") and a restore, not every archive is original";
        putBack(game_, state);
        return broken;
    }

    TwoVariantGame& game_;
    Totals& totals_;
    std::string log_;
};

std::uint64_t fromEnvironment(const char* name, std::uint64_t fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

} // namespace

TEST(Model, RandomSequencesKeepEveryOriginal)
{
    const std::uint64_t seed = fromEnvironment("RUS_MODEL_SEED", 20261216);
#if defined(_WIN32)
    const std::uint64_t defaultCount = 30; // files are slow under Wine
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const std::uint64_t defaultCount = 100; // every step is checked by the sanitizers
#else
    const std::uint64_t defaultCount = 300;
#endif
    const std::uint64_t count = fromEnvironment("RUS_MODEL_SEQUENCES", defaultCount);
    const std::uint64_t first = fromEnvironment("RUS_MODEL_FIRST", 0);
    TwoVariantGame game;
    Totals totals;
    std::size_t failures = 0;
    for (std::uint64_t i = first; i < first + count && failures < 3; ++i) {
        std::vector<Op> ops = Generator(seed * 1000003 + i, game).sequence();
        std::optional<std::string> broken = SequenceRun(game, totals).run(ops);
        ++totals.sequences;
        if (broken) {
            ++failures;
            ADD_FAILURE() << "sequence " << i << " of seed " << seed << " (replay: RUS_MODEL_SEED=" << seed
                          << " RUS_MODEL_FIRST=" << i << "):\n"
                          << *broken;
        }
    }
    std::printf("model: seed %llu, %zu sequences, %zu steps checked, %zu install-and-restore probes\n",
                static_cast<unsigned long long>(seed), totals.sequences, totals.steps, totals.probes);
}
