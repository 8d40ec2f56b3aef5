// A small game with both variants of the voice-over, shaped like the release: the
// actors' runs lie inside the full variant's runs with the same bytes, one archive
// has no actors' runs at all, and one archive is replaced whole with no
// "sha_orig". Tests of the backup set's truth run install and restore on it and
// compare every archive byte for byte with its original and its variants.
#pragma once

#include "FakeGame.h"
#include "FolderImage.h"
#include "patch/BackupSet.h"
#include "patch/UninstallRecord.h"
#include "patch/Zlib.h"

#include <optional>
#include <string>
#include <vector>

enum class Variant { full, actors };

inline const char* variantName(Variant v)
{
    return v == Variant::full ? "full" : "actors";
}

struct VariantArchive {
    std::string name;
    bool whole = false;
    std::vector<std::byte> original;
    std::vector<TestRun> fullRuns;   // runs archives
    std::vector<TestRun> actorsRuns; // a subset of fullRuns
    std::vector<std::byte> full;     // the archive with each variant installed
    std::vector<std::byte> actors;

    const std::vector<std::byte>& voiced(Variant v) const { return v == Variant::full ? full : actors; }
    const std::vector<TestRun>& runs(Variant v) const { return v == Variant::full ? fullRuns : actorsRuns; }
};

class TwoVariantGame {
public:
    static constexpr const char* marker = "DataPC_boot_sound_eng.vpak";
    static constexpr const char* ui = "ui.vpak";       // whole file, no "sha_orig"
    static constexpr const char* voice = "voice.vpak"; // no actors' runs
    static constexpr const char* sound = "sound.vpak";

    TwoVariantGame()
    {
        addRuns(marker, 4096, {{0, 2}, {100, 50}, {4000, 96}}, {1});
        addWhole(ui, 3000);
        addRuns(voice, 6000, FakeGame::spacedRuns(5, 200, 30), {});
        addRuns(sound, 8000, FakeGame::spacedRuns(6, 300, 7), {1, 3});
        buildStore();
    }

    const std::vector<VariantArchive>& archives() const { return archives_; }
    const VariantArchive& archive(std::string_view name) const
    {
        for (const VariantArchive& a : archives_) {
            if (a.name == name)
                return a;
        }
        throw std::logic_error("no such archive");
    }
    const Store& store() const { return store_; }

    // Where the game is now: dir, unless a test moved or copied it elsewhere.
    const std::string& folder() const { return folder_.empty() ? dir.path() : folder_; }
    // The game is at `to` from now on (the test has moved or copied its files there).
    void relocate(std::string to) { folder_ = std::move(to); }

    std::string exe() const { return joinPath(folder(), "MTGrimsail.exe"); }
    std::string path(std::string_view name) const { return joinPath(folder(), name); }
    std::string backup() const { return joinPath(folder(), "ZELTO_backup"); }
    std::string origPath(std::string_view name) const { return joinPath(backup(), "orig_" + std::string(name) + ".bin"); }

    void writeOriginals() const
    {
        (void)writeWholeFile(exe(), bytesOf("MZ"));
        for (const VariantArchive& a : archives_)
            (void)writeWholeFile(path(a.name), a.original);
    }

    std::vector<std::byte> onDisk(std::string_view name) const
    {
        auto bytes = readWholeFile(path(name));
        return bytes ? *bytes : std::vector<std::byte>{};
    }

    bool allOriginal() const { return allAre([](const VariantArchive& a) { return a.original; }); }
    // Every archive is the original as far as the manifest can tell: the whole-file
    // archive, whose "sha_orig" is empty, with any content but a variant's.
    bool allOriginalByTheManifest() const
    {
        for (const VariantArchive& a : archives_) {
            std::vector<std::byte> now = onDisk(a.name);
            bool original = a.whole ? now.size() == a.original.size() && now != a.full && now != a.actors
                                    : now == a.original;
            if (!original)
                return false;
        }
        return true;
    }
    bool allVoiced(Variant v) const { return allAre([v](const VariantArchive& a) { return a.voiced(v); }); }

    // Whether the backup set on disk, as it is now, brings the archive back to its
    // original: the record names it, and its orig_ file written over the archive
    // (or, whole, in its place) gives the original bytes. Worked out here from the
    // formats alone, not with the engine's own rules.
    bool setRestores(const VariantArchive& a) const
    {
        auto text = readWholeFile(joinPath(backup(), "uninstall.json"));
        if (!text)
            return false;
        auto record = parseUninstallRecord(*text);
        if (!record)
            return false;
        std::vector<std::byte> current = onDisk(a.name);
        if (auto whole = record->Full.find(a.name); whole != record->Full.end()) {
            auto saved = readWholeFile(joinPath(backup(), whole->second));
            return saved && *saved == a.original;
        }
        auto runs = record->Runs.find(a.name);
        if (runs == record->Runs.end())
            return false;
        auto stored = readWholeFile(origPath(a.name));
        if (!stored)
            return false;
        auto saved = inflateZlib(*stored);
        if (!saved)
            return false;
        std::size_t used = 0;
        for (const run& r : runs->second) {
            if (r.Off < 0 || r.Len < 0 || static_cast<std::size_t>(r.Off + r.Len) > current.size() ||
                used + static_cast<std::size_t>(r.Len) > saved->size())
                return false;
            std::copy_n(saved->begin() + used, r.Len, current.begin() + r.Off);
            used += static_cast<std::size_t>(r.Len);
        }
        return current == a.original;
    }

