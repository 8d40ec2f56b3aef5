// Seeded random sequences of installs and restores, stopped at any disk change or
// not, mixed with what happens to a game folder from outside (the game's file
// integrity check, another mod, a tool that leaves an archive nearly voiced, a
// game update replacing an archive (the new original, where it is a whole-file
// archive of its size, which the manifest takes for original), a running
// game holding an archive, another program holding a file of the backup set, or
// holding one against its removal, a second copy of the program working on the
// game, a full disk, the game folder moved or copied, the player's own files in
// the backup folder, a run started from another working folder, another program
// changing an archive between the verification pass and the backup, the backup
// folder moved elsewhere with a link in its place, the uninstaller copy removed
// or damaged, a power cut during a run, rebuilt as patch/PowerCut.h tells), as
// storage engines test themselves. After every step the backup set's
// invariants must hold:
//   I1 once an archive's original is on disk (the archive itself, or the backup
//      set brings it back), no run of the program loses it; the exceptions are
//      an install without backup over an archive that no set names (the player's
//      choice, as is a replace without backup), and a restore that leaves an
//      archive holding none of the voice-over (by the share of its runs' bytes,
//      as VoiceOverTrace judges) as it is (a game update replaced it; its older
//      original goes with the set);
//   I2 "установлено" means every archive holds the chosen variant of the release
//      that installed it (release A, or release B: the same game voiced again),
//      also after a replace of one release or variant by another;
//   I3 a restore that reports success leaves every archive original (as far as
//      the manifest can tell: a whole-file archive without "sha_orig" counts as
//      original with any content but a variant's), or holding none of the
//      voice-over, as it was before, and then named in its report; the set's own
//      files are gone, or the removal says that part is left, and the files that
//      the record named never outlive it; every other file stays where it was;
//   I4 from any state in which every original is on disk, an unstopped install
//      with backup and then a restore end with every archive original;
//   I5 a refusal in the verification pass, or of a replace, changes no byte;
//   I6 while another copy holds the game, a run is refused and changes no byte;
//   I7 the set follows its game: a copy of the game that the sequence left behind,
//      a working folder that a restore ran from (also a copy of the game), and a
//      backup folder that the player moved elsewhere and linked to, never change;
//      the player's own files in the backup folder never go.
//   I8 the game check changes no byte, and what it says the set brings back is
//      what an undisturbed restore then does: "OK", leaving as they are exactly
//      the archives it says so of, when it names no other archive; otherwise a
//      failure naming exactly those others;
//   I9 an install with backup that says "OK" leaves the whole uninstaller copy
//      beside the set, unless its note says that the copy could not be made.
// A run cut by a power cut after its last change said its "OK": what it said
// must hold in the state the cut leaves.
// A failing sequence prints itself with its seed and number. RUS_MODEL_SEED and
// RUS_MODEL_SEQUENCES pick other sequences (scripts/model runs many thousands).
#include "PowerCut.h"
#include "TwoVariantGame.h"
#include "base/Text.h"
#include "patch/GameCheck.h"
#include "patch/Install.h"
#include "patch/InstallSeam.h"
#include "patch/Manifest.h"
#include "patch/Replace.h"
#include "patch/Uninstall.h"
#include "platform/DiskStops.h"
#include "platform/GameLock.h"
#include "platform/HeldFolder.h"
#include "steps/Operations.h"
#include "steps/SelfRemoval.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

