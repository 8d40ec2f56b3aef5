#include "patch/Uninstall.h"

#include "BothReadings.h"
#include "FakeGame.h"
#include "FolderImage.h"
#include "platform/FileName.h"
#include "base/StampTime.h"
#include "base/Text.h"
#include "patch/UninstallRecord.h"
#include "patch/Zlib.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

// Peak memory is measured in a forked child on Linux; the sanitizers' own
// bookkeeping would swamp the figures (and ThreadSanitizer's shadow memory does
// not fit the child's address-space limit).
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define RESTORE_MEASURES_MEMORY 1
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#endif

namespace {

// The beginning of the error of a restore that could not bring back `name`, up to
// the reason in brackets.
std::string notRestoredUpToReason(const std::string& name)
{
    return "не удалось вернуть оригинал: " + name + " — верните эти файлы проверкой целостности файлов игры (";
}

using Calls = std::vector<std::pair<std::string, int>>;

// The same percents in the same order and the same messages in any order.
bool sameCallsInAnyEntryOrder(const Calls& got, const Calls& expected)
{
    auto percents = [](const Calls& calls) {
        std::vector<int> out;
        for (const auto& call : calls)
            out.push_back(call.second);
        return out;
    };
    auto messages = [](const Calls& calls) {
        std::multiset<std::string> out;
        for (const auto& call : calls)
            out.insert(call.first);
        return out;
    };
    return percents(got) == percents(expected) && messages(got) == messages(expected);
}

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

std::vector<std::byte> flipped(std::vector<std::byte> bytes)
{
    for (auto& b : bytes)
        b ^= std::byte{0x5A};
    return bytes;
}

// One archive of the backup set: what the game folder holds now (patched), what
// the restore must bring back (original) and what its orig_ file holds, before
// compression for a runs entry.
struct Entry {
    bool whole = false;
    std::vector<std::byte> original;
    std::vector<std::byte> patched;
    std::vector<std::byte> saved;
};

// A game folder "игра" inside a TempDir (whose own name holds Cyrillic letters,
// blanks, & and %) with a backup set "ZELTO_backup" in it, made by hand rather than
// by an install so that every piece of the set can be spoilt on its own.
class BackupSet {
public:
    TempDir dir;
    const std::string game = dir / "игра";
    const std::string backup = joinPath(game, "ZELTO_backup");
    uninstallData record;
    std::map<std::string, Entry> entries;

    BackupSet()
    {
        record.GameDir = game;
        EXPECT_TRUE(createDirectories(backup));
        // The set lies in a game folder: the marker archive is there.
        EXPECT_TRUE(writeWholeFile(joinPath(game, "DataPC_boot_sound_eng.vpak"), bytesOf("marker")));
    }

    // A whole-file entry; the patched archive has a size of its own.
    Entry& addWhole(const std::string& name, std::size_t size, std::size_t patchedSize)
    {
        Entry e;
        e.whole = true;
        e.original = noise(size, ++seed_);
        e.patched = noise(patchedSize, ++seed_);
        e.saved = e.original;
        record.Full[name] = origFileName(name);
        return entries[name] = std::move(e);
    }

    // A runs entry whose patched bytes differ from the original in every byte of
    // every run; the backup holds the original bytes of the runs back to back.
    Entry& addRuns(const std::string& name, std::size_t size, const std::vector<run>& runs)
    {
        Entry e;
        e.original = noise(size, ++seed_);
        e.patched = e.original;
        for (const run& r : runs) {
            for (std::int64_t i = r.Off; i < r.Off + r.Len; ++i) {
                e.patched[static_cast<std::size_t>(i)] ^= std::byte{0x5A};
                e.saved.push_back(e.original[static_cast<std::size_t>(i)]);
            }
        }
        record.Runs[name] = runs;
        return entries[name] = std::move(e);
    }

    std::string path(std::string_view name) const { return joinPath(game, name); }
    std::string origPath(std::string_view fileName) const { return joinPath(backup, fileName); }

    // Writes the patched archives, the orig_ files and "uninstall.json".
    void write()
    {
        for (const auto& [name, e] : entries) {
            ASSERT_TRUE(writeWholeFile(path(name), e.patched)) << name;
            if (e.whole) {
                ASSERT_TRUE(writeWholeFile(origPath(record.Full.at(name)), e.saved)) << name;
            } else {
                ASSERT_TRUE(writeWholeFile(origPath(origFileName(name)), deflateZlib(e.saved))) << name;
            }
        }
        writeRecord();
    }

    void writeRecord()
    {
        ASSERT_TRUE(writeWholeFile(origPath("uninstall.json"), bytesOf(writeUninstallRecord(record))));
    }

    std::vector<std::byte> onDisk(std::string_view name) const
    {
        auto bytes = readWholeFile(path(name));
        return bytes ? *bytes : std::vector<std::byte>{};
    }

    // The patched archive with the original bytes of the first `count` runs put back.
    std::vector<std::byte> firstRunsRestored(const std::string& name, std::size_t count) const
    {
        const Entry& e = entries.at(name);
        std::vector<std::byte> out = e.patched;
        for (std::size_t k = 0; k < count; ++k) {
            const run& r = record.Runs.at(name)[k];
            std::copy_n(e.original.begin() + r.Off, r.Len, out.begin() + r.Off);
        }
        return out;
    }

private:
    std::uint64_t seed_ = 11;
};

std::int64_t modifiedSeconds(const std::string& path)
{
    auto written = std::filesystem::last_write_time(fsPath(path));
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::file_clock::to_sys(written).time_since_epoch())
        .count();
}

// Both the modification and, where the test can read it, the access time. Call it
// before the file is read: reading may move the access time on.
void expectStamped(const std::string& path)
{
    EXPECT_EQ(modifiedSeconds(path), stampTime) << path;
#ifndef _WIN32
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
    EXPECT_EQ(info.st_atime, stampTime) << path;
#endif
}

} // namespace