    // Whether bytes hold any of the voice-over of either variant: a variant's whole
    // content, or for a runs archive any run of either variant with that variant's
    // bytes at its offsets. Worked out from the test's own data.
    static bool holdsVoiceOver(const VariantArchive& a, const std::vector<std::byte>& bytes)
    {
        if (bytes == a.full || bytes == a.actors)
            return true;
        if (a.whole)
            return false;
        for (Variant v : {Variant::full, Variant::actors}) {
            for (const TestRun& r : a.runs(v)) {
                auto off = static_cast<std::size_t>(r.off);
                if (r.len > 0 && off + r.len <= bytes.size() &&
                    std::equal(bytes.begin() + off, bytes.begin() + off + r.len, a.voiced(v).begin() + off))
                    return true;
            }
        }
        return false;
    }

    // Whether the archive's original is on disk: the archive itself, or the set.
    bool originalOnDisk(const VariantArchive& a) const { return onDisk(a.name) == a.original || setRestores(a); }

    // The set's record as it is on disk, if it reads as one.
    std::optional<uninstallData> record() const
    {
        auto text = readWholeFile(joinPath(backup(), "uninstall.json"));
        auto parsed = text ? parseUninstallRecord(*text) : Result<uninstallData>(std::unexpected(Error{}));
        return parsed ? std::optional<uninstallData>(std::move(*parsed)) : std::nullopt;
    }

    bool setNames(std::string_view name) const
    {
        auto text = readWholeFile(joinPath(backup(), "uninstall.json"));
        auto record = text ? parseUninstallRecord(*text) : Result<uninstallData>(std::unexpected(Error{}));
        return record && (record->Runs.contains(std::string(name)) || record->Full.contains(std::string(name)));
    }

    TempDir dir{"rus truth игра & 100%"};

private:
    std::string folder_;
    template <class Bytes>
    bool allAre(Bytes expected) const
    {
        for (const VariantArchive& a : archives_) {
            if (onDisk(a.name) != expected(a))
                return false;
        }
        return true;
    }

    void addRuns(std::string name, std::size_t size, std::vector<TestRun> fullRuns, std::vector<std::size_t> actorsOf)
    {
        VariantArchive a;
        a.name = std::move(name);
        a.original = noise(size, archives_.size() * 7919 + 11);
        a.fullRuns = std::move(fullRuns);
        a.full = a.original;
        for (const TestRun& r : a.fullRuns) {
            for (std::uint32_t i = 0; i < r.len; ++i)
                a.full[static_cast<std::size_t>(r.off) + i] ^= std::byte{0x5A};
        }
        a.actors = a.original;
        for (std::size_t k : actorsOf) {
            const TestRun& r = a.fullRuns[k];
            a.actorsRuns.push_back(r);
            std::copy_n(a.full.begin() + r.off, r.len, a.actors.begin() + r.off);
        }
        archives_.push_back(std::move(a));
    }

    void addWhole(std::string name, std::size_t size)
    {
        VariantArchive a;
        a.name = std::move(name);
        a.whole = true;
        a.original = noise(size, 104729);
        a.full = noise(size, 15485863);
        a.actors = noise(size, 32452843);
        archives_.push_back(std::move(a));
    }

    static std::vector<std::byte> payloadOf(const VariantArchive& a, Variant v)
    {
        if (a.whole) {
            Bytes z = deflateZlib(a.voiced(v));
            return {z.begin(), z.end()};
        }
        std::string data;
        for (const TestRun& r : a.runs(v)) {
            for (std::uint32_t i = 0; i < r.len; ++i)
                data += static_cast<char>(a.voiced(v)[static_cast<std::size_t>(r.off) + i]);
        }
        return runsPayload(static_cast<std::uint32_t>(a.runs(v).size()), static_cast<std::uint32_t>(data.size()),
                           runsContent(a.runs(v), data));
    }

    void buildStore()
    {
        std::string json = R"({"version": 2, "variants": {)";
        for (Variant v : {Variant::full, Variant::actors}) {
            json += std::string(v == Variant::full ? "" : ", ") + "\"" + variantName(v) + "\": [";
            for (std::size_t i = 0; i < archives_.size(); ++i) {
                const VariantArchive& a = archives_[i];
                std::string patch = std::string(variantName(v)) + "_" + a.name + ".patch";
                json += (i ? ", " : "");
                json += R"({"name": ")" + a.name + R"(", "mode": ")" + (a.whole ? "full" : "runs") +
                    R"(", "size": )" + std::to_string(a.original.size()) + R"(, "sha_orig": ")" +
                    (a.whole ? "" : shaHex(a.original)) + R"(", "sha_new": ")" + shaHex(a.voiced(v)) +
                    R"(", "runs": )" + std::to_string(a.runs(v).size()) + R"(, "patch": ")" + patch + R"("})";
                files_.add("patchdata/" + patch, payloadOf(a, v));
            }
            json += "]";
        }
        json += "}}";
        files_.add("patchdata/manifest.json", json);
        store_ = files_.store();
    }

    std::vector<VariantArchive> archives_;
    TestStore files_;
    Store store_{std::span<const StoreFile>{}};
};

// The game folder's image, and the game folder made to hold an image again.
inline FolderImage imageOf(const TwoVariantGame& game)
{
    return imageOf(game.folder());
}

inline void putBack(const TwoVariantGame& game, const FolderImage& image)
{
    putBack(game.folder(), image);
}
