// What the backup set can prove, as a table of cases: one archive in each state
// it can be found in, under each kind of backup set, with and without a backup
// asked for; the install's outcome, what becomes of the archive's orig_ file, and
// what a restore from the set brings back. Then the players' own stories that
// once ended with English originals lost or a false "OK".
#include "TwoVariantGame.h"
#include "patch/GameCheck.h"
#include "patch/Install.h"
#include "patch/InstallSeam.h"
#include "patch/Manifest.h"
#include "patch/Replace.h"
#include "patch/Uninstall.h"
#include "platform/DiskStops.h"
#include "platform/GameLock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

namespace {

constexpr const char* sound = TwoVariantGame::sound;
const std::string modded = std::string("файл ") + sound + " изменён другим модом — сначала верните оригинал";
std::string oursToReplace(std::string_view name)
{
    return std::string("файл ") + std::string(name) +
        ": установлена другая версия или другой вариант русификации — чтобы заменить её этой, запустите установку с "
        "ключом --replace (в окне ответьте «Да» на вопрос о замене)";
}
const std::string ourOtherVariant = oursToReplace(sound);
const std::string oursWithoutSet =
    std::string("файл ") + sound +
    ": установлена другая версия или другой вариант русификации без резервной копии — оригинал вернёт только "
    "проверка целостности файлов игры, после неё запустите установку снова";
const std::string soundNotRestored = std::string("не удалось вернуть оригинал: ") + sound + " — ";

Result<> install(const TwoVariantGame& game, Variant variant, bool backup)
{
    actorsOnly = variant == Variant::actors;
    return Install(game.store(), game.exe(), backup ? game.backup() : "", quietProgress);
}

Result<> restore(const TwoVariantGame& game)
{
    TRY(Uninstall(game.store(), game.backup(), quietProgress));
    return {};
}

enum class Archive { original, chosen, otherVariant, ourStoppedPatch, modInsideRuns, modOutsideRuns, locked };
enum class Set { none, thisVariant, otherVariant, stoppedWithGenuineOrig, staleOrig };
enum class Outcome { ok, modded, otherVariant, oursWithoutSet, noAccess };
enum class Orig { none, kept, fresh };     // the archive's orig_ file after the install
enum class After { ok, fails, leftAsIs, noSet }; // the restore from the set afterwards

struct Row {
    Archive archive;
    Set set;
    bool backup;
    Outcome install;
    Orig orig;
    After restore;
};

const char* nameOf(Archive a)
{
    const char* names[] = {"original", "the chosen variant", "the other variant", "our stopped patch",
                           "another mod inside the runs", "another mod outside the runs", "held by the game"};
    return names[static_cast<int>(a)];
}

const char* nameOf(Set s)
{
    const char* names[] = {"no set", "complete set of this variant", "complete set of the other variant",
                           "stopped set with a genuine orig_", "set with a stale orig_"};
    return names[static_cast<int>(s)];
}

// The disk changes after which an install of the full variant with backup has
// named the archive in its record, ahead of changing it.
std::int64_t stopAheadOfSound()
{
    static const std::int64_t found = [] {
        for (std::int64_t k = 0; k < 200; ++k) {
            TwoVariantGame game;
            game.writeOriginals();
            stopDiskChangesAfter(k);
            (void)install(game, Variant::full, true);
            stopDiskChangesAfter(-1);
            auto text = readWholeFile(joinPath(game.backup(), "uninstall.json"));
            auto record = text ? parseUninstallRecord(*text) : Result<uninstallData>(std::unexpected(Error{}));
            if (record && record->Runs.contains(sound) && !record->Sha.contains(sound))
                return k;
        }
        return std::int64_t{-1};
    }();
    return found;
}

void makeSet(TwoVariantGame& game, Set set)
{
    switch (set) {
    case Set::none:
        return;
    case Set::thisVariant:
    case Set::staleOrig:
        ASSERT_TRUE(install(game, Variant::full, true));
        break;
    case Set::otherVariant:
        ASSERT_TRUE(install(game, Variant::actors, true));
        break;
    case Set::stoppedWithGenuineOrig:
        ASSERT_GE(stopAheadOfSound(), 0);
        stopDiskChangesAfter(stopAheadOfSound());
        (void)install(game, Variant::full, true);
        stopDiskChangesAfter(-1);
        break;
    }
    if (set == Set::staleOrig) {
        // An orig_ that holds the voiced bytes, as an install over a patched archive
        // leaves it.
        const FakeArchive& a = game.archive(sound);
        std::vector<std::byte> russian;
        for (const TestRun& r : a.runs)
            russian.insert(russian.end(), a.voiced.begin() + r.off, a.voiced.begin() + r.off + r.len);
        ASSERT_TRUE(writeWholeFile(game.origPath(sound), deflateZlib(russian)));
    }
    game.writeOriginals();
}

void shapeArchive(const TwoVariantGame& game, Archive state)
{
    const FakeArchive& a = game.archive(sound);
    std::vector<std::byte> bytes = a.original;
    switch (state) {
    case Archive::original:
    case Archive::locked:
        break;
    case Archive::chosen:
        bytes = a.voiced;
        break;
    case Archive::otherVariant:
        bytes = a.actors;
        break;
    case Archive::ourStoppedPatch: // the first three runs written
        for (std::size_t k = 0; k < 3; ++k)
            std::copy_n(a.voiced.begin() + a.runs[k].off, a.runs[k].len, bytes.begin() + a.runs[k].off);
        break;
    case Archive::modInsideRuns: // in a run that the actors do not have
        bytes[static_cast<std::size_t>(a.runs[0].off) + 1] ^= std::byte{1};
        break;
    case Archive::modOutsideRuns:
        bytes[static_cast<std::size_t>(a.runs[0].off) - 3] ^= std::byte{1};
        break;
    }
    ASSERT_TRUE(writeWholeFile(game.path(sound), bytes));
}

// The archive's bytes at the full variant's runs, back to back.
std::vector<std::byte> atFullRuns(const TwoVariantGame& game, const std::vector<std::byte>& archive)
{
    std::vector<std::byte> out;
    for (const TestRun& r : game.archive(sound).runs)
        out.insert(out.end(), archive.begin() + r.off, archive.begin() + r.off + r.len);
    return out;
}

} // namespace