class Restore : public BothReadings {};

TEST_P(Restore, PutsBackEveryOriginalByteWholeFilesFirst)
{
    BackupSet set;
    // The runs names sort before the whole-file names: the order comes from the
    // kind of entry, not from the names.
    set.addWhole("ui.vpak", 3000, 5000);  // the patched file is longer: truncated
    set.addWhole("Z_empty.vpak", 0, 700); // a whole-file backup of zero bytes
    set.addRuns("DataPC_boot_sound_eng.vpak", 4096, {{0, 2}, {100, 50}, {4000, 96}});
    set.addRuns("DataPC_streamed_voices_eng_long.vpak", 2001 * 70, [] {
        std::vector<run> runs;
        for (std::int64_t i = 0; i < 2001; ++i)
            runs.push_back({i * 70, 3});
        return runs;
    }());
    set.addRuns("a.vpak", 1000, {{999, 1}, {0, 1}, {500, 0}}); // out of order, up to the last byte
    // The stored file name of a whole-file entry is used, not one derived from the
    // entry name; a stale orig_ file under the derived name must not be read.
    set.record.Full["ui.vpak"] = "saved copy & 100%.bin";
    // "sha" plays no part in a restore.
    set.record.Sha = {{"ui.vpak", "not a digest"}, {"missing.vpak", ""}};
    set.write();
    ASSERT_TRUE(writeWholeFile(set.origPath("orig_ui.vpak.bin"), bytesOf("stale")));
    const FolderImage backupBefore = imageOf(set.backup, TempFiles::kept);
    ProgressLog log;

    auto done = Uninstall(unknownArchives(), set.backup, log.callback());
    ASSERT_TRUE(done) << done.error().text;

    for (const auto& [name, e] : set.entries) {
        expectStamped(set.path(name));
        EXPECT_EQ(set.onDisk(name), e.original) << name;
    }
    EXPECT_EQ(imageOf(set.backup, TempFiles::kept), backupBefore);

    ASSERT_EQ(log.calls.size(), 6u);
    std::vector<int> percents;
    for (const auto& call : log.calls)
        percents.push_back(call.second);
    EXPECT_EQ(percents, (std::vector<int>{5, 25, 45, 65, 85, 100}));
    const std::set<std::string> wholeFirst = {"Восстановление: ui.vpak", "Восстановление: Z_empty.vpak"};
    EXPECT_EQ((std::set<std::string>{log.calls[0].first, log.calls[1].first}), wholeFirst);
    const std::set<std::string> runsAfter = {"Восстановление: DataPC_boot_sound_eng.vpak",
                                             "Восстановление: DataPC_streamed_voices_eng…",
                                             "Восстановление: a.vpak"};
    EXPECT_EQ((std::set<std::string>{log.calls[2].first, log.calls[3].first, log.calls[4].first}), runsAfter);
    EXPECT_EQ(log.calls[5], (std::pair<std::string, int>{"Готово", 100}));

    // Restoring restored archives changes no content.
    auto again = Uninstall(unknownArchives(), set.backup, quietProgress);
    ASSERT_TRUE(again) << again.error().text;
    for (const auto& [name, e] : set.entries)
        EXPECT_EQ(set.onDisk(name), e.original) << name;
    EXPECT_EQ(imageOf(set.backup, TempFiles::kept), backupBefore);
}

TEST_P(Restore, PercentsGoPast100WithManyEntries)
{
    BackupSet set;
    for (int i = 0; i < 25; ++i) {
        std::string name = std::to_string(100 + i) + ".vpak";
        if (i % 2)
            set.addWhole(name, 3, 4);
        else
            set.addRuns(name, 8, {{2, 3}});
    }
    set.write();
    ProgressLog log;

    auto done = Uninstall(unknownArchives(), set.backup, log.callback());
    ASSERT_TRUE(done) << done.error().text;
    ASSERT_EQ(log.calls.size(), 26u);
    for (int g = 0; g < 25; ++g)
        EXPECT_EQ(log.calls[g].second, 5 + 4 * g) << "entry " << g; // the last one gets 101
    EXPECT_EQ(log.calls.back(), (std::pair<std::string, int>{"Готово", 100}));
}