namespace {

enum class Kind {
    install,
    replace,
    restore,
    integrityCheck,
    modInside,
    modOutside,
    nearlyVoiced,
    update,
    move,
    copy,
    playerFiles,
    linkSet,   // the player moves the backup folder elsewhere and puts a link in its place
    unlinkSet, // and puts it back
    spoilCopy,
};

// What becomes of the uninstaller copy (Kind::spoilCopy, by op.at).
const char* const spoils[] = {"removes", "empties", "cuts short", "replaces with another program"};

// The working folder of an install or a restore.
enum class From { elsewhere, game, copyOfGame };

struct Op {
    Kind kind = Kind::install;
    Variant variant = Variant::full;
    Release release = Release::a; // whose installer runs an install or a replace
    bool backup = false;
    std::int64_t stopAfter = -1; // disk changes admitted before the stop; -1: runs to the end
    std::string locked;          // an archive held against writing during the step
    std::string heldSetFile;     // a file of the backup set held against reading during the step
    bool anotherCopy = false;    // a second copy of the program holds the game during the step
    bool diskFull = false;
    std::vector<std::string> archives; // the integrity check's, the mod's or the update's archives
    std::size_t at = 0;                // where a mod changes a byte; the update's seed
    std::size_t size = 0;              // the updated archive's new size
    From from = From::elsewhere;       // the working folder
    bool relative = false;             // the game named relative to the working folder (From::game)
    std::string heldAtRemoval;         // a file of the set that cannot be removed during the step
    std::string changedBetween;        // an archive another program changes between the pass and the backup
    std::size_t changedAt = 0;         // where: a byte inside the variant's runs
    bool digestsOnly = false;          // the pass keeps no run's bytes, only their digests
    std::int64_t cutAfter = -1;        // a power cut after this many of the run's changes (or at its end); -1: none
    std::size_t cutState = 0;          // which of the states that the cut may leave
};

std::string describe(const Op& op)
{
    std::ostringstream out;
    switch (op.kind) {
    case Kind::install:
    case Kind::replace:
        out << (op.kind == Kind::install ? "install " : "replace by ") << (op.release == Release::b ? "B " : "")
            << variantName(op.variant) << (op.backup ? " with backup" : " without backup");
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
    case Kind::nearlyVoiced:
        out << "a tool leaves nearly voiced (every run of " << variantName(op.variant)
            << " short of its last byte, one byte outside the runs changed)";
        break;
    case Kind::update:
        out << "a game update replaces";
        break;
    case Kind::move:
        out << "the player moves the game folder";
        break;
    case Kind::copy:
        out << "the player copies the game folder and goes on with the copy";
        break;
    case Kind::playerFiles:
        out << "the player keeps own files in the backup folder";
        break;
    case Kind::linkSet:
        out << "the player moves the backup folder elsewhere and puts a link in its place";
        break;
    case Kind::unlinkSet:
        out << "the player puts the backup folder back in place of its link";
        break;
    case Kind::spoilCopy:
        out << "something " << spoils[op.at] << " the uninstaller copy";
        break;
    }
    for (const std::string& a : op.archives)
        out << " " << a;
    if (op.kind == Kind::modInside || op.kind == Kind::modOutside || op.kind == Kind::nearlyVoiced)
        out << " at " << op.at;
    if (op.kind == Kind::update)
        out << " with " << op.size << " new bytes (seed " << op.at << ")";
    if (op.from == From::game)
        out << (op.relative ? ", named from inside the game folder" : ", from inside the game folder");
    if (op.from == From::copyOfGame)
        out << ", from inside a copy of the game folder";
    if (!op.heldAtRemoval.empty())
        out << ", " << op.heldAtRemoval << " held against its removal";
    if (op.stopAfter >= 0)
        out << ", stopped after " << op.stopAfter << " disk changes";
    if (op.cutAfter >= 0)
        out << ", power cut after " << op.cutAfter << " disk changes (state " << op.cutState << ")";
    if (!op.locked.empty())
        out << ", " << op.locked << " held by the game";
    if (!op.heldSetFile.empty())
        out << ", " << op.heldSetFile << " held by another program";
    if (op.anotherCopy)
        out << ", another copy working on the game";
    if (op.diskFull)
        out << ", disk full";
    if (op.digestsOnly)
        out << ", the pass keeping only the runs' digests";
    if (!op.changedBetween.empty())
        out << ", another program changes " << op.changedBetween << " at " << op.changedAt
            << " between the pass and the backup";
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
    const FakeArchive& anyArchive() { return game_.archives()[pick(0, game_.archives().size() - 1)]; }

    Op next()
    {
        Op op;
        std::size_t roll = pick(0, 104);
        op.kind = roll < 34 ? Kind::install : roll < 42 ? Kind::replace : roll < 66 ? Kind::restore
                : roll < 76 ? Kind::integrityCheck : roll < 81 ? Kind::modInside : roll < 83 ? Kind::nearlyVoiced
                : roll < 87 ? Kind::modOutside : roll < 91 ? Kind::update : roll < 94 ? Kind::move
                : roll < 96 ? Kind::copy : roll < 97 ? Kind::playerFiles : roll < 99 ? Kind::linkSet
                : roll < 100 ? Kind::unlinkSet : Kind::spoilCopy;
#ifdef _WIN32
        // Wine 8 makes no folder links or junctions.
        if (op.kind == Kind::linkSet || op.kind == Kind::unlinkSet)
            op.kind = Kind::playerFiles;
#endif
        if (op.kind == Kind::move || op.kind == Kind::copy || op.kind == Kind::playerFiles ||
            op.kind == Kind::linkSet || op.kind == Kind::unlinkSet)
            return op;
        if (op.kind == Kind::spoilCopy) {
            op.at = pick(0, std::size(spoils) - 1);
            return op;
        }
        if (op.kind == Kind::update) {
            const FakeArchive& a = anyArchive();
            op.archives = {a.name};
            // A whole-file archive without "sha_orig" takes any content of its size
            // but a variant's for its original: an update of that size is the
            // game's original from then on.
            op.size = chance(50) ? a.original.size() : a.original.size() + pick(1, 100) * (chance(50) ? 1 : -1);
            op.at = pick(1, 1000000);
            return op;
        }
        if (op.kind == Kind::install || op.kind == Kind::replace || op.kind == Kind::restore) {
            op.variant = chance(50) ? Variant::full : Variant::actors;
            op.release = op.kind != Kind::restore && chance(op.kind == Kind::replace ? 60 : 25) ? Release::b : Release::a;
            op.backup = chance(60);
            if (chance(50))
                op.stopAfter = static_cast<std::int64_t>(pick(0, 60));
            if (chance(10))
                op.locked = anyArchive().name;
            if (chance(10))
                op.heldSetFile = chance(25) ? std::string("uninstall.json") : "orig_" + anyArchive().name + ".bin";
            op.anotherCopy = chance(4);
            op.diskFull = op.kind != Kind::restore && chance(5);
            if (op.kind == Kind::install) {
                op.digestsOnly = chance(50);
                if (chance(12))
                    changeBetween(op);
            }
            std::size_t where = pick(0, 99);
            op.from = where < 60 ? From::elsewhere : where < 85 ? From::game : From::copyOfGame;
            op.relative = op.from == From::game && chance(60);
            if (op.kind == Kind::restore && chance(10))
                op.heldAtRemoval = chance(30) ? std::string("uninstall.json") : "orig_" + anyArchive().name + ".bin";
            // The record of a run's changes is read by full paths.
            if (op.stopAfter < 0 && !op.relative && chance(20)) {
                op.cutAfter = static_cast<std::int64_t>(pick(0, 90));
                op.cutState = pick(0, 999);
            }
            return op;
        }
        if (op.kind == Kind::integrityCheck) {
            for (const FakeArchive& a : game_.archives()) {
                if (chance(70))
                    op.archives.push_back(a.name);
            }
            return op;
        }
        // Another mod changes only archives whose original the manifest knows: a
        // whole-file archive without "sha_orig" takes any content but a variant's for
        // its original, so a mod's content saved there is kept as the original by
        // rule, and no check could tell the two apart.
        const FakeArchive* a = &anyArchive();
        while (a->whole)
            a = &anyArchive();
        op.archives = {a->name};
        op.variant = chance(50) || a->actorsRuns.empty() ? Variant::full : Variant::actors;
        op.at = whereToChange(*a, op.kind == Kind::modInside);
        return op;
    }

    // Another program's change of one byte inside the runs of the op's variant
    // (of a whole-file archive, anywhere), which the patch then writes over.
    void changeBetween(Op& op)
    {
        const FakeArchive* a = &anyArchive();
        while (!a->whole && a->runsOf(op.variant).empty())
            a = &anyArchive();
        op.changedBetween = a->name;
        if (a->whole) {
            op.changedAt = pick(0, a->original.size() - 1);
            return;
        }
        const std::vector<TestRun>& runs = a->runsOf(op.variant);
        const TestRun& r = runs[pick(0, runs.size() - 1)];
        op.changedAt = static_cast<std::size_t>(r.off) + pick(0, r.len - 1);
    }

    // A byte inside one of the full variant's runs, or outside all of them.
    std::size_t whereToChange(const FakeArchive& a, bool inside)
    {
        for (;;) {
            std::size_t at = pick(0, a.original.size() - 1);
            bool inRuns = a.whole;
            for (const TestRun& r : a.runs)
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
                                   "русификацию нельзя заменить",
                                   "нет доступа к ", "недостаточно места на диске", "резервная копия ",
                                   "нет прав на запись", "с этой игрой уже работает", "папка "}) {
        // An archive changed between the pass and the backup is found once the
        // archives before it are patched.
        if (error.starts_with(start) && error.find("остановлено") == std::string::npos &&
            error.find("во время установки") == std::string::npos)
            return true;
    }
    return false;
}

// The running program as the uninstaller copy is made of it: a small stand-in.
const std::vector<std::byte>& selfBytes()
{
    static const std::vector<std::byte> bytes = noise(10000, 41);
    return bytes;
}

struct Totals {
    std::size_t sequences = 0;
    std::size_t steps = 0;
    std::size_t probes = 0; // I4 checks made
    std::size_t cuts = 0;   // runs cut by a power cut
};

class SequenceRun {
    struct Restored {
        RestoreReport report;
        SetRemoval removal;
    };

public:
    SequenceRun(TwoVariantGame& game, TwoVariantGame& releaseB, Totals& totals,
                const std::map<std::string, std::vector<std::byte>>& originals)
        : game_(game)
        , releaseB_(releaseB)
        , totals_(totals)
        , originals_(originals)
    {
    }