TEST(BackupTruth, DecisionTable)
{
    using A = Archive;
    using S = Set;
    using I = Outcome;
    using O = Orig;
    using R = After;
    // With a set beside the game, "without backup" keeps it true all the same.
    const Row rows[] = {
        {A::original, S::none, false, I::ok, O::none, R::noSet},
        {A::original, S::none, true, I::ok, O::fresh, R::ok},
        {A::original, S::thisVariant, false, I::ok, O::fresh, R::ok},
        {A::original, S::thisVariant, true, I::ok, O::fresh, R::ok},
        {A::original, S::otherVariant, false, I::ok, O::fresh, R::ok},
        {A::original, S::otherVariant, true, I::ok, O::fresh, R::ok},
        {A::original, S::stoppedWithGenuineOrig, false, I::ok, O::fresh, R::ok},
        {A::original, S::stoppedWithGenuineOrig, true, I::ok, O::fresh, R::ok},
        {A::original, S::staleOrig, false, I::ok, O::fresh, R::ok},
        {A::original, S::staleOrig, true, I::ok, O::fresh, R::ok},

        // Already patched: the original is only where a genuine orig_ holds it.
        {A::chosen, S::none, false, I::ok, O::none, R::noSet},
        // Where it is nowhere, the archive's own bytes are no original either: no
        // orig_ is written, one already there stays, and the record does not vouch.
        {A::chosen, S::none, true, I::ok, O::none, R::fails},
        {A::chosen, S::thisVariant, false, I::ok, O::kept, R::ok},
        {A::chosen, S::thisVariant, true, I::ok, O::kept, R::ok},
        {A::chosen, S::otherVariant, false, I::ok, O::kept, R::fails},
        {A::chosen, S::otherVariant, true, I::ok, O::kept, R::fails},
        {A::chosen, S::stoppedWithGenuineOrig, false, I::ok, O::kept, R::ok},
        {A::chosen, S::stoppedWithGenuineOrig, true, I::ok, O::kept, R::ok},
        {A::chosen, S::staleOrig, false, I::ok, O::kept, R::fails},
        {A::chosen, S::staleOrig, true, I::ok, O::kept, R::fails},

        // The other variant is never taken for our own stopped patch, unless the
        // record says this install was under way there and its orig_ proves it.
        {A::otherVariant, S::none, false, I::ok, O::none, R::noSet},
        {A::otherVariant, S::none, true, I::oursWithoutSet, O::none, R::noSet},
        {A::otherVariant, S::thisVariant, false, I::otherVariant, O::kept, R::ok},
        {A::otherVariant, S::thisVariant, true, I::otherVariant, O::kept, R::ok},
        {A::otherVariant, S::otherVariant, false, I::otherVariant, O::kept, R::ok},
        {A::otherVariant, S::otherVariant, true, I::otherVariant, O::kept, R::ok},
        {A::otherVariant, S::stoppedWithGenuineOrig, false, I::ok, O::kept, R::ok},
        {A::otherVariant, S::stoppedWithGenuineOrig, true, I::ok, O::kept, R::ok},
        {A::otherVariant, S::staleOrig, false, I::otherVariant, O::kept, R::fails},
        {A::otherVariant, S::staleOrig, true, I::otherVariant, O::kept, R::fails},

        {A::ourStoppedPatch, S::none, false, I::ok, O::none, R::noSet},
        {A::ourStoppedPatch, S::none, true, I::modded, O::none, R::noSet},
        {A::ourStoppedPatch, S::thisVariant, false, I::modded, O::kept, R::ok},
        {A::ourStoppedPatch, S::thisVariant, true, I::modded, O::kept, R::ok},
        {A::ourStoppedPatch, S::otherVariant, false, I::modded, O::kept, R::fails},
        {A::ourStoppedPatch, S::otherVariant, true, I::modded, O::kept, R::fails},
        {A::ourStoppedPatch, S::stoppedWithGenuineOrig, false, I::ok, O::kept, R::ok},
        {A::ourStoppedPatch, S::stoppedWithGenuineOrig, true, I::ok, O::kept, R::ok},
        {A::ourStoppedPatch, S::staleOrig, false, I::modded, O::kept, R::fails},
        {A::ourStoppedPatch, S::staleOrig, true, I::modded, O::kept, R::fails},

        // Another mod's archive that the set cannot bring back holds none of the
        // voice-over: nothing of ours is in it to undo, and the restore leaves it
        // as it is and names it.
        {A::modInsideRuns, S::none, false, I::ok, O::none, R::noSet},
        {A::modInsideRuns, S::none, true, I::modded, O::none, R::noSet},
        {A::modInsideRuns, S::thisVariant, false, I::modded, O::kept, R::ok},
        {A::modInsideRuns, S::thisVariant, true, I::modded, O::kept, R::ok},
        {A::modInsideRuns, S::otherVariant, false, I::modded, O::kept, R::leftAsIs},
        {A::modInsideRuns, S::otherVariant, true, I::modded, O::kept, R::leftAsIs},
        {A::modInsideRuns, S::stoppedWithGenuineOrig, false, I::ok, O::kept, R::ok},
        {A::modInsideRuns, S::stoppedWithGenuineOrig, true, I::ok, O::kept, R::ok},
        {A::modInsideRuns, S::staleOrig, false, I::modded, O::kept, R::leftAsIs},
        {A::modInsideRuns, S::staleOrig, true, I::modded, O::kept, R::leftAsIs},

        {A::modOutsideRuns, S::none, false, I::modded, O::none, R::noSet},
        {A::modOutsideRuns, S::none, true, I::modded, O::none, R::noSet},
        {A::modOutsideRuns, S::thisVariant, false, I::modded, O::kept, R::leftAsIs},
        {A::modOutsideRuns, S::thisVariant, true, I::modded, O::kept, R::leftAsIs},
        {A::modOutsideRuns, S::otherVariant, false, I::modded, O::kept, R::leftAsIs},
        {A::modOutsideRuns, S::otherVariant, true, I::modded, O::kept, R::leftAsIs},
        {A::modOutsideRuns, S::stoppedWithGenuineOrig, false, I::modded, O::kept, R::leftAsIs},
        {A::modOutsideRuns, S::stoppedWithGenuineOrig, true, I::modded, O::kept, R::leftAsIs},
        {A::modOutsideRuns, S::staleOrig, false, I::modded, O::kept, R::leftAsIs},
        {A::modOutsideRuns, S::staleOrig, true, I::modded, O::kept, R::leftAsIs},

        // Found in the verification pass, before anything changes.
        {A::locked, S::none, false, I::noAccess, O::none, R::noSet},
        {A::locked, S::none, true, I::noAccess, O::none, R::noSet},
        {A::locked, S::thisVariant, false, I::noAccess, O::kept, R::ok},
        {A::locked, S::thisVariant, true, I::noAccess, O::kept, R::ok},
        {A::locked, S::otherVariant, false, I::noAccess, O::kept, R::ok},
        {A::locked, S::otherVariant, true, I::noAccess, O::kept, R::ok},
        {A::locked, S::stoppedWithGenuineOrig, false, I::noAccess, O::kept, R::ok},
        {A::locked, S::stoppedWithGenuineOrig, true, I::noAccess, O::kept, R::ok},
        {A::locked, S::staleOrig, false, I::noAccess, O::kept, R::ok},
        {A::locked, S::staleOrig, true, I::noAccess, O::kept, R::ok},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(nameOf(row.archive)) + ", " + nameOf(row.set) +
                     (row.backup ? ", backup asked" : ", no backup asked"));
        TwoVariantGame game;
        game.writeOriginals();
        makeSet(game, row.set);
        shapeArchive(game, row.archive);
        const std::vector<std::byte> before = game.onDisk(sound);
        const auto origBefore = readWholeFile(game.origPath(sound));
        const FolderImage folderBefore = imageOf(game);

        if (row.archive == Archive::locked)
            refuseWritingTo(game.path(sound));
        Result<> done = install(game, Variant::full, row.backup);
        refuseWritingTo("");

        switch (row.install) {
        case Outcome::ok:
            ASSERT_TRUE(done) << done.error().text;
            EXPECT_TRUE(game.allVoiced(Variant::full));
            break;
        case Outcome::modded:
            EXPECT_EQ(done ? "OK" : done.error().text, modded);
            break;
        case Outcome::otherVariant:
            EXPECT_EQ(done ? "OK" : done.error().text, ourOtherVariant);
            EXPECT_TRUE(!done && done.error().cause == Cause::ourVoiceOver);
            break;
        case Outcome::oursWithoutSet:
            EXPECT_EQ(done ? "OK" : done.error().text, oursWithoutSet);
            EXPECT_TRUE(!done && done.error().cause != Cause::ourVoiceOver);
            break;
        case Outcome::noAccess:
            EXPECT_TRUE(!done && done.error().text.starts_with(std::string("нет доступа к ") + sound +
                                                               " (закройте игру): "))
                << (done ? "OK" : done.error().text);
            break;
        }
        if (row.install != Outcome::ok) {
            EXPECT_EQ(imageOf(game), folderBefore) << "a refusal changes nothing";
        }

        const auto origAfter = readWholeFile(game.origPath(sound));
        switch (row.orig) {
        case Orig::none:
            EXPECT_FALSE(origAfter) << "no orig_ file";
            break;
        case Orig::kept:
            ASSERT_TRUE(origBefore && origAfter);
            EXPECT_EQ(*origAfter, *origBefore);
            break;
        case Orig::fresh: {
            ASSERT_TRUE(origAfter);
            auto content = inflateZlib(*origAfter);
            ASSERT_TRUE(content);
            EXPECT_EQ(Bytes(content->begin(), content->end()), atFullRuns(game, before))
                << "the archive's bytes as the install found them";
            break;
        }
        }

        const std::vector<std::byte> installed = game.onDisk(sound);
        switch (row.restore) {
        case After::noSet:
            EXPECT_FALSE(fileExists(joinPath(game.backup(), "uninstall.json")));
            break;
        case After::ok: {
            Result<> restored = restore(game);
            ASSERT_TRUE(restored) << restored.error().text;
            EXPECT_TRUE(game.allOriginal());
            break;
        }
        case After::leftAsIs: {
            auto restored = Uninstall(game.store(), game.backup(), quietProgress);
            ASSERT_TRUE(restored) << restored.error().text;
            EXPECT_EQ(restored->leftAsIs, std::vector<std::string>{sound});
            EXPECT_EQ(game.onDisk(sound), installed) << "left as it is";
            for (const FakeArchive& a : game.archives()) {
                if (a.name != sound) {
                    EXPECT_EQ(game.onDisk(a.name), a.original) << a.name;
                }
            }
            break;
        }
        case After::fails: {
            Result<> restored = restore(game);
            EXPECT_TRUE(!restored && restored.error().text.starts_with(soundNotRestored))
                << (restored ? "OK" : restored.error().text);
            EXPECT_EQ(game.onDisk(sound), installed) << "what cannot be made original is left alone";
            for (const FakeArchive& a : game.archives()) {
                if (a.name != sound) {
                    EXPECT_EQ(game.onDisk(a.name), a.original) << a.name;
                }
            }
            break;
        }
        }
    }
}

// The actors' variant with a backup, then the full variant without one: the full
// variant's runs hold the actors' bytes, yet the archives are not ours to finish.
// The restore then brings back English whole.
TEST(BackupTruth, FullVariantOverTheActorsIsRefusedAndTheRestoreIsWhole)
{
    TwoVariantGame game;
    game.writeOriginals();
    ASSERT_TRUE(install(game, Variant::actors, true));
    const FolderImage actorsInstalled = imageOf(game);

    auto full = install(game, Variant::full, false);
    EXPECT_EQ(full ? "OK" : full.error().text, oursToReplace(TwoVariantGame::marker));
    EXPECT_EQ(imageOf(game), actorsInstalled);

    // Asking for a backup as well changes nothing: the English orig_ files stay.
    auto withBackup = install(game, Variant::full, true);
    EXPECT_FALSE(withBackup);
    EXPECT_EQ(imageOf(game), actorsInstalled);
    for (const FakeArchive& a : game.archives())
        EXPECT_TRUE(game.originalOnDisk(a)) << a.name;

    ASSERT_TRUE(restore(game));
    EXPECT_TRUE(game.allOriginal());
}

// An archive left patched by a stopped install without backup gets no orig_ (its
// original is nowhere); once the file integrity check has put the original back,
// the next install saves that original.
TEST(BackupTruth, OriginalBroughtBackByTheIntegrityCheckReplacesAStaleOrig)
{
    for (const char* stale : {TwoVariantGame::marker, TwoVariantGame::ui}) {
        SCOPED_TRACE(stale);
        TwoVariantGame game;
        game.writeOriginals();
        ASSERT_TRUE(writeWholeFile(game.path(stale), game.archive(stale).voiced));
        ASSERT_TRUE(install(game, Variant::full, true));

        // The restore cannot bring back what was never saved, and says so.
        FolderImage installed = imageOf(game);
        auto restored = restore(game);
        EXPECT_TRUE(!restored && restored.error().text.starts_with(std::string("не удалось вернуть оригинал: ") + stale))
            << (restored ? "OK" : restored.error().text);
        putBack(game, installed);

        game.writeOriginals(); // the file integrity check
        ASSERT_TRUE(install(game, Variant::full, true));
        ASSERT_TRUE(restore(game));
        EXPECT_TRUE(game.allOriginal());
    }
}

// An archive held by the running game stops the install with backup before
// anything changes; a retry without backup then keeps no set, so nothing claims
// the game can be restored from one.
TEST(BackupTruth, ArchiveHeldByTheGameStopsTheInstallBeforeAnyChange)
{
    TwoVariantGame game;
    game.writeOriginals();
    const FolderImage before = imageOf(game);
    refuseWritingTo(game.path(sound));
    auto held = install(game, Variant::full, true);
    refuseWritingTo("");
    EXPECT_TRUE(!held && held.error().text.starts_with(std::string("нет доступа к ") + sound + " (закройте игру): "))
        << (held ? "OK" : held.error().text);
    EXPECT_EQ(imageOf(game), before);
    EXPECT_FALSE(fileExists(game.backup()));

    // Held even against reading, it gets the same advice.
    refuseReadingOf({game.path(sound)});
    auto unreadable = install(game, Variant::full, true);
    refuseReadingOf({});
    EXPECT_TRUE(!unreadable &&
                unreadable.error().text.starts_with(std::string("нет доступа к ") + sound + " (закройте игру): "))
        << (unreadable ? "OK" : unreadable.error().text);
    EXPECT_EQ(imageOf(game), before);

    ASSERT_TRUE(install(game, Variant::full, false));
    auto restored = restore(game);
    EXPECT_TRUE(!restored && restored.error().text.starts_with("нет данных для восстановления: "));
}

