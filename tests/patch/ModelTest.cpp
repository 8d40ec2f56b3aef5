// Seeded random sequences of installs and restores, stopped at any disk change or
// not, mixed with what happens to a game folder from outside (the game's file
// integrity check, another mod, a game update replacing an archive, a running
// game holding an archive, another program holding a file of the backup set, or
// holding one against its removal, a second copy of the program working on the
// game, a full disk, the game folder moved or copied, the player's own files in
// the backup folder, a run started from another working folder, the uninstaller
// copy removed or damaged, a power cut during a run, rebuilt as
// patch/PowerCut.h tells), as storage engines test themselves. After every step the backup set's
// invariants must hold:
//   I1 once an archive's original is on disk (the archive itself, or the backup
//      set brings it back), no run of the program loses it; the exceptions are
//      an install without backup over an archive that no set names (the player's
//      choice, as is a replace without backup), and a restore that leaves an archive holding none of the
//      voice-over as it is (a game update replaced it; its older original goes
//      with the set);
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
//      and a working folder that a restore ran from (also a copy of the game),
//      never change; the player's own files in the backup folder never go.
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
#include "patch/Manifest.h"
#include "patch/Replace.h"
#include "patch/Uninstall.h"
#include "platform/DiskStops.h"
#include "platform/GameLock.h"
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

enum class Kind { install, replace, restore, integrityCheck, modInside, modOutside, update, move, copy, playerFiles,
                  spoilCopy };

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
    case Kind::spoilCopy:
        out << "something " << spoils[op.at] << " the uninstaller copy";
        break;
    }
    for (const std::string& a : op.archives)
        out << " " << a;
    if (op.kind == Kind::modInside || op.kind == Kind::modOutside)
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
        op.kind = roll < 34 ? Kind::install : roll < 42 ? Kind::replace : roll < 66 ? Kind::restore : roll < 76 ? Kind::integrityCheck
                : roll < 83 ? Kind::modInside : roll < 87 ? Kind::modOutside : roll < 92 ? Kind::update
                : roll < 95 ? Kind::move : roll < 97 ? Kind::copy : roll < 100 ? Kind::playerFiles : Kind::spoilCopy;
        if (op.kind == Kind::move || op.kind == Kind::copy || op.kind == Kind::playerFiles)
            return op;
        if (op.kind == Kind::spoilCopy) {
            op.at = pick(0, std::size(spoils) - 1);
            return op;
        }
        if (op.kind == Kind::update) {
            const FakeArchive& a = anyArchive();
            op.archives = {a.name};
            // As for another mod: a whole-file archive without "sha_orig" takes any
            // content of its size but a variant's for its original, so an update
            // of that size could not be told from it; its update has another size.
            op.size = chance(50) && !a.whole ? a.original.size() : a.original.size() + pick(1, 100) * (chance(50) ? 1 : -1);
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
        op.at = whereToChange(*a, op.kind == Kind::modInside);
        return op;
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
                                   "нет прав на запись", "с этой игрой уже работает"}) {
        if (error.starts_with(start) && error.find("остановлено") == std::string::npos)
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
    SequenceRun(TwoVariantGame& game, TwoVariantGame& releaseB, Totals& totals)
        : game_(game)
        , releaseB_(releaseB)
        , totals_(totals)
    {
    }

    // Runs the sequence; the first broken invariant ends it with its description.
    std::optional<std::string> run(const std::vector<Op>& ops)
    {
        relocate(game_.dir.path());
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
        case Kind::update:
            (void)writeWholeFile(game_.path(op.archives[0]), noise(op.size, op.at));
            return probe();
        case Kind::move: {
            std::string to = place("moved");
            std::filesystem::rename(fsPath(game_.folder()), fsPath(to));
            relocate(to);
            return probe();
        }
        case Kind::copy: {
            std::string to = place("copied");
            std::filesystem::copy(fsPath(game_.folder()), fsPath(to), std::filesystem::copy_options::recursive);
            leftBehind_.emplace_back(game_.folder(), imageOf(game_));
            relocate(to);
            return probe();
        }
        case Kind::playerFiles:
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
            std::vector<std::byte> bytes = game_.onDisk(op.archives[0]);
            bytes[op.at] ^= std::byte{0x81};
            (void)writeWholeFile(game_.path(op.archives[0]), bytes);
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
        const FolderImage beforeCut = op.cutAfter >= 0 ? slashedImageOf(game_.folder()) : FolderImage{};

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
        Restored restored;
        Result<> done = {};
        std::vector<std::string> notes; // the install's
        {
            WorkingFolder inside(cwd);
            stopDiskChangesAfter(op.stopAfter);
            recordDiskChanges(op.cutAfter >= 0);
            done = op.kind == Kind::install ? runInstall(op, notes)
                : op.kind == Kind::replace  ? runReplace(op)
                                            : runRestore(op, restored);
            recordDiskChanges(false);
            stopDiskChangesAfter(-1);
        }
        if (op.cutAfter >= 0) {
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
            if (originalBefore[a.name] && !playersChoice && !game_.originalOnDisk(a))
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
    std::string log_;
    TempDir places_{"rus truth elsewhere"};
    std::size_t places = 0;
    std::vector<std::pair<std::string, FolderImage>> leftBehind_; // copies of the game the sequence left
    std::map<std::string, std::vector<std::byte>> playerFiles_;    // by name inside the backup folder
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
    TwoVariantGame releaseB(Release::b);
    Totals totals;
    std::size_t failures = 0;
    for (std::uint64_t i = first; i < first + count && failures < 3; ++i) {
        std::vector<Op> ops = Generator(seed * 1000003 + i, game).sequence();
        std::optional<std::string> broken = SequenceRun(game, releaseB, totals).run(ops);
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