// Each way a restore can fail: the exact text (or its fixed beginning where the
// system's own words follow), the progress calls, what every archive holds
// afterwards, and a backup set that stays as it was.
TEST_P(Restore, FailuresReportTheirCauseAndTheOtherArchivesAreStillRestored)
{
    enum class State { original, patched, missing, firstRunOnly, notChecked };
    struct Case {
        const char* what;
        std::function<void(BackupSet&)> spoil;
        std::function<std::string(const BackupSet&)> error;
        bool exact; // otherwise the error begins with the text given
        std::size_t calls;
        State w, r, s;
    };
    auto text = [](std::string t) { return [t](const BackupSet&) { return t; }; };
    auto replaceByFolder = [](const std::string& path) {
        std::filesystem::remove(fsPath(path));
        std::filesystem::create_directories(fsPath(path));
    };
    auto writeOrigR = [](BackupSet& b, std::vector<std::byte> bytes) {
        ASSERT_TRUE(writeWholeFile(b.origPath("orig_r.vpak.bin"), bytes));
    };
    const std::string zlibError = "поток zlib повреждён: ";
    const std::string damagedR = "резервная копия r.vpak повреждена: ";
    const std::string noAccess = "нет доступа к r.vpak (закройте игру): open ";
    using S = State;

    const Case cases[] = {
        {"no uninstall.json",
         [](BackupSet& b) { std::filesystem::remove(fsPath(b.origPath("uninstall.json"))); },
         [](const BackupSet& b) { return "нет данных для восстановления: open " + b.origPath("uninstall.json") + ": "; },
         false, 0, S::patched, S::patched, S::patched},
        {"uninstall.json that is not JSON",
         [](BackupSet& b) { (void)writeWholeFile(b.origPath("uninstall.json"), bytesOf(R"({"runs": {)")); },
         text("ошибка JSON: "), false, 0, S::patched, S::patched, S::patched},
        {"no entries at all",
         [](BackupSet& b) {
             b.record.Runs.clear();
             b.record.Full.clear();
             b.writeRecord();
         },
         text("нечего восстанавливать"), true, 0, S::patched, S::patched, S::patched},
        {"only sha entries",
         [](BackupSet& b) {
             (void)writeWholeFile(b.origPath("uninstall.json"),
                                  bytesOf(R"({"game_dir": ".", "sha": {"w.vpak": "00", "r.vpak": "11"}})"));
         },
         text("нечего восстанавливать"), true, 0, S::patched, S::patched, S::patched},
        // From here on one archive fails and the others are still restored.
        {"whole-file backup missing",
         [](BackupSet& b) { std::filesystem::remove(fsPath(b.origPath("orig_w.vpak.bin"))); },
         [](const BackupSet& b) { return notRestoredUpToReason("w.vpak") + "open " + b.origPath("orig_w.vpak.bin") + ": "; },
         false, 3, S::patched, S::original, S::original},
        {"whole-file target cannot be written", [&](BackupSet& b) { replaceByFolder(b.path("w.vpak")); },
         [](const BackupSet& b) { return notRestoredUpToReason("w.vpak") + "rename " + b.path("w.vpak") + ".tmp: "; }, false, 3,
         S::notChecked, S::original, S::original},
        {"runs backup missing",
         [](BackupSet& b) { std::filesystem::remove(fsPath(b.origPath("orig_r.vpak.bin"))); },
         text(notRestoredUpToReason("r.vpak") + "нет резервной копии r.vpak)"), true, 3, S::original, S::patched, S::original},
        {"runs backup that is a folder", [&](BackupSet& b) { replaceByFolder(b.origPath("orig_r.vpak.bin")); },
         text(notRestoredUpToReason("r.vpak") + "нет резервной копии r.vpak)"), true, 3, S::original, S::patched, S::original},
        {"runs backup that is not zlib", [&](BackupSet& b) { writeOrigR(b, bytesOf("plain bytes, no zlib")); },
         text(notRestoredUpToReason("r.vpak") + damagedR + zlibError), false, 3, S::original, S::patched, S::original},
        {"runs backup cut short",
         [&](BackupSet& b) {
             auto z = deflateZlib(b.entries["r.vpak"].saved);
             z.resize(z.size() - 6);
             writeOrigR(b, z);
         },
         text(notRestoredUpToReason("r.vpak") + damagedR + zlibError), false, 3, S::original, S::patched, S::original},
        {"runs backup with a wrong Adler-32",
         [&](BackupSet& b) {
             auto z = deflateZlib(b.entries["r.vpak"].saved);
             z.back() ^= std::byte{1};
             writeOrigR(b, z);
         },
         text(notRestoredUpToReason("r.vpak") + damagedR + zlibError), false, 3, S::original, S::patched, S::original},
        {"runs backup that does not decompress, with its target missing",
         [&](BackupSet& b) {
             writeOrigR(b, bytesOf("x"));
             std::filesystem::remove(fsPath(b.path("r.vpak")));
         },
         [=](const BackupSet& b) { return notRestoredUpToReason("r.vpak") + noAccess + b.path("r.vpak") + ": "; }, false, 3,
         S::original, S::missing, S::original},
        {"runs target missing", [](BackupSet& b) { std::filesystem::remove(fsPath(b.path("r.vpak"))); },
         [=](const BackupSet& b) { return notRestoredUpToReason("r.vpak") + noAccess + b.path("r.vpak") + ": "; }, false, 3,
         S::original, S::missing, S::original},
        {"runs target that is a folder", [&](BackupSet& b) { replaceByFolder(b.path("r.vpak")); },
         [=](const BackupSet& b) { return notRestoredUpToReason("r.vpak") + noAccess + b.path("r.vpak") + ": "; }, false, 3,
         S::original, S::notChecked, S::original},
        {"empty run list with its target missing",
         [&](BackupSet& b) {
             b.record.Runs["r.vpak"] = {};
             b.writeRecord();
             writeOrigR(b, deflateZlib({}));
             std::filesystem::remove(fsPath(b.path("r.vpak")));
         },
         [=](const BackupSet& b) { return notRestoredUpToReason("r.vpak") + noAccess + b.path("r.vpak") + ": "; }, false, 3,
         S::original, S::missing, S::original},
        // Nothing half-done: the runs that the data does cover are not written either.
        {"runs beyond the backup's data",
         [&](BackupSet& b) {
             // The first run and half of the second.
             auto saved = b.entries["r.vpak"].saved;
             saved.resize(4 + 2);
             writeOrigR(b, deflateZlib(saved));
         },
         text(notRestoredUpToReason("r.vpak") + "резервная копия r.vpak повреждена)"), true, 3, S::original, S::patched,
         S::original},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BackupSet set;
        set.addWhole("w.vpak", 300, 400);
        set.addRuns("r.vpak", 1000, {{0, 4}, {100, 4}, {200, 4}});
        set.addRuns("s.vpak", 500, {{10, 5}});
        set.write();
        c.spoil(set);
        const FolderImage backupBefore = imageOf(set.backup, TempFiles::kept);
        ProgressLog log;

        auto done = Uninstall(unknownArchives(), set.backup, log.callback());
        ASSERT_FALSE(done);
        std::string expected = c.error(set);
        if (c.exact) {
            EXPECT_EQ(done.error().text, expected);
        } else {
            EXPECT_TRUE(done.error().text.starts_with(expected) && done.error().text.size() > expected.size())
                << done.error().text;
        }

        const Calls all = {{"Восстановление: w.vpak", 5}, {"Восстановление: r.vpak", 38},
                           {"Восстановление: s.vpak", 71}};
        // Runs entries are finished in no particular order: the percents rise the
        // same way and every entry is announced once.
        EXPECT_TRUE(sameCallsInAnyEntryOrder(log.calls, Calls(all.begin(), all.begin() + c.calls)));

        const std::pair<const char*, State> states[] = {{"w.vpak", c.w}, {"r.vpak", c.r}, {"s.vpak", c.s}};
        for (const auto& [name, state] : states) {
            const Entry& e = set.entries.at(name);
            switch (state) {
            case State::original:
                expectStamped(set.path(name));
                EXPECT_EQ(set.onDisk(name), e.original) << name;
                break;
            case State::patched:
                EXPECT_EQ(set.onDisk(name), e.patched) << name;
                break;
            case State::missing:
                EXPECT_FALSE(fileExists(set.path(name))) << name;
                break;
            case State::firstRunOnly:
                EXPECT_EQ(set.onDisk(name), set.firstRunsRestored(name, 1)) << name;
                break;
            case State::notChecked:
                break;
            }
        }
        EXPECT_EQ(imageOf(set.backup, TempFiles::kept), backupBefore);
    }
}