// A set that names only the archives before the one where an install stopped is
// kept true by the next install, backup asked or not; and a restore from a set
// that misses an archive which is not original does not say OK.
TEST(BackupTruth, SetMissingLaterArchivesIsCompletedOrReported)
{
    for (bool backup : {false, true}) {
        SCOPED_TRACE(backup ? "retried with backup" : "retried without backup");
        TwoVariantGame game;
        game.writeOriginals();
        stopDiskChangesAfter(stopAheadOfSound());
        (void)install(game, Variant::full, true);
        stopDiskChangesAfter(-1);
        ASSERT_FALSE(game.setNames(TwoVariantGame::sound) && game.setNames("none")); // the set names what it reached

        ASSERT_TRUE(install(game, Variant::full, backup));
        for (const FakeArchive& a : game.archives())
            EXPECT_TRUE(game.setNames(a.name)) << a.name;
        ASSERT_TRUE(restore(game));
        EXPECT_TRUE(game.allOriginal());
    }

    // The record lost its member for one archive that is patched: the restore
    // brings back the others and names the one it could not.
    TwoVariantGame game;
    game.writeOriginals();
    ASSERT_TRUE(install(game, Variant::full, true));
    auto record = parseUninstallRecord(*readWholeFile(joinPath(game.backup(), "uninstall.json")));
    ASSERT_TRUE(record);
    record->Runs.erase(sound);
    ASSERT_TRUE(writeWholeFile(joinPath(game.backup(), "uninstall.json"), bytesOf(writeUninstallRecord(*record))));
    auto restored = restore(game);
    EXPECT_EQ(restored ? "OK" : restored.error().text,
              soundNotRestored + "верните эти файлы проверкой целостности файлов игры");
    EXPECT_EQ(game.onDisk(sound), game.archive(sound).voiced);
    EXPECT_EQ(game.onDisk(TwoVariantGame::voice), game.archive(TwoVariantGame::voice).original);
}

// A set whose record names one archive twice, in two letter cases, cannot tell
// which orig_ holds its original: the install refuses it, the restore leaves that
// archive alone.
TEST(BackupTruth, TwoMembersForOneArchiveMakeTheSetDamaged)
{
    TwoVariantGame game;
    game.writeOriginals();
    ASSERT_TRUE(install(game, Variant::full, true));
    auto record = parseUninstallRecord(*readWholeFile(joinPath(game.backup(), "uninstall.json")));
    ASSERT_TRUE(record);
    record->Runs["SOUND.vpak"] = record->Runs[sound];
    ASSERT_TRUE(writeWholeFile(joinPath(game.backup(), "uninstall.json"), bytesOf(writeUninstallRecord(*record))));

    ASSERT_TRUE(writeWholeFile(game.path(sound), game.archive(sound).original));
    auto again = install(game, Variant::full, true);
    EXPECT_EQ(again ? "OK" : again.error().text, std::string("резервная копия ") + sound + " повреждена");
    ASSERT_TRUE(writeWholeFile(game.path(sound), game.archive(sound).voiced));
    auto restored = restore(game);
    EXPECT_EQ(restored ? "OK" : restored.error().text,
              "не удалось вернуть оригинал: SOUND.vpak, sound.vpak — верните эти файлы проверкой целостности файлов "
              "игры (резервная копия SOUND.vpak повреждена; резервная копия sound.vpak повреждена)");
    EXPECT_EQ(game.onDisk(sound), game.archive(sound).voiced);
    EXPECT_EQ(game.onDisk(TwoVariantGame::marker), game.archive(TwoVariantGame::marker).original);
}

// The manifest's facts are found by name whatever the letter case, one for every
// archive however many variants name it, and a variant that disagrees marks it.
TEST(BackupTruth, ArchiveFactsAreFoundByNameIgnoringCase)
{
    auto entry = [](const char* name, std::int64_t size) {
        VpakInfo e;
        e.Name = name;
        e.Mode = "runs";
        e.Size = size;
        e.ShaOrig = "o";
        e.ShaNew = "n";
        return e;
    };
    Manifest manifest;
    manifest.Variants["full"] = {entry("Zeta.vpak", 1), entry("alpha.vpak", 2), entry("_x.vpak", 3),
                                 entry("Beta.vpak", 4)};
    manifest.Variants["actors"] = {entry("ZETA.VPAK", 1), entry("beta.vpak", 5)};
    std::vector<ArchiveFacts> facts = archiveFacts(manifest);
    ASSERT_EQ(facts.size(), 4u);
    // Each is named as the first variant in the manifest's order names it.
    const struct {
        const char* asked;
        const char* found; // nullptr: not known
        bool agreed;
    } cases[] = {
        {"zeta.vpak", "ZETA.VPAK", true}, {"ALPHA.vpak", "alpha.vpak", true}, {"_X.VPAK", "_x.vpak", true},
        {"beta.VPAK", "beta.vpak", false}, {"gamma.vpak", nullptr, true},    {"", nullptr, true},
        {"alpha.vpa", nullptr, true},
    };
    for (const auto& c : cases) {
        const ArchiveFacts* f = findFacts(facts, c.asked);
        if (!c.found) {
            EXPECT_EQ(f, nullptr) << c.asked;
            continue;
        }
        ASSERT_NE(f, nullptr) << c.asked;
        EXPECT_EQ(f->name, c.found);
        EXPECT_EQ(f->agreed, c.agreed) << c.asked;
    }
    EXPECT_EQ(findFacts(facts, "zeta.vpak")->shaNews.size(), 2u);
}

// Free space is checked before anything changes: the orig_ files (runs at their
// zlib bound, whole files at their size), the whole-file swaps and 1 MiB.
TEST(BackupTruth, NotEnoughFreeSpaceStopsTheInstallBeforeAnyChange)
{
    TwoVariantGame game;
    game.writeOriginals();
    const FolderImage before = imageOf(game);
    pretendFreeDiskBytes(std::uint64_t{1} << 20);
    auto full = install(game, Variant::full, true);
    pretendFreeDiskBytes(std::nullopt);
    EXPECT_EQ(full ? "OK" : full.error().text, "недостаточно места на диске: нужно 2 МБ, свободно 1 МБ");
    EXPECT_EQ(imageOf(game), before);

    pretendFreeDiskBytes((std::uint64_t{2} << 20) + 5);
    auto enough = install(game, Variant::full, true);
    pretendFreeDiskBytes(std::nullopt);
    EXPECT_TRUE(enough) << enough.error().text;
}

// The uninstaller copy, when the caller makes one, counts with the rest: the sum
// with it is the sum without plus its size, and a disk with room for the set but
// not for the copy is refused before any change.
TEST(BackupTruth, FreeSpaceCountsTheUninstallerCopy)
{
    constexpr std::uint64_t mib = std::uint64_t{1} << 20;
    const std::uint64_t copyBytes = 300 * mib; // about the release's executable
    TwoVariantGame game;
    game.writeOriginals();
    bool copied = false;
    auto copy = [&](LastWritesAfter) { copied = true; };
    actorsOnly = false;
    pretendFreeDiskBytes(2 * mib + 5);
    auto withoutCopy = Install(game.store(), game.exe(), game.backup(), quietProgress);
    EXPECT_TRUE(withoutCopy) << withoutCopy.error().text;
    ASSERT_TRUE(restore(game));
    ASSERT_TRUE(removeTree(game.backup()));
    const FolderImage restored = imageOf(game);

    auto refused = Install(game.store(), game.exe(), game.backup(), quietProgress, copy, copyBytes);
    EXPECT_EQ(refused ? "OK" : refused.error().text, "недостаточно места на диске: нужно 302 МБ, свободно 2 МБ");
    EXPECT_FALSE(copied);
    EXPECT_EQ(imageOf(game), restored);
    EXPECT_FALSE(fileExists(game.backup()));

    pretendFreeDiskBytes(302 * mib + 5);
    auto enough = Install(game.store(), game.exe(), game.backup(), quietProgress, copy, copyBytes);
    pretendFreeDiskBytes(std::nullopt);
    EXPECT_TRUE(enough) << enough.error().text;
    EXPECT_TRUE(copied);
}

// A file of the set that is there but cannot be read now (another program holds
// it) is unknown, not missing and not "not genuine": with the record or the
// archive's orig_ held, the install stops before any change and names the file,
// whatever the archive holds; once the file is free again, the set is as good as
// before.
TEST(BackupTruth, SetFilesThatCannotBeReadNowStopTheInstallBeforeAnyChange)
{
    const Archive states[] = {Archive::original, Archive::chosen, Archive::otherVariant, Archive::ourStoppedPatch,
                              Archive::modInsideRuns, Archive::locked};
    for (Archive state : states) {
        for (bool heldRecord : {false, true}) {
            for (bool backup : {false, true}) {
                SCOPED_TRACE(std::string(nameOf(state)) + (heldRecord ? ", record held" : ", orig_ held") +
                             (backup ? ", backup asked" : ", no backup asked"));
                TwoVariantGame game;
                game.writeOriginals();
                makeSet(game, Set::thisVariant);
                shapeArchive(game, state);
                const FolderImage before = imageOf(game);
                const std::string held = heldRecord ? joinPath(game.backup(), "uninstall.json") : game.origPath(sound);

                refuseReadingOf({held});
                if (state == Archive::locked)
                    refuseWritingTo(game.path(sound));
                Result<> done = install(game, Variant::full, backup);
                refuseWritingTo("");
                refuseReadingOf({});
                EXPECT_TRUE(!done && done.error().text.starts_with("файл " + held + " сейчас нельзя прочитать"))
                    << (done ? "OK" : done.error().text);
                EXPECT_EQ(imageOf(game), before) << "nothing changed";

                // Free again: the complete set restores every archive, as before.
                ASSERT_TRUE(restore(game));
                EXPECT_TRUE(game.allOriginal());
            }
        }
    }
}

// The player's story: the set of a complete install, the file integrity check
// puts one archive back, and another program holds the other archives' orig_
// files for a moment. The install with backup must not save the still Russian
// archives over their orig_ files: it stops, and once they are free it completes
// and the restore brings back English whole.
TEST(BackupTruth, HeldOrigFilesAfterTheIntegrityCheckAreNeverOverwritten)
{
    TwoVariantGame game;
    game.writeOriginals();
    ASSERT_TRUE(install(game, Variant::full, true));
    ASSERT_TRUE(writeWholeFile(game.path(TwoVariantGame::marker), game.archive(TwoVariantGame::marker).original));
    const FolderImage before = imageOf(game);

    refuseReadingOf({game.origPath(TwoVariantGame::voice), game.origPath(sound)});
    auto held = install(game, Variant::full, true);
    refuseReadingOf({});
    EXPECT_TRUE(!held && held.error().text.find("сейчас нельзя прочитать (закройте другие программы и попробуйте "
                                                "снова)") != std::string::npos)
        << (held ? "OK" : held.error().text);
    EXPECT_EQ(imageOf(game), before);

    ASSERT_TRUE(install(game, Variant::full, true));
    ASSERT_TRUE(restore(game));
    EXPECT_TRUE(game.allOriginal());
}

// In the restore an orig_ that cannot be read now is that archive's failure,
// named with its reason; the others come back, and a second restore finishes.
TEST(BackupTruth, HeldOrigFileFailsOnlyItsArchiveInTheRestore)
{
    for (const char* heldArchive : {sound, TwoVariantGame::ui}) {
        SCOPED_TRACE(heldArchive);
        TwoVariantGame game;
        game.writeOriginals();
        ASSERT_TRUE(install(game, Variant::full, true));
        const std::string held = game.origPath(heldArchive);
        refuseReadingOf({held});
        auto first = restore(game);
        refuseReadingOf({});
        ASSERT_FALSE(first);
        EXPECT_TRUE(first.error().text.starts_with(std::string("не удалось вернуть оригинал: ") + heldArchive + " — "))
            << first.error().text;
        EXPECT_NE(first.error().text.find("файл " + held + " сейчас нельзя прочитать"), std::string::npos)
            << first.error().text;
        for (const FakeArchive& a : game.archives()) {
            if (a.name != heldArchive) {
                EXPECT_EQ(game.onDisk(a.name), a.original) << a.name;
            }
        }
        EXPECT_TRUE(game.originalOnDisk(game.archive(heldArchive)));

        ASSERT_TRUE(restore(game));
        EXPECT_TRUE(game.allOriginal());
    }
}

