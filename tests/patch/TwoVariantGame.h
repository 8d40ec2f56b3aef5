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

// Which release of the voice-over a game's store carries: b is the same game
// voiced again, with other bytes in every archive, as the patch-data builder
// makes a store of any voiced copy.
enum class Release { a, b };

class TwoVariantGame : public FakeGame {
public:
    static constexpr const char* ui = "ui.vpak";       // whole file, no "sha_orig"
    static constexpr const char* voice = "voice.vpak"; // no actors' runs
    static constexpr const char* sound = "sound.vpak";

    explicit TwoVariantGame(Release release = Release::a)
        : FakeGame("rus truth игра & 100%")
    {
        auto voiced = [&](std::string_view name, const std::vector<std::size_t>& actorsRuns) {
            if (release == Release::b)
                revoice(name);
            addActors(name, actorsRuns);
        };
        addRuns(marker, 4096, {{0, 2}, {100, 50}, {4000, 96}});
        voiced(marker, {1});
        addWhole(ui, 3000);
        voiced(ui, {});
        addRuns(voice, 6000, FakeGame::spacedRuns(5, 200, 30));
        voiced(voice, {});
        addRuns(sound, 8000, FakeGame::spacedRuns(6, 300, 7));
        voiced(sound, {1, 3});
        store_ = storeOfBoth();
    }

    // The store of both variants, made once.
    const Store& store() const { return store_; }

    bool allOriginal() const { return allAre([](const FakeArchive& a) { return a.original; }); }
    // Every archive is the original as far as the manifest can tell: the whole-file
    // archive, whose "sha_orig" is empty, with any content but a variant's.
    bool allOriginalByTheManifest() const
    {
        for (const FakeArchive& a : archives()) {
            std::vector<std::byte> now = onDisk(a.name);
            bool original = a.whole ? now.size() == a.original.size() && now != a.voiced && now != a.actors
                                    : now == a.original;
            if (!original)
                return false;
        }
        return true;
    }
    bool allVoiced(Variant v) const { return allAre([v](const FakeArchive& a) { return a.content(v); }); }

    // Whether the backup set on disk, as it is now, brings the archive back to its
    // original: the record names it, and its orig_ file written over the archive
    // (or, whole, in its place) gives the original bytes. Worked out here from the
    // formats alone, not with the engine's own rules.
    bool setRestores(const FakeArchive& a) const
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
    static bool holdsVoiceOver(const FakeArchive& a, const std::vector<std::byte>& bytes)
    {
        if (bytes == a.voiced || bytes == a.actors)
            return true;
        if (a.whole)
            return false;
        for (Variant v : {Variant::full, Variant::actors}) {
            for (const TestRun& r : a.runsOf(v)) {
                auto off = static_cast<std::size_t>(r.off);
                if (r.len > 0 && off + r.len <= bytes.size() &&
                    std::equal(bytes.begin() + off, bytes.begin() + off + r.len, a.content(v).begin() + off))
                    return true;
            }
        }
        return false;
    }

    // Whether the archive's original is on disk: the archive itself, or the set.
    bool originalOnDisk(const FakeArchive& a) const { return onDisk(a.name) == a.original || setRestores(a); }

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

private:
    template <class Bytes>
    bool allAre(Bytes expected) const
    {
        for (const FakeArchive& a : archives()) {
            if (onDisk(a.name) != expected(a))
                return false;
        }
        return true;
    }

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