    // Runs the sequence; the first broken invariant ends it with its description.
    std::optional<std::string> run(const std::vector<Op>& ops)
    {
        relocate(game_.dir.path());
        // An update of an earlier sequence may have given an archive another
        // original.
        for (const auto& [name, bytes] : originals_)
            game_.archive(name).original = bytes;
        std::filesystem::create_directories(fsPath(game_.dir.path()));
        std::filesystem::remove_all(fsPath(places_.path()));
        std::filesystem::create_directories(fsPath(places_.path()));
        game_.writeOriginals();
        (void)removeTree(game_.backup());
        for (const Op& op : ops) {
            log_ += "  " + describe(op);
            std::optional<std::string> broken = step(op);
            log_ += "\n";
            ++totals_.steps;
            if (!broken)
                broken = untouched();
            if (broken)
                return log_ + "  BROKEN: " + *broken + "\n";
        }
        return std::nullopt;
    }

private:
    // A variant's runs with all but their last byte, one byte outside the runs of
    // the full variant changed, the rest original: what no set can bring back and
    // what still holds the voice-over.
    static std::vector<std::byte> nearlyVoiced(const FakeArchive& a, const Op& op)
    {
        std::vector<std::byte> bytes = a.original;
        for (const TestRun& r : a.runsOf(op.variant))
            std::copy_n(a.content(op.variant).begin() + r.off, r.len - 1, bytes.begin() + r.off);
        bytes[op.at] ^= std::byte{0x81};
        return bytes;
    }