// Where the system refuses writing to an archive, the player is told what to do
// about that cause rather than to close the game, and nothing changes: for a
// protected folder, to run the installer as administrator or move the game; a
// read-only archive is named as such, in the install before any change, and the
// restore that it alone stops leads with clearing the mark.
TEST(BackupTruth, RefusedWritingGetsTheAdviceOfItsCause)
{
    enum class Said { exactly, first }; // the error is the advice, or begins with it
    enum class Restore { notTried, refusedToo };
    struct Case {
        Cause cause;
        const char* archive;
        std::vector<bool> backups;
        std::string advice;
        Said said;
        Restore restore;
    };
    auto readOnly = [](const char* archive) {
        return std::string("файл ") + archive +
            " только для чтения — снимите этот атрибут в свойствах файла и запустите русификатор снова";
    };
    const Case cases[] = {
        {Cause::refused, sound, {true},
         std::string("нет прав на запись в ") + sound + " — запустите русификатор от имени администратора",
         Said::first, Restore::notTried},
        {Cause::readOnly, sound, {false, true}, readOnly(sound), Said::exactly, Restore::refusedToo},
        // A whole-file archive is swapped in by a rename, which a read-only mark
        // refuses on Windows only (the platform's tests show that).
        {Cause::readOnly, TwoVariantGame::ui, {false, true}, readOnly(TwoVariantGame::ui), Said::exactly,
         Restore::notTried},
    };
    for (const Case& c : cases) {
        TwoVariantGame game;
        game.writeOriginals();
        const FolderImage before = imageOf(game);
        for (bool backup : c.backups) {
            refuseWritingTo(game.path(c.archive), c.cause);
            auto refused = install(game, Variant::full, backup);
            refuseWritingTo("");
            ASSERT_FALSE(refused) << c.archive;
            if (c.said == Said::exactly) {
                EXPECT_EQ(refused.error().text, c.advice) << c.archive;
            } else {
                EXPECT_TRUE(refused.error().text.starts_with(c.advice)) << refused.error().text;
            }
            EXPECT_EQ(imageOf(game), before) << c.archive;
            EXPECT_FALSE(fileExists(game.backup())) << c.archive;
        }

        if (c.restore == Restore::notTried)
            continue;
        ASSERT_TRUE(install(game, Variant::full, true)) << c.archive;
        refuseWritingTo(game.path(c.archive), c.cause);
        auto restored = restore(game);
        refuseWritingTo("");
        ASSERT_FALSE(restored) << c.archive;
        EXPECT_EQ(restored.error().text, notRestoredReadOnly(c.archive));
        ASSERT_TRUE(restore(game)) << c.archive;
        EXPECT_TRUE(game.allOriginal());
    }
}

// One program per game: while another holder has the game's lock, the install
// and the restore are refused before they touch anything; the lock follows the
// folder, not the spelling of its path.
TEST(BackupTruth, SecondCopyOnTheSameGameIsRefused)
{
    TwoVariantGame game;
    game.writeOriginals();
    ASSERT_TRUE(install(game, Variant::full, true));
    const FolderImage installed = imageOf(game);
    for (const std::string& spelling : {game.dir.path(), game.dir.path() + "/.", game.backup() + "/.."}) {
        SCOPED_TRACE(spelling);
        auto other = GameLock::take(spelling);
        ASSERT_TRUE(other) << other.error().text;
        auto again = install(game, Variant::actors, true);
        EXPECT_EQ(again ? "OK" : again.error().text, anotherCopyText);
        auto restored = restore(game);
        EXPECT_EQ(restored ? "OK" : restored.error().text, anotherCopyText);
        EXPECT_EQ(imageOf(game), installed);
    }
    ASSERT_TRUE(restore(game));
    EXPECT_TRUE(game.allOriginal());
}

// What the pre-flight checked stays true: the archives are held open for writing
// from the check until each is patched, so a game started once the patching has
// begun cannot take an archive from under the install.
TEST(BackupTruth, GameStartedDuringTheInstallCannotTakeAnArchive)
{
    for (const char* later : {TwoVariantGame::voice, sound, TwoVariantGame::ui}) {
        SCOPED_TRACE(later);
        TwoVariantGame game;
        game.writeOriginals();
        actorsOnly = false;
        auto done = Install(game.store(), game.exe(), game.backup(), [&](std::string_view message, int) {
            if (message.starts_with("Русификация: "))
                refuseWritingTo(game.path(later)); // the game starts and holds it from now on
        });
        refuseWritingTo("");
        ASSERT_TRUE(done) << done.error().text;
        EXPECT_TRUE(game.allVoiced(Variant::full));
        ASSERT_TRUE(restore(game));
        EXPECT_TRUE(game.allOriginal());
    }
}

// A whole-file archive whose original the manifest cannot tell, holding a
// variant, beside an orig_ file that the record does not name: that file may be
// all the player has of the original, and no install replaces it with the
// archive's Russian bytes, whether it finds nothing to do or patches the others.
TEST(BackupTruth, UnprovableWholeOrigOverAVariantStaysAsItIs)
{
    for (bool markerPutBack : {false, true}) {
        SCOPED_TRACE(markerPutBack ? "the marker put back by the integrity check" : "nothing else to do");
        TwoVariantGame game;
        game.writeOriginals();
        ASSERT_TRUE(install(game, Variant::full, true));
        auto record = parseUninstallRecord(*readWholeFile(joinPath(game.backup(), "uninstall.json")));
        ASSERT_TRUE(record);
        record->Full.erase(TwoVariantGame::ui);
        record->Sha.erase(TwoVariantGame::ui);
        ASSERT_TRUE(writeWholeFile(joinPath(game.backup(), "uninstall.json"), bytesOf(writeUninstallRecord(*record))));
        const std::vector<std::byte> origBefore = *readWholeFile(game.origPath(TwoVariantGame::ui));
        if (markerPutBack) {
            ASSERT_TRUE(writeWholeFile(game.path(TwoVariantGame::marker), game.archive(TwoVariantGame::marker).original));
        }

        auto again = install(game, Variant::full, true);
        EXPECT_EQ(again ? "OK" : again.error().text, markerPutBack ? "OK" : "русификация уже установлена");
        EXPECT_EQ(*readWholeFile(game.origPath(TwoVariantGame::ui)), origBefore);
        EXPECT_FALSE(game.setNames(TwoVariantGame::ui)) << "the record vouches only for what it can prove";
        EXPECT_TRUE(game.allVoiced(Variant::full));
    }
}

namespace {

// The restore and then the removal of its set, as the program does them.
struct RestoreAndRemoval {
    Result<RestoreReport> restored;
    SetRemoval removal;
};

RestoreAndRemoval restoreAndRemove(const TwoVariantGame& game, const std::string& backup, const progressFn& progress)
{
    RestoreAndRemoval out{RestoreReport{}, {}};
    out.restored = Uninstall(game.store(), backup, progress,
                             [&](const RestoreReport& report) { out.removal = removeBackupSet(backup, report.setFiles); });
    return out;
}

RestoreAndRemoval restoreAndRemove(const TwoVariantGame& game)
{
    return restoreAndRemove(game, game.backup(), quietProgress);
}

} // namespace

// The set travels with its game: moved (Steam's "move install folder", a new
// drive letter) or copied (a second library), the game is restored from the set
// beside it, and a copy left behind is not touched.
TEST(BackupTruth, SetFollowsItsGameFolder)
{
    for (bool copied : {false, true}) {
        SCOPED_TRACE(copied ? "copied" : "moved");
        TwoVariantGame game;
        game.writeOriginals();
        ASSERT_TRUE(install(game, Variant::full, true));
        TempDir elsewhere("rus truth другая библиотека");
        const std::string from = game.folder();
        const std::string to = elsewhere / "игра";
        if (copied)
            std::filesystem::copy(fsPath(from), fsPath(to), std::filesystem::copy_options::recursive);
        else
            std::filesystem::rename(fsPath(from), fsPath(to));
        const FolderImage leftBehind = copied ? imageOf(from) : FolderImage{};
        game.relocate(to);

        // The install over the set beside the moved game keeps it, and the record
        // names the game where it is now.
        ASSERT_TRUE(writeWholeFile(game.path(sound), game.archive(sound).original)); // the integrity check
        ASSERT_TRUE(install(game, Variant::full, false));
        EXPECT_EQ(game.record()->GameDir, dirPart(game.exe()));

        RestoreAndRemoval done = restoreAndRemove(game);
        ASSERT_TRUE(done.restored) << done.restored.error().text;
        EXPECT_TRUE(game.allOriginal());
        EXPECT_FALSE(fileExists(game.backup())) << "the set beside the restored game is removed";
        if (copied) {
            EXPECT_EQ(imageOf(from), leftBehind) << "the copy left behind keeps its own set and archives";
        } else {
            EXPECT_FALSE(fileExists(from)) << "nothing is made where the game was";
        }
        if (!copied)
            std::filesystem::create_directories(fsPath(from)); // for the TempDir to remove
    }
}

// Installed from inside the game folder, the record says ".". A restore started
// from another working folder, even one that is an untouched copy of the game,
// restores the game that holds the set and nothing else.
TEST(BackupTruth, RestoreFromAnotherWorkingFolderRestoresTheSetsOwnGame)
{
    for (bool workingFolderIsACopy : {false, true}) {
        SCOPED_TRACE(workingFolderIsACopy ? "working folder: a copy of the game" : "working folder: elsewhere");
        TwoVariantGame game;
        game.writeOriginals();
        TempDir elsewhere("rus truth рабочая папка");
        const std::string copy = elsewhere / "копия игры";
        if (workingFolderIsACopy)
            std::filesystem::copy(fsPath(game.folder()), fsPath(copy), std::filesystem::copy_options::recursive);
        else
            std::filesystem::create_directories(fsPath(copy));
        const FolderImage copyBefore = imageOf(copy);
        {
            WorkingFolder inside(game.folder());
            actorsOnly = false;
            ASSERT_TRUE(Install(game.store(), "MTGrimsail.exe", "ZELTO_backup", quietProgress));
        }
        ASSERT_EQ(game.record()->GameDir, ".");

        RestoreAndRemoval done{RestoreReport{}, {}};
        {
            WorkingFolder inside(copy);
            done = restoreAndRemove(game);
        }
        ASSERT_TRUE(done.restored) << done.restored.error().text;
        EXPECT_TRUE(game.allOriginal());
        EXPECT_EQ(imageOf(copy), copyBefore) << "the working folder is not the game";
        EXPECT_FALSE(fileExists(game.backup()));
    }
}