// "uninstall.json" lies in the game folder where anything may edit it: only plain
// file names may go from it into a path. A name that could lead out of the game
// folder or the backup folder is refused before its entry writes anything. Each
// case leaves decoys where such a name would lead, so a restore that followed the
// name would change some file of the folder tree.
TEST_P(Restore, NamesThatAreNotPlainFileNamesAreRefused)
{
    using namespace std::string_literals;
    const std::string badNames[] = {
        "../outside.vpak", "..\\outside.vpak", "sub/inner.vpak", "sub\\inner.vpak", "/abs.vpak",
        "\\abs.vpak",      ".",               "..",             "",               "C:inner.vpak",
        "c:\\inner.vpak",  "D:",              "z:/inner.vpak",
        // Cut at the NUL, the path would name the file "w.vpak".
        "w.vpak\0b"s,
        "w.vpak\nOK восстановлено", "w.vpak:stream", "w.vpak.", "w.vpak ", "nul.vpak", "COM1",
    };
    enum class Where { runsName, fullName, fullValue };
    const std::pair<Where, std::string> places[] = {
        {Where::runsName, "name of a \"runs\" member"},
        {Where::fullName, "name of a \"full\" member"},
        {Where::fullValue, "value of a \"full\" member"},
    };
    for (const auto& [where, place] : places) {
        for (const std::string& bad : badNames) {
            SCOPED_TRACE(place + ": \"" + bad + "\"");
            BackupSet set;
            std::string member = bad;
            std::string naiveTarget = set.path(bad);
            std::string naiveBackup;
            std::vector<std::byte> original = noise(64, 5);
            std::vector<std::byte> saved = original;
            switch (where) {
            case Where::runsName:
                set.record.Runs[bad] = {{0, 64}};
                naiveBackup = set.origPath("orig_" + bad + ".bin");
                saved = deflateZlib(original);
                break;
            case Where::fullName:
                set.record.Full[bad] = "orig_w.vpak.bin";
                naiveBackup = set.origPath("orig_w.vpak.bin");
                break;
            case Where::fullValue:
                member = "w.vpak";
                set.record.Full[member] = bad;
                naiveTarget = set.path(member);
                naiveBackup = set.origPath(bad);
                break;
            }
            set.writeRecord();
            // Decoys, only where they stay inside the test's own folder.
            const std::string child = joinPath(set.dir.path(), "x");
            const std::string prefix = child.substr(0, child.size() - 1); // the folder and a separator
            auto inside = [&](const std::string& path) {
                std::string clean = cleanPath(path);
                if (!clean.starts_with(prefix))
                    return false;
                // Windows would open a device or drop the last character.
                if (nativePathStyle == PathStyle::windows &&
                    (bad.find('\n') != std::string::npos || bad.ends_with('.') || bad.ends_with(' ') ||
                     bad == "nul.vpak" || bad == "COM1"))
                    return false;
                // On Windows a colon inside a name makes it a stream of another file,
                // which such a file system does not clean up reliably.
                return nativePathStyle == PathStyle::posix || clean.find(':', prefix.size()) == std::string::npos;
            };
            if (inside(naiveTarget) && !std::filesystem::is_directory(fsPath(naiveTarget))) {
                std::filesystem::create_directories(fsPath(naiveTarget).parent_path());
                (void)writeWholeFile(naiveTarget, flipped(original));
            }
            if (inside(naiveBackup) && !std::filesystem::is_directory(fsPath(naiveBackup))) {
                std::filesystem::create_directories(fsPath(naiveBackup).parent_path());
                (void)writeWholeFile(naiveBackup, saved);
            }
            const FolderImage before = imageOf(set.dir.path(), TempFiles::kept);

            auto done = Uninstall(unknownArchives(), set.backup, quietProgress);
            EXPECT_EQ(done ? "<success>" : done.error().text,
                      notRestoredUpToReason(member) + "резервная копия " + member + " повреждена)");
            EXPECT_EQ(imageOf(set.dir.path(), TempFiles::kept), before);
        }
    }
}