    // I7 for what lies outside the game and for the player's own files.
    std::optional<std::string> untouched() const
    {
        for (const auto& [folder, image] : leftBehind_) {
            if (imageOf(folder) != image)
                return "I7: " + folder + ", which the sequence left behind, changed";
        }
        for (const auto& [name, bytes] : playerFiles_) {
            auto now = readWholeFile(joinPath(game_.backup(), name));
            if (!now || *now != bytes)
                return "I7: the player's own " + name + " in the backup folder is gone or changed";
        }
        return std::nullopt;
    }

    std::string place(std::string_view what) { return joinPath(places_.path(), std::string(what) + " " + std::to_string(++places)); }

    std::optional<std::string> step(const Op& op)
    {
        switch (op.kind) {
        case Kind::update: {
            FakeArchive& a = game_.archive(op.archives[0]);
            std::vector<std::byte> release = noise(op.size, op.at);
            (void)writeWholeFile(game_.path(a.name), release);
            if (a.whole && op.size == a.original.size())
                a.original = std::move(release);
            return probe();
        }
        case Kind::nearlyVoiced:
            (void)writeWholeFile(game_.path(op.archives[0]), nearlyVoiced(game_.archive(op.archives[0]), op));
            return probe();
        case Kind::move: {
            std::string to = place("moved");
            std::filesystem::rename(fsPath(game_.folder()), fsPath(to));
            relocate(to);
            return probe();
        }
        case Kind::copy: {
            std::string to = place("copied");
            // As `cp -r` copies: a link stays a link.
            std::filesystem::copy(fsPath(game_.folder()), fsPath(to),
                                  std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
            leftBehind_.emplace_back(game_.folder(), imageOf(game_));
            relocate(to);
            return probe();
        }
        case Kind::linkSet:
            // The moved folder is no game's: nothing may change it through the link.
            if (fileExists(game_.backup()) && !isLinkOrJunction(game_.backup())) {
                std::string to = place("moved backup folder");
                std::filesystem::rename(fsPath(game_.backup()), fsPath(to));
                std::filesystem::create_directory_symlink(fsPath(to), fsPath(game_.backup()));
                leftBehind_.emplace_back(to, imageOf(to));
                linkedTo_ = to;
            }
            return probe();
        case Kind::unlinkSet:
            if (isLinkOrJunction(game_.backup()) && linkedTo_) {
                std::erase_if(leftBehind_, [&](const auto& left) { return left.first == *linkedTo_; });
                std::filesystem::remove(fsPath(game_.backup()));
                std::filesystem::rename(fsPath(*linkedTo_), fsPath(game_.backup()));
                linkedTo_.reset();
            }
            return probe();
        case Kind::playerFiles:
            if (isLinkOrJunction(game_.backup()))
                return probe(); // they would land in the moved folder
            for (const auto& [name, text] : {std::pair<std::string, std::string>{"photos/holiday.jpg", "JFIF"},
                                             {"saves/slot1.sav", "slot 1"}}) {
                (void)createDirectories(dirPart(joinPath(game_.backup(), name)));
                (void)writeWholeFile(joinPath(game_.backup(), name), bytesOf(text));
                playerFiles_[name] = bytesOf(text);
            }
            return probe();
        case Kind::spoilCopy: {
            std::string copy = game_.path(uninstallerName);
            const std::vector<std::byte>& self = selfBytes();
            if (op.at == 0)
                (void)removeFile(copy);
            else
                (void)writeWholeFile(copy, op.at == 1 ? std::vector<std::byte>{}
                                         : op.at == 2 ? std::vector<std::byte>(self.begin(), self.begin() + 4096)
                                                      : noise(self.size(), 77));
            return probe();
        }
        case Kind::integrityCheck:
            for (const std::string& name : op.archives)
                (void)writeWholeFile(game_.path(name), game_.archive(name).original);
            return probe();
        case Kind::modInside:
        case Kind::modOutside: {
            // An update may have left the archive shorter than the place the mod
            // changes (or removed it): the mod then changes nothing.
            std::vector<std::byte> bytes = game_.onDisk(op.archives[0]);
            if (op.at < bytes.size()) {
                bytes[op.at] ^= std::byte{0x81};
                (void)writeWholeFile(game_.path(op.archives[0]), bytes);
            }
            return probe();
        }
        case Kind::install:
        case Kind::replace:
        case Kind::restore:
            break;
        }

        std::map<std::string, bool> originalBefore, namedBefore;
        for (const FakeArchive& a : game_.archives()) {
            originalBefore[a.name] = game_.originalOnDisk(a);
            namedBefore[a.name] = game_.setNames(a.name);
        }
        FolderImage before = imageOf(game_);
        // Read before the seams refuse any file, as the cut's states are built from it.
        // A backup folder that is a link lies outside the folder whose states the
        // cut rebuilds: no cut then (the run is refused before any change anyway).
        const bool cut = op.cutAfter >= 0 && !isLinkOrJunction(game_.backup());
        const FolderImage beforeCut = cut ? slashedImageOf(game_.folder()) : FolderImage{};

        // I8: what the game check says the set brings back, before an undisturbed restore.
        std::optional<GameReport> checked;
        bool undisturbed = op.locked.empty() && op.heldSetFile.empty() && op.heldAtRemoval.empty() &&
            !op.anotherCopy && !op.diskFull && op.stopAfter < 0 && op.from == From::game;
        if (op.kind == Kind::restore && undisturbed) {
            if (auto report = checkGame(game_.store(), game_.exe()); report && report->setPresent)
                checked = std::move(*report);
            if (imageOf(game_) != before)
                return std::string("I8: the game check changed the folder");
        }

        // The seams match paths as the run spells them.
        auto spelled = [&](const std::string& name) { return op.relative ? name : game_.path(name); };
        auto spelledInSet = [&](const std::string& name) {
            return op.relative ? joinPath(backupFolderName, name) : joinPath(game_.backup(), name);
        };
        if (!op.locked.empty())
            refuseWritingTo(spelled(op.locked));
        if (!op.heldSetFile.empty())
            refuseReadingOf({spelledInSet(op.heldSetFile)});
        if (!op.heldAtRemoval.empty())
            refuseRemovingOf({spelledInSet(op.heldAtRemoval)});
        std::optional<std::string> workingCopy; // a copy of the game that the run starts in
        std::optional<FolderImage> workingCopyBefore;
        std::string cwd = op.from == From::game ? game_.folder() : place("working folder");
        if (op.from == From::copyOfGame) {
            std::filesystem::copy(fsPath(game_.folder()), fsPath(cwd), std::filesystem::copy_options::recursive);
            workingCopy = cwd;
            workingCopyBefore = imageOf(cwd);
        } else if (op.from == From::elsewhere) {
            std::filesystem::create_directories(fsPath(cwd));
        }
        std::optional<uninstallData> recordBefore = game_.record();
        std::optional<GameLock> otherCopy;
        if (op.anotherCopy) {
            auto taken = GameLock::take(game_.folder());
            if (!taken)
                return "the test's own lock: " + taken.error().text;
            otherCopy.emplace(std::move(*taken));
        }
        if (op.diskFull)
            pretendFreeDiskBytes(std::uint64_t{1} << 20);
        if (op.digestsOnly)
            pretendGatherBudget(0);
        std::optional<std::vector<std::byte>> changedTo; // the archive as the other program left it
        if (!op.changedBetween.empty()) {
            betweenPassAndChanges([&] {
                if (changeFromOutside(game_.path(op.changedBetween), op.changedAt))
                    changedTo = game_.onDisk(op.changedBetween);
            });
        }
        Restored restored;
        Result<> done = {};
        std::vector<std::string> notes; // the install's
        {
            WorkingFolder inside(cwd);
            stopDiskChangesAfter(op.stopAfter);
            recordDiskChanges(cut);
            done = op.kind == Kind::install ? runInstall(op, notes)
                : op.kind == Kind::replace  ? runReplace(op)
                                            : runRestore(op, restored);
            recordDiskChanges(false);
            stopDiskChangesAfter(-1);
        }
        if (cut) {
            // The cut after the run's last change leaves what it said standing.
            const PowerCuts cuts(game_.folder(), beforeCut, recordedDiskChanges());
            auto at = std::min(static_cast<std::size_t>(op.cutAfter), cuts.changes());
            std::vector<CutState> states = cuts.statesAt(at);
            const CutState& state = states[op.cutState % states.size()];
            ++totals_.cuts;
            putBack(game_.folder(), state.image);
            log_ += " [" + state.what + "]";
            if (at < cuts.changes())
                done = fail("остановлено: отключение питания");
        }
        pretendFreeDiskBytes(std::nullopt);
        pretendGatherBudget(std::nullopt);
        betweenPassAndChanges({});
        refuseWritingTo("");
        refuseReadingOf({});
        refuseRemovingOf({});
        otherCopy.reset();
        log_ += done ? " -> OK" : " -> " + oneLine(done.error().text);
        if (done && !restored.report.leftAsIs.empty()) {
            log_ += " (left as they are:";
            for (const std::string& name : restored.report.leftAsIs)
                log_ += " " + name;
            log_ += ")";
        }
        if (workingCopy && imageOf(*workingCopy) != *workingCopyBefore)
            return "I7: the copy of the game that the run started in changed";

        // A restore without a record cannot tell which game it is for; it refuses
        // for that first.
        if (op.anotherCopy && (done || imageOf(game_) != before ||
                               (op.kind != Kind::restore && done.error().text != anotherCopyText)))
            return "I6: a run beside another copy working on the game was not refused before any change";

        if (op.kind != Kind::restore && done && !release(op).allVoiced(op.variant))
            return "I2: the install reported success, but not every archive holds the variant";
        bool copyNotMade = std::ranges::any_of(notes, [](const std::string& note) {
            return note.starts_with("не удалось создать «Удалить русификацию.exe»");
        });
        if (op.kind == Kind::install && done && op.backup && !copyNotMade &&
            readWholeFile(game_.path(uninstallerName)) != selfBytes())
            return "I9: the install with backup said OK, but the uninstaller copy is missing or not whole";
        if (op.kind == Kind::restore && done) {
            if (auto broken = restoredAsItSays(restored, before, recordBefore))
                return broken;
        }
        if (checked) {
            std::string failing;
            std::vector<std::string> left;
            for (const Shortfall& s : checked->shortfalls) {
                if (s.leftAsIs)
                    left.push_back(s.name);
                else
                    failing += (failing.empty() ? "" : ", ") + s.name;
            }
            bool agrees = failing.empty() ? done && restored.report.leftAsIs == left
                                          : !done && done.error().text.starts_with(notRestored(failing));
            if (!agrees)
                return "I8: the game check said the set brings back " +
                    (failing.empty() ? std::string("every archive it does not leave as it is") : "all but " + failing) +
                    ", the restore said " + (done ? std::string("OK") : done.error().text);
        }
        if (op.kind != Kind::restore && !done && refusedBeforeAnyChange(done.error().text) && imageOf(game_) != before)
        {
            FolderImage after = imageOf(game_);
            std::string changed;
            for (const auto& [name, bytes] : before)
                if (!after.contains(name) || after.at(name) != bytes)
                    changed += " " + name;
            for (const auto& [name, bytes] : after)
                if (!before.contains(name))
                    changed += " +" + name;
            return "I5: the install was refused, yet the folder changed:" + changed;
        }
        for (const FakeArchive& a : game_.archives()) {
            bool leftAsIs = std::ranges::find(restored.report.leftAsIs, a.name) != restored.report.leftAsIs.end();
            if (leftAsIs)
                continue;
            bool playersChoice = (op.kind == Kind::install && !op.backup && !namedBefore[a.name]) ||
                (op.kind == Kind::replace && !op.backup);
            // The other program's change took the original that the program then
            // left alone.
            bool takenFromOutside = changedTo && a.name == op.changedBetween && game_.onDisk(a.name) == *changedTo;
            if (originalBefore[a.name] && !playersChoice && !takenFromOutside && !game_.originalOnDisk(a))
                return "I1: the original of " + a.name + " is lost";
        }
        return probe();
    }

    const TwoVariantGame& release(const Op& op) const { return op.release == Release::b ? releaseB_ : game_; }

    // Both releases' installers look at the game where it is now.
    void relocate(const std::string& to)
    {
        game_.relocate(to);
        releaseB_.relocate(to);
    }

    // The install as the player starts it, with the uninstaller copy beside a set.
    Result<> runInstall(const Op& op, std::vector<std::string>& notes)
    {
        actorsOnly = op.variant == Variant::actors;
        std::string exe = op.relative ? std::string("MTGrimsail.exe") : game_.exe();
        std::string backup = op.relative ? std::string(backupFolderName) : game_.backup();
        auto done = installGame(release(op).store(), exe, op.backup ? backup : "", quietProgress);
        if (!done)
            return std::unexpected(done.error());
        notes = std::move(done->notes);
        return {};
    }

    Result<> runReplace(const Op& op)
    {
        actorsOnly = op.variant == Variant::actors;
        std::string exe = op.relative ? std::string("MTGrimsail.exe") : game_.exe();
        std::string backup = op.relative ? std::string(backupFolderName) : game_.backup();
        TRY(InstallReplacing(release(op).store(), exe, op.backup ? backup : "", quietProgress));
        return {};
    }

    // The restore and then the removal of its set, as the program does them.
    Result<> runRestore(const Op& op, Restored& restored)
    {
        std::string backup = op.relative ? std::string(backupFolderName) : game_.backup();
        auto done = Uninstall(game_.store(), backup, quietProgress, [&](const RestoreReport& report) {
            restored.removal = removeBackupSet(backup, report.setFiles);
        });
        if (!done)
            return std::unexpected(done.error());
        restored.report = std::move(*done);
        return {};
    }

    // I3: what a restore that said OK must have left.
    std::optional<std::string> restoredAsItSays(const Restored& restored, const FolderImage& before,
                                                const std::optional<uninstallData>& record) const
    {
        for (const FakeArchive& a : game_.archives()) {
            std::vector<std::byte> now = game_.onDisk(a.name);
            bool original = a.whole ? now.size() == a.original.size() && now != a.voiced && now != a.actors
                                    : now == a.original;
            bool named = std::ranges::find(restored.report.leftAsIs, a.name) != restored.report.leftAsIs.end();
            auto was = before.find(a.name);
            if (named && (TwoVariantGame::holdsVoiceOver(a, now) || was == before.end() || was->second != now))
                return "I3: the restore left " + a.name + " as it is, but it holds voice-over or it changed";
            if (!original && !named)
                return "I3: the restore reported success, but " + a.name + " is neither original nor named";
        }
        if (!record)
            return std::nullopt;
        bool recordGone = !fileExists(joinPath(game_.backup(), "uninstall.json"));
        if (!restored.removal.error && !recordGone)
            return std::string("I3: the removal said it was done, but uninstall.json is still there");
        if (recordGone) {
            std::vector<std::string> named;
            for (const auto& [name, runs] : record->Runs)
                named.push_back("orig_" + name + ".bin");
            for (const auto& [name, orig] : record->Full)
                named.push_back(orig);
            for (const std::string& name : named) {
                if (fileExists(joinPath(game_.backup(), name)))
                    return "I3: uninstall.json is gone, but " + name + " that it named is still there";
            }
        }
        return std::nullopt;
    }

    // I4, tried on a copy of the state and then undone.
    std::optional<std::string> probe()
    {
        // A set behind a link is refused until the player puts it back.
        if (isLinkOrJunction(game_.backup()))
            return std::nullopt;
        // An archive that an update gave another size is not brought back to the
        // older release, even where the set still holds that release's bytes.
        for (const FakeArchive& a : game_.archives()) {
            if (!game_.originalOnDisk(a) || game_.onDisk(a.name).size() != a.original.size())
                return std::nullopt;
        }
        ++totals_.probes;
        FolderImage state = imageOf(game_);
        Variant variant = totals_.probes % 2 ? Variant::full : Variant::actors;
        actorsOnly = variant == Variant::actors;
        Result<> installed = Install(game_.store(), game_.exe(), game_.backup(), quietProgress);
        std::optional<std::string> broken;
        if (fileExists(joinPath(game_.backup(), "uninstall.json"))) {
            auto restored = Uninstall(game_.store(), game_.backup(), quietProgress);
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
    TwoVariantGame& releaseB_;
    Totals& totals_;
    const std::map<std::string, std::vector<std::byte>>& originals_; // each archive's at the sequence's start
    std::string log_;
    TempDir places_{"rus truth elsewhere"};
    std::size_t places = 0;
    std::vector<std::pair<std::string, FolderImage>> leftBehind_; // copies of the game the sequence left
    std::map<std::string, std::vector<std::byte>> playerFiles_;    // by name inside the backup folder
    std::optional<std::string> linkedTo_; // where the backup folder's link leads, while it is one
};

class PretendedSelf {
public:
    PretendedSelf()
    {
        EXPECT_TRUE(writeWholeFile(dir_ / "rusifikator.exe", selfBytes()));
        pretendExecutablePath(dir_ / "rusifikator.exe");
    }
    ~PretendedSelf() { pretendExecutablePath(std::nullopt); }

private:
    TempDir dir_{"rus truth self"};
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
    const PretendedSelf self;
    TwoVariantGame game;
    std::map<std::string, std::vector<std::byte>> originals;
    for (const FakeArchive& a : game.archives())
        originals[a.name] = a.original;
    TwoVariantGame releaseB(Release::b);
    Totals totals;
    std::size_t failures = 0;
    for (std::uint64_t i = first; i < first + count && failures < 3; ++i) {
        std::vector<Op> ops = Generator(seed * 1000003 + i, game).sequence();
        std::optional<std::string> broken = SequenceRun(game, releaseB, totals, originals).run(ops);
        ++totals.sequences;
        if (broken) {
            ++failures;
            ADD_FAILURE() << "sequence " << i << " of seed " << seed << " (replay: RUS_MODEL_SEED=" << seed
                          << " RUS_MODEL_FIRST=" << i << "):\n"
                          << *broken;
        }
    }
    std::printf("model: seed %llu, %zu sequences, %zu steps checked, %zu install-and-restore probes, %zu power "
                "cuts\n",
                static_cast<unsigned long long>(seed), totals.sequences, totals.steps, totals.probes, totals.cuts);
}