// A backup folder taken out of its game folder (or a wrong folder pointed at)
// restores nothing anywhere: it is refused before any change, and the player is
// told to put it back.
TEST(BackupTruth, SetOutsideItsGameIsRefusedBeforeAnyChange)
{
    TwoVariantGame game;
    game.writeOriginals();
    ASSERT_TRUE(install(game, Variant::full, true));
    TempDir elsewhere("rus truth не игра");
    const std::string taken = elsewhere / "ZELTO_backup";
    std::filesystem::rename(fsPath(game.backup()), fsPath(taken));
    const FolderImage gameBefore = imageOf(game);
    const FolderImage outsideBefore = imageOf(elsewhere.path());

    RestoreAndRemoval done = restoreAndRemove(game, taken, quietProgress);
    EXPECT_EQ(done.restored ? "OK" : done.restored.error().text,
              "папка " + taken + " лежит не в папке игры (рядом с ней нет DataPC_boot_sound_eng.vpak) — верните её в "
                                 "папку игры, туда, где MTGrimsail.exe, и запустите восстановление оттуда");
    EXPECT_EQ(imageOf(game), gameBefore);
    EXPECT_EQ(imageOf(elsewhere.path()), outsideBefore);

    std::filesystem::rename(fsPath(taken), fsPath(game.backup()));
    ASSERT_TRUE(restoreAndRemove(game).restored);
    EXPECT_TRUE(game.allOriginal());
}

// Another program changes an archive after the verification pass read it and
// before the backup saved its originals. Where the pass kept the runs' bytes,
// those are what is saved, and the patch then writes over the change; where it
// could not keep them (a small budget stands in for the release's 228 MB of
// runs), the backup reads the runs again and proves them against the digests
// the pass kept, and a whole-file archive is read again and proved against the
// pass's digest. What is not what the pass verified is never saved as the
// original: the install stops before that archive changes, and the set brings
// back every archive before it.
TEST(BackupTruth, ChangeBetweenThePassAndTheBackupIsNeverSavedAsTheOriginal)
{
    struct Row {
        const char* archive;
        bool kept; // the pass keeps the runs' bytes (the product's budget) or only their digests
        bool refused;
    };
    const Row rows[] = {
        {sound, false, true},
        {sound, true, false},
        {TwoVariantGame::ui, false, true},
        {TwoVariantGame::ui, true, true},
    };
    for (const Row& row : rows) {
        for (Variant variant : {Variant::full, Variant::actors}) {
            std::string what = std::string(row.archive) + (row.kept ? ", runs kept" : ", digests kept") + ", " +
                variantName(variant);
            TwoVariantGame game;
            game.writeOriginals();
            const FakeArchive& changed = game.archive(row.archive);
            // A byte inside a run of the variant: the patch writes over it.
            std::size_t at = changed.whole ? 1234 : static_cast<std::size_t>(changed.runsOf(variant)[0].off) + 1;
            std::vector<std::byte> changedBytes = changed.original;
            changedBytes[at] ^= std::byte{0x81};
            pretendGatherBudget(row.kept ? std::nullopt : std::optional<std::uint64_t>(0));
            betweenPassAndChanges([&] { ASSERT_TRUE(changeFromOutside(game.path(row.archive), at)); });
            Result<> done = install(game, variant, true);
            betweenPassAndChanges({});
            pretendGatherBudget(std::nullopt);

            if (!row.refused) {
                ASSERT_TRUE(done) << what << ": " << done.error().text;
                EXPECT_TRUE(game.allVoiced(variant)) << what;
                ASSERT_TRUE(restore(game)) << what;
                EXPECT_TRUE(game.allOriginal()) << what;
                continue;
            }
            ASSERT_FALSE(done) << what;
            EXPECT_EQ(done.error().text, changedDuringInstall(row.archive)) << what;
            EXPECT_EQ(game.onDisk(row.archive), changedBytes) << what << ": the changed archive was left as it is";
            EXPECT_FALSE(game.setNames(row.archive)) << what;
            for (const FakeArchive& a : game.archives()) {
                if (a.name != row.archive) {
                    EXPECT_TRUE(game.originalOnDisk(a)) << what << ": " << a.name;
                }
            }
            // The restore brings back every archive the install changed; the
            // changed one holds none of the voice-over and stays as it is.
            auto restored = Uninstall(game.store(), game.backup(), quietProgress);
            ASSERT_TRUE(restored) << what << ": " << restored.error().text;
            for (const FakeArchive& a : game.archives()) {
                if (a.name != row.archive) {
                    EXPECT_EQ(game.onDisk(a.name), a.original) << what << ": " << a.name;
                }
            }
            EXPECT_EQ(game.onDisk(row.archive), changedBytes) << what;
        }
    }
}