TEST_P(Restore, PlainFileNameRule)
{
    using namespace std::string_view_literals;
    const std::pair<std::string_view, bool> cases[] = {
        {"ui.vpak", true},
        {"Озвучка & 100%.vpak", true},
        {".hidden", true},
        {"a..b", true},
        {"C", true},
        {"a b.vpak", true},
        // Near the device names, but none of them.
        {"CONSOLE.vpak", true},
        {"COM10", true},
        {"LPT", true},
        {"COMx.vpak", true},
        {"xCON", true},
        {"NUL_sound.vpak", true},
        {"orig_CON.bin", true},
        {"", false},
        {".", false},
        {"..", false},
        {"...", false}, // a trailing dot: Windows drops it
        {"a/b", false},
        {"a\\b", false},
        {"dir/", false},
        {"C:", false},
        {"c:x", false},
        {"Z:\\x", false},
        // A colon anywhere names an alternate data stream on Windows.
        {"CC:", false},
        {"1:x", false},
        {"a.vpak:stream", false},
        {"a.vpak::$DATA", false},
        {"a.vpak.", false},
        {"a.vpak ", false},
        {" ", false},
        // Device names, in any letter case, with or without an extension.
        {"CON", false},
        {"con", false},
        {"Prn.vpak", false},
        {"aux.tar.gz", false},
        {"NUL", false},
        {"nul .vpak", false},
        {"COM1", false},
        {"com9.bin", false},
        {"LPT1", false},
        {"lPt9.vpak", false},
        {"COM\u00b9", false},
        {"LPT\u00b3.vpak", false},
        {"CONIN$", false},
        {"conout$.txt", false},
        // Control characters: a NUL would cut the path, a line break forge a line.
        {"a\0b"sv, false},
        {"\0"sv, false},
        {"a.vpak\nOK восстановлено", false},
        {"a\rb", false},
        {"a\tb", false},
        {"a\x1b[2Jb", false},
        {"a\x7f", false},
        {"a\u0085b", false}, // NEXT LINE, a C1 control
        {"a\u00a0b", true},  // NO-BREAK SPACE is an ordinary character
    };
    for (const auto& [name, plain] : cases)
        EXPECT_EQ(isPlainFileName(name), plain) << '"' << oneLine(name) << '"';
}

// A run with a negative length or offset, or one reaching past the archive's end,
// makes the entry a damaged one before any of its runs is written: nothing lands
// somewhere else in the file, and nothing is left half-restored.
TEST_P(Restore, NegativeRunLengthsAndOffsetsAreRefused)
{
    struct Case {
        const char* what;
        std::vector<run> runs;
        std::vector<run> savedFrom; // the original's bytes that the backup holds, back to back
    };
    const Case cases[] = {
        {"negative length", {{0, 4}, {100, -1}, {200, 4}}, {{0, 4}, {200, 4}, {300, 8}}},
        {"most negative length", {{0, 4}, {100, kMin}, {200, 4}}, {{0, 4}, {200, 4}}},
        {"length that would overflow the position", {{0, 4}, {100, kMax}}, {{0, 4}, {100, 64}}},
        {"negative offset", {{0, 4}, {-1, 4}, {200, 4}}, {{0, 4}, {500, 4}, {200, 4}}},
        {"negative offset with nothing to write", {{0, 4}, {-5, 0}, {200, 4}}, {{0, 4}, {200, 4}}},
        {"most negative offset", {{0, 4}, {kMin, 4}}, {{0, 4}, {500, 4}}},
        // Cut to 32 bits this offset would be 100.
        {"negative offset whose low half is a valid offset", {{0, 4}, {-(std::int64_t{1} << 32) + 100, 4}},
         {{0, 4}, {100, 4}}},
        {"run past the archive's end", {{0, 4}, {998, 4}}, {{0, 4}, {0, 4}}},
        {"runs longer together than the archive", {{0, 600}, {0, 600}}, {{0, 600}, {0, 600}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BackupSet set;
        Entry& e = set.addRuns("r.vpak", 1000, {});
        e.patched = flipped(e.original);
        e.saved.clear();
        for (const run& r : c.savedFrom)
            e.saved.insert(e.saved.end(), e.original.begin() + r.Off, e.original.begin() + r.Off + r.Len);
        set.record.Runs["r.vpak"] = c.runs;
        set.write();
        const FolderImage backupBefore = imageOf(set.backup, TempFiles::kept);

        auto done = Uninstall(unknownArchives(), set.backup, quietProgress);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().text, notRestoredUpToReason("r.vpak") + "резервная копия r.vpak повреждена)");
        EXPECT_EQ(set.onDisk("r.vpak"), e.patched);
        EXPECT_EQ(imageOf(set.backup, TempFiles::kept), backupBefore);
    }
}

TEST_P(Restore, EmptyRunListOpensNothingButStampsTheArchive)
{
    BackupSet set;
    set.addRuns("same.vpak", 300, {});
    set.write();
    ASSERT_TRUE(setFileTimes(set.path("same.vpak"), 1000000000));
    ProgressLog log;

    auto done = Uninstall(unknownArchives(), set.backup, log.callback());
    ASSERT_TRUE(done) << done.error().text;
    expectStamped(set.path("same.vpak"));
    EXPECT_EQ(set.onDisk("same.vpak"), set.entries["same.vpak"].original);
    EXPECT_EQ(log.calls, (Calls{{"Восстановление: same.vpak", 5}, {"Готово", 100}}));
}

TEST_P(Restore, BackupLongerThanTheRunsNeedRestoresNormally)
{
    BackupSet set;
    Entry& e = set.addRuns("r.vpak", 1000, {{10, 20}, {900, 100}});
    e.saved.insert(e.saved.end(), 500, std::byte{0xEE});
    set.write();

    auto done = Uninstall(unknownArchives(), set.backup, quietProgress);
    ASSERT_TRUE(done) << done.error().text;
    EXPECT_EQ(set.onDisk("r.vpak"), e.original) << "the extra bytes are neither written nor appended";
}

TEST_P(Restore, MissingWholeFileTargetIsCreatedAnew)
{
    BackupSet set;
    const std::string name = "новый архив & 100%.vpak";
    set.addWhole(name, 777, 10);
    set.write();
    std::filesystem::remove(fsPath(set.path(name)));

    auto done = Uninstall(unknownArchives(), set.backup, quietProgress);
    ASSERT_TRUE(done) << done.error().text;
    expectStamped(set.path(name));
    EXPECT_EQ(set.onDisk(name), set.entries[name].original);
#ifndef _WIN32
    mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat info {};
    ASSERT_EQ(::stat(set.path(name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u & ~mask);
#endif
}

// An install given a bare executable name records "." as the game folder; the
// restore goes by the set's own folder all the same (here the working folder's,
// named relatively). The record here is written by hand, with members in another
// letter case.
TEST_P(Restore, RelativeGameFolderIsTheWorkingFolder)
{
    BackupSet set;
    set.addWhole("ui.vpak", 100, 120);
    set.addRuns("r.vpak", 200, {{5, 10}});
    set.write();
    ASSERT_TRUE(writeWholeFile(set.origPath("uninstall.json"), bytesOf(R"({"Game_Dir": ".",
        "RUNS": {"r.vpak": [{"o": 5, "l": 10}]}, "Full": {"ui.vpak": "orig_ui.vpak.bin"}})")));

    {
        WorkingFolder cwd(set.game);
        auto done = Uninstall(unknownArchives(), "ZELTO_backup", quietProgress);
        ASSERT_TRUE(done) << done.error().text;
    }
    EXPECT_EQ(set.onDisk("ui.vpak"), set.entries["ui.vpak"].original);
    EXPECT_EQ(set.onDisk("r.vpak"), set.entries["r.vpak"].original);
}

TEST_P(Restore, RestoreThatFailedPartWayCompletesWhenStartedAgain)
{
    BackupSet set;
    set.addWhole("w.vpak", 300, 400);
    set.addRuns("r.vpak", 1000, {{0, 4}, {100, 4}, {200, 4}});
    set.addRuns("s.vpak", 500, {{10, 5}});
    set.write();
    std::vector<std::byte> good = *readWholeFile(set.origPath("orig_r.vpak.bin"));
    std::vector<std::byte> shortSaved(set.entries["r.vpak"].saved.begin(), set.entries["r.vpak"].saved.begin() + 6);
    ASSERT_TRUE(writeWholeFile(set.origPath("orig_r.vpak.bin"), deflateZlib(shortSaved)));

    auto first = Uninstall(unknownArchives(), set.backup, quietProgress);
    ASSERT_FALSE(first);
    EXPECT_EQ(set.onDisk("r.vpak"), set.entries["r.vpak"].patched);
    EXPECT_EQ(set.onDisk("s.vpak"), set.entries["s.vpak"].original);

    ASSERT_TRUE(writeWholeFile(set.origPath("orig_r.vpak.bin"), good));
    ProgressLog log;
    auto second = Uninstall(unknownArchives(), set.backup, log.callback());
    ASSERT_TRUE(second) << second.error().text;
    for (const auto& [name, e] : set.entries) {
        expectStamped(set.path(name));
        EXPECT_EQ(set.onDisk(name), e.original) << name;
    }
    EXPECT_EQ(log.calls.back(), (std::pair<std::string, int>{"Готово", 100}));
}

// The record's "game_dir" plays no part in the restore, not even when it holds a
// NUL that would cut every target path there ("<folder>/w.vpak\0" joined with
// "r.vpak" would name "w.vpak" itself): the archives are those beside the set.
TEST_P(Restore, GameFolderHoldingNulInTheRecordIsNotUsed)
{
    BackupSet set;
    set.addWhole("w.vpak", 100, 100);
    set.addRuns("r.vpak", 200, {{0, 50}});
    set.write();
    set.record.GameDir = set.path("w.vpak") + std::string(1, '\0');
    set.writeRecord();

    auto done = Uninstall(unknownArchives(), set.backup, quietProgress);
    ASSERT_TRUE(done) << done.error().text;
    EXPECT_EQ(set.onDisk("w.vpak"), set.entries["w.vpak"].original);
    EXPECT_EQ(set.onDisk("r.vpak"), set.entries["r.vpak"].original);
}

// Only regular files inside the backup folder are read. A link is not followed
// (it could lead to any file of the system, whose bytes would go into an archive),
// and a device or a pipe could feed endless bytes or block for ever.
TEST_P(Restore, BackupFilesThatAreNotRegularFilesAreRefused)
{
    enum class Kind { folder, linkOutside, linkToZero, pipe };
    enum class Which { record, whole, runs };
    struct Case {
        Kind kind;
        Which which;
        std::string error; // exact, or for the record the fixed beginning
    };
    const std::string noRecord = "нет данных для восстановления: open ";
    std::vector<Case> cases = {
        {Kind::folder, Which::record, noRecord},
        {Kind::folder, Which::whole, notRestoredUpToReason("w.vpak") + "резервная копия w.vpak повреждена)"},
        {Kind::folder, Which::runs, notRestoredUpToReason("r.vpak") + "нет резервной копии r.vpak)"},
    };
#ifndef _WIN32
    for (Kind kind : {Kind::linkOutside, Kind::linkToZero, Kind::pipe}) {
        cases.push_back({kind, Which::record, noRecord});
        cases.push_back({kind, Which::whole, notRestoredUpToReason("w.vpak") + "резервная копия w.vpak повреждена)"});
        cases.push_back({kind, Which::runs, notRestoredUpToReason("r.vpak") + "нет резервной копии r.vpak)"});
    }
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(static_cast<int>(c.kind)) + ", file " +
                     std::to_string(static_cast<int>(c.which)));
        BackupSet set;
        set.addWhole("w.vpak", 100, 120);
        set.addRuns("r.vpak", 200, {{0, 50}});
        set.write();
        // A valid backup of the right content outside the set: a followed link
        // would restore "successfully" from it.
        const std::string outside = set.dir / "outside.bin";
        std::string file = c.which == Which::record ? "uninstall.json"
            : c.which == Which::whole              ? "orig_w.vpak.bin"
                                                   : "orig_r.vpak.bin";
        const std::string path = set.origPath(file);
        std::filesystem::copy_file(fsPath(path), fsPath(outside));
        std::filesystem::remove(fsPath(path));
        switch (c.kind) {
        case Kind::folder:
            std::filesystem::create_directories(fsPath(path));
            break;
        case Kind::linkOutside:
            std::filesystem::create_symlink(fsPath(outside), fsPath(path));
            break;
        case Kind::linkToZero:
            std::filesystem::create_symlink("/dev/zero", fsPath(path));
            break;
        case Kind::pipe:
#ifndef _WIN32
            ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
#endif
            break;
        }
        std::vector<std::byte> wholeBefore = set.onDisk("w.vpak");
        std::vector<std::byte> runsBefore = set.onDisk("r.vpak");

        auto done = Uninstall(unknownArchives(), set.backup, quietProgress);
        ASSERT_FALSE(done);
        if (c.which == Which::record)
            EXPECT_TRUE(done.error().text.starts_with(c.error + path + ": ")) << done.error().text;
        else
            EXPECT_EQ(done.error().text, c.error);
        // A failing archive does not keep the other one from being restored.
        if (c.which == Which::record) {
            EXPECT_EQ(set.onDisk("w.vpak"), wholeBefore);
            EXPECT_EQ(set.onDisk("r.vpak"), runsBefore);
        } else {
            EXPECT_EQ(set.onDisk("w.vpak"), c.which == Which::runs ? set.entries["w.vpak"].original : wholeBefore);
            EXPECT_EQ(set.onDisk("r.vpak"), c.which == Which::whole ? set.entries["r.vpak"].original : runsBefore);
        }
    }
}

// The runs backup is decoded as it is read: only the bytes that the runs use are
// kept, the rest of the stream is checked to its end through a small buffer.
TEST_P(Restore, BackupDecodingToMoreThanTheRunsUseIsCheckedNotKept)
{
    BackupSet set;
    Entry& e = set.addRuns("r.vpak", 4000, {{100, 1000}, {3000, 500}});
    set.write();
    // The runs' bytes followed by 3 MiB of zeros, and the same stream with a
    // wrong Adler-32 at its very end, far beyond what the runs use.
    std::vector<std::byte> content = e.saved;
    content.resize(content.size() + (std::size_t{3} << 20));
    std::vector<std::byte> good = deflateZlib(content);
    std::vector<std::byte> badTrailer = good;
    badTrailer.back() ^= std::byte{1};

    ASSERT_TRUE(writeWholeFile(set.origPath("orig_r.vpak.bin"), badTrailer));
    auto spoilt = Uninstall(unknownArchives(), set.backup, quietProgress);
    ASSERT_FALSE(spoilt);
    EXPECT_TRUE(spoilt.error().text.starts_with(notRestoredUpToReason("r.vpak") + "резервная копия r.vpak повреждена: поток zlib "
                                                                        "повреждён: "))
        << spoilt.error().text;
    EXPECT_EQ(set.onDisk("r.vpak"), e.patched);

    ASSERT_TRUE(writeWholeFile(set.origPath("orig_r.vpak.bin"), good));
    auto done = Uninstall(unknownArchives(), set.backup, quietProgress);
    ASSERT_TRUE(done) << done.error().text;
    EXPECT_EQ(set.onDisk("r.vpak"), e.original);
}

#ifdef RESTORE_MEASURES_MEMORY
namespace {

long residentKiB()
{
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

struct ChildRun {
    int status = 0;         // as waitpid gives it
    long peakAboveKiB = 0;  // the child's peak resident memory above this process's at the fork
};

// Runs body in a forked child under a 2 GiB address-space limit, so that a
// restore that sizes its memory from the record fails there instead of taking the
// machine's memory. body's result is the child's exit code.
ChildRun runInChild(const std::function<int()>& body)
{
    long base = residentKiB();
    pid_t pid = ::fork();
    if (pid == 0) {
        rlimit limit{std::size_t{2} << 30, std::size_t{2} << 30};
        ::setrlimit(RLIMIT_AS, &limit);
        ::_exit(body());
    }
    ChildRun run;
    rusage usage{};
    EXPECT_EQ(::wait4(pid, &run.status, 0, &usage), pid);
    run.peakAboveKiB = usage.ru_maxrss - base;
    return run;
}

// Writes the zlib stream of `head` followed by `zeros` zero bytes, compressed as
// it goes so that the content never has to be in memory.
void writeHeadAndZeros(const std::string& path, std::span<const std::byte> head, std::size_t zeros)
{
    File out = *File::create(path);
    ZlibDeflater zlib([&](std::span<const std::byte> piece) { return out.write(piece); });
    ASSERT_TRUE(zlib.add(head));
    std::vector<std::byte> block(std::size_t{1} << 20);
    for (std::size_t left = zeros; left > 0;) {
        std::size_t n = std::min(left, block.size());
        ASSERT_TRUE(zlib.add(std::span(block).first(n)));
        left -= n;
    }
    ASSERT_TRUE(zlib.finish());
    ASSERT_TRUE(out.close());
}

} // namespace

// Memory stays within what the runs need, whatever the backup decodes to and
// whatever lengths the record claims. Each row: the spoilt piece, the expected
// result (empty: success), what the archive holds afterwards, and the bound on the
// restore's peak resident memory.
TEST_P(Restore, MemoryStaysWithinWhatTheRunsNeed)
{
    struct Case {
        const char* what;
        std::function<void(BackupSet&)> spoil;
        std::string error;
        std::size_t runsRestored;
    };
    constexpr std::size_t MiB = std::size_t{1} << 20;
    const Case cases[] = {
        {"a backup of 128 MiB of zeros behind the 1 MiB that the runs use",
         [](BackupSet& b) { writeHeadAndZeros(b.origPath("orig_r.vpak.bin"), b.entries["r.vpak"].saved, 128 * MiB); },
         "", 2},
        {"a run claiming 10^15 bytes, with 8 MiB of content behind the runs",
         [](BackupSet& b) {
             b.record.Runs["r.vpak"].push_back({0, 1000000000000000});
             b.writeRecord();
             std::vector<std::byte> content = b.entries["r.vpak"].saved;
             std::vector<std::byte> more = noise(8 * MiB, 3);
             content.insert(content.end(), more.begin(), more.end());
             ASSERT_TRUE(writeWholeFile(b.origPath("orig_r.vpak.bin"), deflateZlib(content)));
         },
         notRestoredUpToReason("r.vpak") + "резервная копия r.vpak повреждена)", 0},
        {"a run claiming the largest length, with a backup of 128 MiB of zeros",
         [](BackupSet& b) {
             b.record.Runs["r.vpak"].push_back({0, kMax});
             b.writeRecord();
             writeHeadAndZeros(b.origPath("orig_r.vpak.bin"), b.entries["r.vpak"].saved, 128 * MiB);
         },
         notRestoredUpToReason("r.vpak") + "резервная копия r.vpak повреждена)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BackupSet set;
        set.addRuns("r.vpak", 2 * MiB, {{0, static_cast<std::int64_t>(MiB / 2)},
                                        {static_cast<std::int64_t>(MiB), static_cast<std::int64_t>(MiB / 2)}});
        set.write();
        c.spoil(set);

        ChildRun child = runInChild([&] {
            auto done = Uninstall(unknownArchives(), set.backup, quietProgress);
            std::string text = done ? "" : done.error().text;
            return text == c.error ? 0 : 1;
        });
        ASSERT_TRUE(WIFEXITED(child.status)) << "the restore ended by signal " << WTERMSIG(child.status);
        EXPECT_EQ(WEXITSTATUS(child.status), 0) << "not the expected result";
        EXPECT_LT(child.peakAboveKiB, 48 * 1024) << "peak resident memory above the test's own, KiB";
        EXPECT_EQ(set.onDisk("r.vpak"), set.firstRunsRestored("r.vpak", c.runsRestored));
    }
}
#endif

#ifdef RESTORE_MEASURES_MEMORY
namespace {

// Planning threads on two cores at most, as on a small machine: the fixed memory
// of each one (its decoder and read-ahead) then stays small beside the figures.
void useTwoCores()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    CPU_SET(0, &cores);
    CPU_SET(1, &cores);
    ::sched_setaffinity(0, sizeof cores, &cores);
}

} // namespace

// The saved bytes of entries being planned and of entries planned and waiting for
// the writer come from one budget: with a writer far slower than the planning,
// the peak stays near the budget whatever the number of entries. A record that
// claims more than the budget for each entry has them planned one at a time.
TEST_P(Restore, PlansWaitingForTheWriterStayWithinTheBudget)
{
    constexpr std::size_t MiB = std::size_t{1} << 20;
    constexpr std::uint64_t budget = 16 * MiB;
    struct Case {
        const char* what;
        std::size_t entries;
        std::size_t savedBytes; // per entry
        bool crafted;           // orig_ files of zeros, far shorter than what they decode to
        long boundKiB;          // on the peak above the test's own memory
    };
    const Case cases[] = {
        // Without the budget all eight plans (64 MiB) would wait for the writer.
        {"eight genuine entries of 8 MiB, a slow writer", 8, 8 * MiB, false, 40 * 1024},
        // Without the budget both (96 MiB) would be decoded at once.
        {"two crafted entries of 48 MiB each, more than the budget", 2, 48 * MiB, true, (48 + 20) * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BackupSet set;
        std::vector<std::string> names;
        for (std::size_t i = 0; i < c.entries; ++i) {
            std::string name = "entry" + std::to_string(i) + ".vpak";
            names.push_back(name);
            auto len = static_cast<std::int64_t>(c.savedBytes);
            if (c.crafted) {
                // A sparse archive and a few KiB of zeros claiming its every byte.
                set.record.Runs[name] = {{0, len}};
                File archive = *File::create(set.path(name));
                ASSERT_TRUE(archive.close());
                std::filesystem::resize_file(fsPath(set.path(name)), c.savedBytes);
                writeHeadAndZeros(set.origPath(origFileName(name)), {}, c.savedBytes);
            } else {
                set.addRuns(name, c.savedBytes, {{0, len}});
            }
        }
        if (c.crafted)
            set.writeRecord();
        else
            set.write();

        ChildRun child = runInChild([&] {
            useTwoCores();
            auto done = Uninstall(
                unknownArchives(), set.backup,
                [](std::string_view, int) { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }, {},
                budget);
            return done ? 0 : 1;
        });
        ASSERT_TRUE(WIFEXITED(child.status)) << "the restore ended by signal " << WTERMSIG(child.status);
        EXPECT_EQ(WEXITSTATUS(child.status), 0) << "the restore failed";
        EXPECT_LT(child.peakAboveKiB, c.boundKiB) << "peak resident memory above the test's own, KiB";
        if (!c.crafted) {
            for (const std::string& name : names)
                EXPECT_TRUE(set.onDisk(name) == set.entries.at(name).original) << name;
        }
    }
}
#endif

// The bound on "uninstall.json" lies far above what an install writes: a record
// of 2 M runs, with offsets and lengths of the release's size in digits, is well
// within it.
TEST_P(Restore, RecordOfTwoMillionRunsIsWellWithinTheBound)
{
    uninstallData record;
    record.GameDir = "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Marrowtide Grimsail Everdusk";
    for (int entry = 0; entry < 4; ++entry) {
        std::vector<run>& runs = record.Runs["DataPC_streamed_voices_eng_" + std::to_string(entry) + ".vpak"];
        for (std::int64_t i = 0; i < 500000; ++i)
            runs.push_back({3000000000 + i * 4096, 100000 + i % 900000});
    }
    std::string text = writeUninstallRecord(record);
    std::printf("a record of 2 M runs: %zu bytes, the bound %lld\n", text.size(), static_cast<long long>(maxRecordBytes));
    EXPECT_LT(static_cast<std::int64_t>(text.size()) * 2, maxRecordBytes);
}

READ_BOTH_WAYS(Restore);