#ifndef _WIN32
// The player saves space: the backup folder moved to another drive and a link
// (`ln -s`) put in its place; then the game copied with `cp -r`, which copies
// the link. The set behind the link is no game's: the restore, the install and
// the check of either game refuse it before any change, and no removal ever
// reaches through it. (Wine 8, under which the Windows tests run, makes no
// junctions or folder links.)
TEST(BackupTruth, LinkedBackupFolderIsRefusedAndNothingIsRemovedThroughIt)
{
    TwoVariantGame game;
    game.writeOriginals();
    ASSERT_TRUE(install(game, Variant::full, true));
    TempDir elsewhere("rus truth другой диск");
    const std::string moved = elsewhere / "ZELTO_backup";
    std::filesystem::rename(fsPath(game.backup()), fsPath(moved));
    std::filesystem::create_directory_symlink(fsPath(moved), fsPath(game.backup()));
    TempDir copies("rus truth копия");
    const std::string copy = copies / "игра";
    std::filesystem::copy(fsPath(game.folder()), fsPath(copy),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    ASSERT_TRUE(std::filesystem::is_symlink(fsPath(joinPath(copy, backupFolderName))));
    const FolderImage setBefore = imageOf(moved);
    const FolderImage gameBefore = imageOf(game);
    const FolderImage copyBefore = imageOf(copy);

    for (const std::string& folder : {game.folder(), copy}) {
        const std::string link = joinPath(folder, backupFolderName);
        for (const std::string& given : {link, link + "/"}) {
            RestoreAndRemoval done = restoreAndRemove(game, given, quietProgress);
            EXPECT_EQ(done.restored ? "OK" : done.restored.error().text, linkedSet(given));
        }
        for (bool backup : {false, true}) {
            Result<> installed =
                Install(game.store(), joinPath(folder, "MTGrimsail.exe"), backup ? link : "", quietProgress);
            EXPECT_EQ(installed ? "OK" : installed.error().text, linkedSet(link));
        }
        auto checked = checkGame(game.store(), joinPath(folder, "MTGrimsail.exe"));
        EXPECT_EQ(checked ? "OK" : checked.error().text, linkedSet(link));
        // Even asked directly, the removal leaves the set behind the link whole.
        SetRemoval removal = removeBackupSet(link, setOwnFiles(*game.record(), archiveFacts(*loadManifest(game.store()))));
        EXPECT_TRUE(removal.setRemains);
        EXPECT_TRUE(removal.error);
    }
    EXPECT_EQ(imageOf(moved), setBefore);
    EXPECT_EQ(imageOf(game), gameBefore);
    EXPECT_EQ(imageOf(copy), copyBefore);

    // Put back in its place, the set restores its game.
    std::filesystem::remove(fsPath(game.backup()));
    std::filesystem::rename(fsPath(moved), fsPath(game.backup()));
    ASSERT_TRUE(restoreAndRemove(game).restored);
    EXPECT_TRUE(game.allOriginal());
}
#endif

// The set's removal takes only the set's own files: the player's photos and saves
// in the backup folder stay, and so does the folder, with a note saying so.
TEST(BackupTruth, RemovalLeavesThePlayersOwnFiles)
{
    TwoVariantGame game;
    game.writeOriginals();
    ASSERT_TRUE(install(game, Variant::full, true));
    ASSERT_TRUE(createDirectories(joinPath(game.backup(), "photos")));
    ASSERT_TRUE(createDirectories(joinPath(game.backup(), "saves")));
    ASSERT_TRUE(createDirectories(joinPath(game.backup(), "пустая")));
    ASSERT_TRUE(writeWholeFile(joinPath(game.backup(), "photos/holiday.jpg"), bytesOf("JFIF")));
    ASSERT_TRUE(writeWholeFile(joinPath(game.backup(), "saves/slot1.sav"), bytesOf("slot 1")));
    ASSERT_TRUE(writeWholeFile(joinPath(game.backup(), "orig_notes.txt"), bytesOf("mine")));

    RestoreAndRemoval done = restoreAndRemove(game);
    ASSERT_TRUE(done.restored) << done.restored.error().text;
    EXPECT_TRUE(game.allOriginal());
    EXPECT_FALSE(done.removal.error);
    EXPECT_FALSE(done.removal.setRemains);
    EXPECT_TRUE(done.removal.folderRemains);
    auto inside = [](const char* folder, const char* file) {
        return utf8Path(std::filesystem::path(folder) / file); // as the system spells it
    };
    EXPECT_EQ(imageOf(game.backup()), (FolderImage{{"orig_notes.txt", bytesOf("mine")},
                                                          {"photos/", {}},
                                                          {inside("photos", "holiday.jpg"), bytesOf("JFIF")},
                                                          {"saves/", {}},
                                                          {inside("saves", "slot1.sav"), bytesOf("slot 1")},
                                                          {"пустая/", {}}}));
}

// A file of the set held at its removal (a scanner that has just read an orig_
// file, past the short waits): the originals are back, the record stays so that
// the set is still whole enough to finish, and a second restore removes it.
TEST(BackupTruth, SetFileHeldAtRemovalKeepsTheRecordUntilTheNextRestore)
{
    for (std::string held : {std::string("orig_") + sound + ".bin", std::string("uninstall.json")}) {
        SCOPED_TRACE(held);
        TwoVariantGame game;
        game.writeOriginals();
        ASSERT_TRUE(install(game, Variant::full, true));
        refuseRemovingOf({joinPath(game.backup(), held)});
        RestoreAndRemoval first = restoreAndRemove(game);
        refuseRemovingOf({});
        ASSERT_TRUE(first.restored) << first.restored.error().text;
        EXPECT_TRUE(game.allOriginal());
        ASSERT_TRUE(first.removal.error);
        EXPECT_NE(first.removal.error->text.find(held), std::string::npos) << first.removal.error->text;
        EXPECT_TRUE(first.removal.setRemains);
        EXPECT_TRUE(first.removal.folderRemains);
        EXPECT_TRUE(fileExists(joinPath(game.backup(), "uninstall.json")));

        RestoreAndRemoval second = restoreAndRemove(game);
        ASSERT_TRUE(second.restored) << second.restored.error().text;
        EXPECT_FALSE(second.removal.error);
        EXPECT_FALSE(fileExists(game.backup()));
        EXPECT_TRUE(game.allOriginal());
    }
}

// A game update replaced an archive with a new release. Where nothing of the
// voice-over is left in it, the restore leaves it as it is, names it and says
// OK; where any run of a variant is still there, or the archive is missing, the
// restore fails as before and the set stays.
TEST(BackupTruth, ArchiveReplacedByAnUpdateIsLeftAsItIsWhenNoVoiceIsInIt)
{
    struct Case {
        const char* what;
        const char* archive;
        std::ptrdiff_t sizeChange; // of the new release against the original
        bool keepsOneVoicedRun;
        bool missing;
        bool leftAsIs;
    };
    const Case cases[] = {
        {"runs archive, same size", sound, 0, false, false, true},
        {"runs archive, larger", TwoVariantGame::voice, 1000, false, false, true},
        {"runs archive, smaller", TwoVariantGame::marker, -500, false, false, true},
        {"whole-file archive, other size", TwoVariantGame::ui, 7, false, false, true},
        // No "sha_orig": neither a variant nor the saved original, so the update's.
        {"whole-file archive, same size", TwoVariantGame::ui, 0, false, false, true},
        {"runs archive holding one voiced run", sound, 0, true, false, false},
        {"archive missing", sound, 0, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TwoVariantGame game;
        game.writeOriginals();
        ASSERT_TRUE(install(game, Variant::full, true));
        const FakeArchive& a = game.archive(c.archive);
        std::vector<std::byte> release = noise(a.original.size() + c.sizeChange, 4242);
        if (c.keepsOneVoicedRun) {
            const TestRun& r = a.runs.back();
            std::copy_n(a.voiced.begin() + r.off, r.len, release.begin() + r.off);
        }
        if (c.missing)
            ASSERT_TRUE(removeFile(game.path(c.archive)));
        else
            ASSERT_TRUE(writeWholeFile(game.path(c.archive), release));
        ProgressLog log;

        RestoreAndRemoval done = restoreAndRemove(game, game.backup(), log.callback());
        for (const FakeArchive& other : game.archives()) {
            if (other.name != c.archive) {
                EXPECT_EQ(game.onDisk(other.name), other.original) << other.name;
            }
        }
        if (!c.leftAsIs) {
            EXPECT_TRUE(!done.restored && done.restored.error().text.starts_with(std::string(
                                              "не удалось вернуть оригинал: ") + c.archive + " — верните"))
                << (done.restored ? "OK" : done.restored.error().text);
            EXPECT_TRUE(fileExists(joinPath(game.backup(), "uninstall.json"))) << "the set stays";
            continue;
        }
        ASSERT_TRUE(done.restored) << done.restored.error().text;
        EXPECT_EQ(done.restored->leftAsIs, std::vector<std::string>{c.archive});
        EXPECT_EQ(game.onDisk(c.archive), release) << "left as it is";
        const std::string line = std::string(c.archive) +
            ": русской озвучки в нём нет (файл заменён обновлением игры или другой программой) — оставлен как есть";
        EXPECT_TRUE(std::ranges::any_of(log.calls, [&](const auto& call) { return call.first == line; }));
        EXPECT_FALSE(fileExists(game.backup()));
    }
}

namespace {

// The archive with its voiced bytes, except where keep(run, byte) says the
// original stays.
template <class Keep>
std::vector<std::byte> partlyVoiced(const FakeArchive& a, Keep original)
{
    std::vector<std::byte> bytes = a.original;
    for (std::size_t k = 0; k < a.runs.size(); ++k) {
        const TestRun& r = a.runs[k];
        for (std::uint32_t i = 0; i < r.len; ++i) {
            if (!original(k, i, r.len))
                bytes[static_cast<std::size_t>(r.off) + i] = a.voiced[static_cast<std::size_t>(r.off) + i];
        }
    }
    return bytes;
}

// One byte outside every run, changed: the set can no longer bring the archive
// back, so the restore must judge whether it still holds the voice-over.
void changeOutsideTheRuns(const FakeArchive& a, std::vector<std::byte>& bytes)
{
    bytes[static_cast<std::size_t>(a.runs[0].off) - 3] ^= std::byte{0x81};
}

} // namespace

// An archive that the set cannot bring back is left as it is only when it holds
// none of the voice-over: a run counts as ours when half of its voiced bytes or
// more stand at their offsets, and a sample of voiced blocks is looked for
// anywhere in it. Nearly voiced archives keep the set; new releases and random
// bytes are left as they are.
TEST(BackupTruth, NearlyVoicedArchiveStillHoldsTheVoiceOver)
{
    using Shape = std::function<std::vector<std::byte>(const FakeArchive&)>;
    struct Case {
        const char* what;
        Shape shape;
        bool staleOrig; // the orig_ holds our own bytes
        bool holds;
    };
    auto lastBytePutBack = [](std::size_t, std::uint32_t i, std::uint32_t len) { return i + 1 == len; };
    const Case cases[] = {
        {"a run short of one byte",
         [&](const FakeArchive& a) {
             auto bytes = partlyVoiced(a, [](std::size_t k, std::uint32_t i, std::uint32_t len) {
                 return k != 2 || i + 1 == len;
             });
             changeOutsideTheRuns(a, bytes);
             return bytes;
         },
         false, true},
        {"every run short of one byte",
         [&](const FakeArchive& a) {
             auto bytes = partlyVoiced(a, lastBytePutBack);
             changeOutsideTheRuns(a, bytes);
             return bytes;
         },
         false, true},
        {"every run short of one byte, the orig_ holding our bytes",
         [&](const FakeArchive& a) {
             auto bytes = partlyVoiced(a, lastBytePutBack);
             changeOutsideTheRuns(a, bytes);
             return bytes;
         },
         true, true},
        {"one run left",
         [](const FakeArchive& a) {
             auto bytes = partlyVoiced(a, [](std::size_t k, std::uint32_t, std::uint32_t) { return k != 4; });
             changeOutsideTheRuns(a, bytes);
             return bytes;
         },
         false, true},
        {"half the runs",
         [](const FakeArchive& a) {
             auto bytes = partlyVoiced(a, [](std::size_t k, std::uint32_t, std::uint32_t) { return k % 2 == 0; });
             changeOutsideTheRuns(a, bytes);
             return bytes;
         },
         false, true},
        {"every run with every other byte put back",
         [](const FakeArchive& a) {
             auto bytes = partlyVoiced(a, [](std::size_t, std::uint32_t i, std::uint32_t) { return i % 2 == 1; });
             changeOutsideTheRuns(a, bytes);
             return bytes;
         },
         false, true},
        {"a shifted copy",
         [](const FakeArchive& a) {
             // Eight bytes inserted at the start move every run.
             std::vector<std::byte> bytes = a.voiced;
             bytes.insert(bytes.begin(), 8, std::byte{0x33});
             return bytes;
         },
         false, true},
        {"every run with only every third byte left",
         [](const FakeArchive& a) {
             auto bytes = partlyVoiced(a, [](std::size_t, std::uint32_t i, std::uint32_t) { return i % 3 != 0; });
             changeOutsideTheRuns(a, bytes);
             return bytes;
         },
         false, false},
        {"a new release that shares no block",
         [](const FakeArchive& a) {
             // The English kept at the runs, everything else new.
             std::vector<std::byte> bytes = noise(a.original.size() + 100, 777);
             for (const TestRun& r : a.runs)
                 std::copy_n(a.original.begin() + r.off, r.len, bytes.begin() + r.off);
             return bytes;
         },
         false, false},
        {"random bytes of the release's size",
         [](const FakeArchive& a) { return noise(a.original.size(), 4243); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TwoVariantGame game;
        game.writeOriginals();
        ASSERT_TRUE(install(game, Variant::full, true));
        const FakeArchive& a = game.archive(sound);
        if (c.staleOrig) {
            ASSERT_TRUE(writeWholeFile(game.origPath(sound), deflateZlib(atFullRuns(game, a.voiced))));
        }
        const std::vector<std::byte> shaped = c.shape(a);
        ASSERT_TRUE(writeWholeFile(game.path(sound), shaped));
        EXPECT_EQ(TwoVariantGame::holdsVoiceOver(a, shaped), c.holds && std::string_view(c.what) != "a shifted copy")
            << "the test's own judgement in place";
        auto checked = checkGame(game.store(), game.exe());
        ASSERT_TRUE(checked) << checked.error().text;

        RestoreAndRemoval done = restoreAndRemove(game);
        EXPECT_EQ(game.onDisk(sound), shaped) << "left as it is either way";
        for (const FakeArchive& other : game.archives()) {
            if (other.name != sound) {
                EXPECT_EQ(game.onDisk(other.name), other.original) << other.name;
            }
        }
        ASSERT_EQ(checked->shortfalls.size(), 1u);
        EXPECT_EQ(checked->shortfalls[0].leftAsIs, !c.holds) << "the game check says what the restore does";
        if (c.holds) {
            EXPECT_TRUE(!done.restored && done.restored.error().text.starts_with(soundNotRestored + "верните"))
                << (done.restored ? "OK" : done.restored.error().text);
            EXPECT_TRUE(fileExists(game.origPath(sound))) << "the set stays";
        } else {
            ASSERT_TRUE(done.restored) << done.restored.error().text;
            EXPECT_EQ(done.restored->leftAsIs, std::vector<std::string>{sound});
        }
    }
}

// A game update of the whole-file archive, of its own size, after an install:
// the manifest cannot tell it from the original, so it is the original from
// then on. A restore leaves it as it is; an install over it saves it afresh
// rather than patching over it, so the restore after that brings back the
// update, never the older release.
TEST(BackupTruth, WholeFileUpdateOfItsSizeIsNeverTakenBack)
{
    constexpr const char* ui = TwoVariantGame::ui;
    for (bool installAgain : {false, true}) {
        SCOPED_TRACE(installAgain ? "installed again over the update" : "restored right after the update");
        TwoVariantGame game;
        game.writeOriginals();
        ASSERT_TRUE(install(game, Variant::full, true));
        const std::vector<std::byte> update = noise(game.archive(ui).original.size(), 2027);
        ASSERT_TRUE(writeWholeFile(game.path(ui), update));
        if (installAgain) {
            ASSERT_TRUE(install(game, Variant::full, true));
            EXPECT_EQ(*readWholeFile(game.origPath(ui)), update);
        }
        RestoreAndRemoval done = restoreAndRemove(game);
        ASSERT_TRUE(done.restored) << done.restored.error().text;
        EXPECT_EQ(game.onDisk(ui), update);
        EXPECT_EQ(done.restored->leftAsIs, installAgain ? std::vector<std::string>{} : std::vector<std::string>{ui});
    }
}

// After a game update the restore judges the archive from the payloads of the
// copy; a damaged payload there is the installer's damage, told as such.
TEST(BackupTruth, DamagedPayloadOfTheCopyIsToldAsDamage)
{
    for (std::ptrdiff_t at : {std::ptrdiff_t{20}, std::ptrdiff_t{-1}}) {
        SCOPED_TRACE(at);
        TwoVariantGame game;
        game.writeOriginals();
        ASSERT_TRUE(install(game, Variant::full, true));
        ASSERT_TRUE(writeWholeFile(game.path(sound), noise(game.archive(sound).original.size() + 10, 99)));
        ASSERT_TRUE(game.damageStore("patchdata/full_sound.vpak.patch", at));
        const FolderImage before = imageOf(game);
        auto restored = restore(game);
        EXPECT_EQ(restored ? "OK" : restored.error().text,
                  "русификатор повреждён (full_sound.vpak.patch) — скачайте его заново");
        EXPECT_TRUE(fileExists(joinPath(game.backup(), "uninstall.json"))) << "the set stays";
        EXPECT_EQ(game.onDisk(sound), before.at(sound));
        auto checked = checkGame(game.store(), game.exe());
        EXPECT_EQ(checked ? "OK" : checked.error().text,
                  "русификатор повреждён (full_sound.vpak.patch) — скачайте его заново");
    }
}

// The advice fits what is in the way: a record held by another program is not
// "no data"; archives held by the running game lead with closing it.
TEST(BackupTruth, AdviceFitsWhatStandsInTheWay)
{
    TwoVariantGame game;
    game.writeOriginals();
    ASSERT_TRUE(install(game, Variant::full, true));
    const FolderImage installed = imageOf(game);
    const std::string record = joinPath(game.backup(), "uninstall.json");

    refuseReadingOf({record});
    auto heldRecord = restore(game);
    refuseReadingOf({});
    EXPECT_TRUE(!heldRecord && heldRecord.error().text.starts_with("файл " + record + " сейчас нельзя прочитать"))
        << (heldRecord ? "OK" : heldRecord.error().text);
    EXPECT_EQ(imageOf(game), installed);

    refuseWritingTo(game.path(sound));
    auto heldArchive = restore(game);
    refuseWritingTo("");
    EXPECT_TRUE(!heldArchive &&
                heldArchive.error().text.starts_with(std::string("не удалось вернуть оригинал: ") + sound +
                                                     " — файлы заняты другой программой: закройте игру и запустите "
                                                     "восстановление снова ("))
        << (heldArchive ? "OK" : heldArchive.error().text);

    // Refused (a read-only file) rather than held: closing the game would not help.
    ASSERT_TRUE(writeWholeFile(game.path(sound), game.archive(sound).voiced));
    refuseWritingTo(game.path(sound), Cause::refused);
    auto refused = restore(game);
    refuseWritingTo("");
    EXPECT_TRUE(!refused && refused.error().text.starts_with(std::string("не удалось вернуть оригинал: ") + sound +
                                                             " — верните"))
        << (refused ? "OK" : refused.error().text);

    ASSERT_TRUE(restore(game));
    EXPECT_TRUE(game.allOriginal());
}

// A record longer than any install writes is the set's damage: the install and
// the restore refuse it before any change, without reading it.
TEST(BackupTruth, RecordLongerThanTheBoundIsRefusedBeforeAnyChange)
{
    TwoVariantGame game;
    game.writeOriginals();
    ASSERT_TRUE(install(game, Variant::full, true));
    const std::string record = joinPath(game.backup(), "uninstall.json");
    std::filesystem::resize_file(fsPath(record), static_cast<std::uintmax_t>(maxRecordBytes) + 1);
    // The archives and the orig_ files, not the record, which the test does not
    // read into memory either.
    auto imageNow = [&] {
        std::map<std::string, std::vector<std::byte>> image;
        for (const FakeArchive& a : game.archives()) {
            image[a.name] = game.onDisk(a.name);
            auto orig = readWholeFile(game.origPath(a.name));
            image["orig " + a.name] = orig ? *orig : bytesOf("<none>");
        }
        return image;
    };
    const auto before = imageNow();
    const std::string damaged = "резервная копия " + record + " повреждена";

    auto restored = restore(game);
    EXPECT_EQ(restored ? "OK" : restored.error().text, damaged);
    auto again = install(game, Variant::actors, false);
    EXPECT_EQ(again ? "OK" : again.error().text, damaged);
    EXPECT_EQ(imageNow(), before);
    EXPECT_EQ(fileSize(record), maxRecordBytes + 1);
}

// The game check over the decision table's states (each state of the changing
// archive × each set): it changes nothing, it names the states that the table's
// shaping makes where nothing else decides, and what it says agrees with what the
// install and the restore then do: an archive it calls another release or mod is
// refused by the install and any other is taken, and the set restores all
// exactly when it says so, else fails naming exactly the archives it names.
TEST(BackupTruth, GameCheckAgreesWithTheInstallAndTheRestore)
{
    const Archive archives[] = {Archive::original,       Archive::chosen,        Archive::otherVariant,
                                Archive::ourStoppedPatch, Archive::modInsideRuns, Archive::modOutsideRuns};
    const Set sets[] = {Set::none, Set::thisVariant, Set::otherVariant, Set::stoppedWithGenuineOrig, Set::staleOrig};
    auto shaped = [](TwoVariantGame& game, Archive archive, Set set) {
        game.writeOriginals();
        makeSet(game, set);
        shapeArchive(game, archive);
    };
    for (Archive archive : archives) {
        for (Set set : sets) {
            const std::string what = std::string(nameOf(archive)) + ", " + nameOf(set);
            TwoVariantGame game;
            shaped(game, archive, set);
            const FolderImage before = imageOf(game);
            auto report = checkGame(game.store(), game.exe());
            ASSERT_TRUE(report) << what << ": " << report.error().text;
            EXPECT_EQ(imageOf(game), before) << what << ": the check changed the folder";
            auto line = std::ranges::find(report->archives, std::string(sound), &ArchiveReport::name);
            ASSERT_NE(line, report->archives.end()) << what;
            const ArchiveState state = line->state;
            for (const ArchiveReport& other : report->archives) {
                if (other.name != sound && set != Set::stoppedWithGenuineOrig) {
                    EXPECT_EQ(other.state, set == Set::none ? ArchiveState::original : other.state) << what;
                }
            }
            if (set == Set::none) {
                // A change inside the full variant's runs is, by its bytes, our own
                // stopped patch: with no set to say otherwise, the install takes it so.
                const ArchiveState expected[] = {ArchiveState::original,    ArchiveState::full,
                                                 ArchiveState::actors,      ArchiveState::interrupted,
                                                 ArchiveState::interrupted, ArchiveState::other};
                EXPECT_EQ(state, expected[static_cast<int>(archive)]) << what;
            }
            EXPECT_EQ(report->setPresent, set != Set::none) << what;

            // The restore, from this very state. An archive it cannot bring back
            // that holds none of the voice-over it leaves as it is and names.
            if (set != Set::none) {
                auto restored = Uninstall(game.store(), game.backup(), quietProgress);
                std::vector<std::string> shortNames;
                for (const Shortfall& s : report->shortfalls)
                    shortNames.push_back(s.name);
                if (report->shortfalls.empty()) {
                    EXPECT_TRUE(restored) << what << ": " << restored.error().text;
                } else if (restored) {
                    EXPECT_EQ(restored->leftAsIs, shortNames) << what;
                    for (const std::string& name : restored->leftAsIs)
                        EXPECT_FALSE(TwoVariantGame::holdsVoiceOver(game.archive(name), game.onDisk(name)))
                            << what << ": " << name;
                } else {
                    // The restore names the archives it fails on, not those it would
                    // leave as they are.
                    std::string names;
                    for (const Shortfall& s : report->shortfalls) {
                        if (!s.leftAsIs)
                            names += (names.empty() ? "" : ", ") + s.name;
                    }
                    EXPECT_TRUE(restored.error().text.starts_with(notRestored(names)))
                        << what << ": " << restored.error().text << " against " << names;
                }
            }

            // The install without a backup asked, from the same state made afresh,
            // of the variant the check names (the full one for any other state):
            // refused as another mod exactly where the check says so.
            const Variant variant = state == ArchiveState::actors ? Variant::actors : Variant::full;
            TwoVariantGame again;
            shaped(again, archive, set);
            auto installed = install(again, variant, false);
            const bool refusedAsMod = !installed && installed.error().text == modded;
            EXPECT_EQ(refusedAsMod, state == ArchiveState::other)
                << what << ": " << (installed ? "OK" : installed.error().text) << " against " << archiveStateText(state);
            const ArchiveState installedState =
                variant == Variant::actors ? ArchiveState::actors : ArchiveState::full;
            if (installed) {
                auto after = checkGame(again.store(), again.exe());
                ASSERT_TRUE(after) << what << ": " << after.error().text;
                for (const ArchiveReport& a : after->archives) {
                    if (a.state != ArchiveState::original || variant == Variant::full) {
                        EXPECT_EQ(a.state, installedState) << what << ": " << a.name;
                    }
                }
            } else if (state == ArchiveState::full || state == ArchiveState::actors) {
                EXPECT_TRUE(!refusedAsMod) << what;
            }
        }
    }
}

TEST(BackupTruth, GameCheckTellsEachVariantAndAMissingArchive)
{
    TwoVariantGame game;
    game.writeOriginals();
    ASSERT_TRUE(install(game, Variant::actors, false));
    auto actors = checkGame(game.store(), game.exe());
    ASSERT_TRUE(actors) << actors.error().text;
    for (const std::string& line : reportLines(*actors)) {
        EXPECT_TRUE(line.ends_with(": русская озвучка (голоса актёров)") || line.ends_with(": оригинал") ||
                    line == "резервная копия: нет")
            << line;
    }
    ASSERT_TRUE(removeFile(game.path(TwoVariantGame::ui)));
    auto missing = checkGame(game.store(), game.exe());
    ASSERT_TRUE(missing);
    auto lines = reportLines(*missing);
    EXPECT_NE(std::ranges::find(lines, std::string(TwoVariantGame::ui) + ": нет файла"), lines.end());
    EXPECT_EQ(lines.back(), "резервная копия: нет");

    // Not a game folder, or another copy at work: the install's own words.
    auto notGame = checkGame(game.store(), game.backup() + "/MTGrimsail.exe");
    ASSERT_FALSE(notGame);
    EXPECT_EQ(notGame.error().text, notGameFolderText);
    auto lock = GameLock::take(game.dir.path());
    ASSERT_TRUE(lock);
    auto busy = checkGame(game.store(), game.exe());
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().text, anotherCopyText);
}

// --- the replace: release B over our own release A, or the other variant ------

namespace {

// Release B of the voice-over, for the game that `a` made: its archives are
// looked for in a's folder.
struct ReleaseB {
    explicit ReleaseB(const TwoVariantGame& a)
    {
        game.relocate(a.folder());
    }
    TwoVariantGame game{Release::b};
};

Result<ReplaceReport> replace(const TwoVariantGame& release, Variant variant, bool backup,
                              const progressFn& progress = quietProgress)
{
    actorsOnly = variant == Variant::actors;
    return InstallReplacing(release.store(), release.exe(), backup ? release.backup() : "", progress);
}

// Every archive holds the release's variant and, with a set, the set on disk
// brings each back to its original, by the formats alone and by a restore.
void expectReplacedBy(const TwoVariantGame& release, Variant variant, bool backup)
{
    EXPECT_TRUE(release.allVoiced(variant));
    if (!backup) {
        EXPECT_FALSE(fileExists(joinPath(release.backup(), "uninstall.json")));
        return;
    }
    for (const FakeArchive& a : release.archives()) {
        bool restores = release.setRestores(a) ||
            (a.whole && release.record() && release.record()->Full.contains(a.name) &&
             release.onDisk(a.name) == a.original);
        EXPECT_TRUE(restores || release.onDisk(a.name) == a.original) << a.name;
    }
    auto record = release.record();
    ASSERT_TRUE(record);
    for (const FakeArchive& a : release.archives()) {
        auto sha = record->Sha.find(a.name);
        ASSERT_NE(sha, record->Sha.end()) << a.name;
        EXPECT_EQ(sha->second, shaHex(a.content(variant))) << a.name;
    }
    const FolderImage replaced = imageOf(release);
    auto restored = Uninstall(release.store(), release.backup(), quietProgress);
    ASSERT_TRUE(restored) << restored.error().text;
    EXPECT_TRUE(release.allOriginal());
    putBack(release, replaced);
}

enum class Before { aFull, aActors, bFull, aStopped, aWithoutSet };
enum class Outside { none, modOutsideRuns, origMissing, archiveMissing };

const char* nameOf(Before b)
{
    const char* names[] = {"release A full with its set", "release A actors with its set",
                           "release B full with its set", "release A full, stopped after sound's record",
                           "release A full without a set"};
    return names[static_cast<int>(b)];
}

const char* nameOf(Outside o)
{
    const char* names[] = {"", ", then another mod outside sound's runs", ", then sound's orig_ file lost",
                           ", then sound deleted"};
    return names[static_cast<int>(o)];
}

} // namespace

// Our own voice-over of another release or variant is recognised by the set
// beside the game; the plain install refuses it with the way on, and the replace
// makes the game the chosen variant of this release with a set that restores
// every original. A replace whose set cannot bring every archive back changes
// nothing and names the archive with the restore's reason.
TEST(BackupTruth, ReplaceOfOurOwnOtherReleaseOrVariant)
{
    enum class Then { replaced, refused };
    struct Case {
        Before before;
        Outside outside;
        Variant variant;
        bool backup;
        std::string plain; // the plain install's refusal; empty: it installs
        Then then;
        std::string refusal; // what the replace says where it refuses
    };
    const std::string markerOurs = oursToReplace(FakeGame::marker);
    const std::string refusedStart = "русификацию нельзя заменить, ничего не изменено: резервная копия не вернёт ";
    const Case cases[] = {
        {Before::aFull, Outside::none, Variant::full, true, markerOurs, Then::replaced, ""},
        {Before::aFull, Outside::none, Variant::full, false, markerOurs, Then::replaced, ""},
        {Before::aFull, Outside::none, Variant::actors, true, markerOurs, Then::replaced, ""},
        {Before::aActors, Outside::none, Variant::full, true, markerOurs, Then::replaced, ""},
        {Before::bFull, Outside::none, Variant::actors, true, markerOurs, Then::replaced, ""},
        {Before::bFull, Outside::none, Variant::actors, false, markerOurs, Then::replaced, ""},
        {Before::aStopped, Outside::none, Variant::full, true, markerOurs, Then::replaced, ""},
        // Nothing beside the game tells release A from another mod.
        {Before::aWithoutSet, Outside::none, Variant::full, true, changedByAnotherMod(FakeGame::marker).text,
         Then::refused, changedByAnotherMod(FakeGame::marker).text},
        {Before::aFull, Outside::modOutsideRuns, Variant::full, true, markerOurs, Then::refused,
         refusedStart + sound + " (в резервной копии нет оригинала " + sound + ")"},
        {Before::aFull, Outside::origMissing, Variant::full, true, markerOurs, Then::refused,
         refusedStart + sound + " (нет резервной копии " + sound + ")"},
        {Before::aFull, Outside::archiveMissing, Variant::full, true, markerOurs, Then::refused,
         "не найден " + std::string(sound)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.before)) + nameOf(c.outside) + ", replaced by B " +
                     variantName(c.variant) + (c.backup ? " with backup" : " without backup"));
        TwoVariantGame a;
        a.writeOriginals();
        ReleaseB b(a);
        switch (c.before) {
        case Before::aFull:
            ASSERT_TRUE(install(a, Variant::full, true));
            break;
        case Before::aActors:
            ASSERT_TRUE(install(a, Variant::actors, true));
            break;
        case Before::bFull:
            ASSERT_TRUE(install(b.game, Variant::full, true));
            break;
        case Before::aStopped:
            stopDiskChangesAfter(stopAheadOfSound());
            (void)install(a, Variant::full, true);
            stopDiskChangesAfter(-1);
            break;
        case Before::aWithoutSet:
            ASSERT_TRUE(install(a, Variant::full, false));
            break;
        }
        switch (c.outside) {
        case Outside::none:
            break;
        case Outside::modOutsideRuns: {
            std::vector<std::byte> bytes = a.onDisk(sound);
            bytes[static_cast<std::size_t>(a.archive(sound).runs[0].off) - 3] ^= std::byte{1};
            ASSERT_TRUE(writeWholeFile(a.path(sound), bytes));
            break;
        }
        case Outside::origMissing:
            ASSERT_TRUE(removeFile(a.origPath(sound)));
            break;
        case Outside::archiveMissing:
            ASSERT_TRUE(removeFile(a.path(sound)));
            break;
        }
        const FolderImage before = imageOf(a);

        actorsOnly = c.variant == Variant::actors;
        auto plain = Install(b.game.store(), a.exe(), c.backup ? a.backup() : "", quietProgress);
        EXPECT_EQ(plain ? "OK" : plain.error().text, c.plain.empty() ? "OK" : c.plain);
        EXPECT_EQ(imageOf(a), before) << "a refusal changes nothing";
        if (plain)
            continue;

        ProgressLog log;
        auto replaced = replace(b.game, c.variant, c.backup, log.callback());
        switch (c.then) {
        case Then::replaced:
            ASSERT_TRUE(replaced) << replaced.error().text;
            EXPECT_TRUE(replaced->replaced);
            expectReplacedBy(b.game, c.variant, c.backup);
            break;
        case Then::refused:
            EXPECT_EQ(replaced ? "OK" : replaced.error().text, c.refusal);
            EXPECT_EQ(imageOf(a), before) << "a refused replace changes nothing";
            break;
        }
        if (!replaced)
            continue;
        // One bar: the restore's part, then the install's, one "Готово" at the end.
        ASSERT_FALSE(log.calls.empty());
        int last = 0;
        bool inInstall = false;
        for (std::size_t k = 0; k < log.calls.size(); ++k) {
            const auto& [message, percent] = log.calls[k];
            EXPECT_GE(percent, last) << message;
            last = percent;
            inInstall = inInstall || message.starts_with("Русификация") || (message == "Проверка файлов игры" && k > 0);
            if (message.starts_with("Восстановление")) {
                EXPECT_FALSE(inInstall) << "the restore's lines come first";
            }
            EXPECT_EQ(message == "Готово", k + 1 == log.calls.size()) << message;
        }
        EXPECT_EQ(log.calls.back(), (std::pair<std::string, int>{"Готово", 100}));
    }
}

// A replace whose restore cannot write an archive (the game holds it) or read a
// file of the set, or whose install would find no room, is refused before any
// change, and so is one beside another copy of the program.
TEST(BackupTruth, ReplaceHeldBackIsRefusedBeforeAnyChange)
{
    TwoVariantGame a;
    a.writeOriginals();
    ASSERT_TRUE(install(a, Variant::full, true));
    ReleaseB b(a);
    const FolderImage before = imageOf(a);

    refuseWritingTo(a.path(sound));
    auto held = replace(b.game, Variant::full, true);
    refuseWritingTo("");
    EXPECT_TRUE(!held && held.error().text.starts_with(
                             "русификацию нельзя заменить, ничего не изменено: резервная копия не вернёт " +
                             std::string(sound) + " (нет доступа к " + sound + " (закройте игру): "))
        << (held ? "OK" : held.error().text);
    EXPECT_EQ(imageOf(a), before);

    // The whole-file archive's "sha_orig" is empty: release B cannot tell A's
    // content there from the original, but the set's record can, so an orig_ that
    // cannot be read now is no reason to take the archive for the original and
    // let the set, the original's only copy, go.
    const std::string heldOrig = a.origPath(TwoVariantGame::ui);
    refuseReadingOf({heldOrig});
    auto unreadable = replace(b.game, Variant::full, true);
    refuseReadingOf({});
    EXPECT_TRUE(!unreadable &&
                unreadable.error().text.starts_with(
                    "русификацию нельзя заменить, ничего не изменено: резервная копия не вернёт " +
                    std::string(TwoVariantGame::ui) + " (файл " + heldOrig + " сейчас нельзя прочитать"))
        << (unreadable ? "OK" : unreadable.error().text);
    EXPECT_EQ(imageOf(a), before);

    // Room for the new set is counted before the restore, with the old set's files.
    pretendFreeDiskBytes(std::uint64_t{1} << 20);
    auto full = replace(b.game, Variant::full, true);
    pretendFreeDiskBytes(std::nullopt);
    EXPECT_TRUE(!full && full.error().text.starts_with("недостаточно места на диске: "))
        << (full ? "OK" : full.error().text);
    EXPECT_EQ(imageOf(a), before);

    auto other = GameLock::take(a.folder());
    ASSERT_TRUE(other);
    auto beside = replace(b.game, Variant::full, true);
    EXPECT_EQ(beside ? "OK" : beside.error().text, anotherCopyText);
    EXPECT_EQ(imageOf(a), before);
}

// The game check names our own other release for what it is.
TEST(BackupTruth, GameCheckNamesOurOtherRelease)
{
    TwoVariantGame a;
    a.writeOriginals();
    ASSERT_TRUE(install(a, Variant::full, true));
    ReleaseB b(a);
    auto report = checkGame(b.game.store(), a.exe());
    ASSERT_TRUE(report) << report.error().text;
    std::vector<std::string> lines = reportLines(*report);
    for (const FakeArchive& archive : a.archives()) {
        EXPECT_NE(std::ranges::find(lines, archive.name + ": " + stateOurOtherText), lines.end())
            << archive.name;
    }
    EXPECT_EQ(lines.back(), setRestoresAllText);
}
