// A small game folder and the payload store that patches it, made in a test: each
// archive has original bytes, a voiced version and the payload between them, and
// where the test gives it one the actors' variant beside the full one.
#pragma once

#include "TestFiles.h"
#include "TestStore.h"
#include "patch/Manifest.h"
#include "patch/Sha256.h"
#include "platform/File.h"
#include "platform/Path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

inline std::string shaHex(std::span<const std::byte> bytes)
{
    Sha256 sha;
    sha.update(bytes);
    return sha256Hex(sha.finish());
}

// The variants of the voice-over that a game's store may hold: the full one, and
// the actors' one, whose runs are some of the full variant's with the same bytes.
enum class Variant { full, actors };

inline const char* variantName(Variant v)
{
    return v == Variant::full ? "full" : "actors";
}

struct FakeArchive {
    std::string name;
    bool whole = false;
    std::vector<TestRun> runs;           // runs entries
    std::vector<std::byte> original;
    std::vector<std::byte> voiced;       // with the full variant installed
    std::optional<std::string> shaOrig;  // overrides the digest written in the manifest
    std::vector<std::byte> storedPayload; // overrides the full variant's payload
    std::vector<TestRun> actorsRuns;     // a subset of runs, where the game has both variants
    std::vector<std::byte> actors;       // with the actors' variant installed

    const std::vector<std::byte>& content(Variant v) const { return v == Variant::full ? voiced : actors; }
    const std::vector<TestRun>& runsOf(Variant v) const { return v == Variant::full ? runs : actorsRuns; }
};

class FakeGame {
public:
    static constexpr const char* marker = "DataPC_boot_sound_eng.vpak";

    FakeGame() = default;
    // A game in a folder named after tag (blanks and letters only keep the folder's
    // JSON form the same as the path, for tests that compare record text).
    explicit FakeGame(std::string_view tag)
        : dir(tag)
    {
    }

    // An archive patched by runs; the voiced bytes differ from the original in
    // every byte of every run.
    FakeArchive& addRuns(std::string name, std::size_t size, std::vector<TestRun> runs)
    {
        FakeArchive a;
        a.name = std::move(name);
        a.original = noise(size, archives_.size() * 7919 + 1);
        a.voiced = a.original;
        a.runs = std::move(runs);
        for (const TestRun& r : a.runs) {
            for (std::uint32_t i = 0; i < r.len; ++i)
                a.voiced[static_cast<std::size_t>(r.off) + i] ^= std::byte{0x5A};
        }
        archives_.push_back(std::move(a));
        return archives_.back();
    }

    // An archive replaced whole; the manifest leaves its "sha_orig" empty.
    FakeArchive& addWhole(std::string name, std::size_t size)
    {
        FakeArchive a;
        a.name = std::move(name);
        a.whole = true;
        a.original = noise(size, archives_.size() * 104729 + 3);
        a.voiced = noise(size, archives_.size() * 15485863 + 5);
        a.shaOrig = "";
        archives_.push_back(std::move(a));
        return archives_.back();
    }

    // Voices the archive again, as a later release of the voice-over would: in a
    // runs archive up to 64 bytes of its runs get other voiced bytes (still none
    // of them the original's), a whole archive another content; before addActors.
    void revoice(std::string_view name)
    {
        FakeArchive& a = archive(name);
        if (a.whole) {
            a.voiced = noise(a.original.size(), static_cast<std::uint64_t>(&a - archives_.data()) * 49979687 + 11);
            return;
        }
        std::size_t changed = 0;
        for (const TestRun& r : a.runs) {
            for (std::uint32_t i = 0; i < r.len && changed < 64; ++i, ++changed)
                a.voiced[static_cast<std::size_t>(r.off) + i] ^= std::byte{0x33};
        }
    }

    // Gives the archive the actors' variant: of a runs archive the runs numbered in
    // ofRuns (none: the variant leaves it original), of a whole archive a content
    // of its own.
    void addActors(std::string_view name, const std::vector<std::size_t>& ofRuns)
    {
        FakeArchive& a = archive(name);
        if (a.whole) {
            a.actors = noise(a.original.size(), static_cast<std::uint64_t>(&a - archives_.data()) * 32452843 + 7);
            return;
        }
        a.actors = a.original;
        for (std::size_t k : ofRuns) {
            const TestRun& r = a.runs[k];
            a.actorsRuns.push_back(r);
            std::copy_n(a.voiced.begin() + r.off, r.len, a.actors.begin() + r.off);
        }
    }

    // Every second run of count runs, each len bytes, starting at first.
    static std::vector<TestRun> spacedRuns(std::size_t count, std::uint32_t len, std::int64_t first = 0)
    {
        std::vector<TestRun> runs;
        for (std::size_t i = 0; i < count; ++i)
            runs.push_back({first + static_cast<std::int64_t>(i) * (len + 66), len});
        return runs;
    }

    const std::vector<FakeArchive>& archives() const { return archives_; }
    FakeArchive& archive(std::string_view name)
    {
        for (FakeArchive& a : archives_) {
            if (a.name == name)
                return a;
        }
        throw std::logic_error("no such archive");
    }
    const FakeArchive& archive(std::string_view name) const { return const_cast<FakeGame&>(*this).archive(name); }

    // Where the game is now: dir, unless a test moved or copied it elsewhere.
    const std::string& folder() const { return folder_.empty() ? dir.path() : folder_; }
    // The game is at `to` from now on (the test has moved or copied its files there).
    void relocate(std::string to) { folder_ = std::move(to); }

    std::string exe() const { return joinPath(folder(), "MTGrimsail.exe"); }
    std::string path(std::string_view name) const { return joinPath(folder(), name); }
    std::string backup() const { return joinPath(folder(), "ZELTO_backup"); }
    std::string origPath(std::string_view name) const { return joinPath(backup(), "orig_" + std::string(name) + ".bin"); }

    // Writes the game folder: every archive's original bytes and the executable.
    void writeOriginals() const
    {
        ASSERT_TRUE(writeWholeFile(exe(), bytesOf("MZ")));
        for (const FakeArchive& a : archives_)
            ASSERT_TRUE(writeWholeFile(path(a.name), a.original));
    }

    void writeVoiced(std::string_view name)
    {
        ASSERT_TRUE(writeWholeFile(path(name), archive(name).voiced));
    }

    std::vector<std::byte> onDisk(std::string_view name) const
    {
        auto bytes = readWholeFile(path(name));
        return bytes ? *bytes : std::vector<std::byte>{};
    }

    // The store of one variant "full" (or the variant named) over all archives,
    // with the full variant's content.
    Store store(const std::string& variant = "full") { return storeOf({{variant, Variant::full}}); }
    // The store of both variants; every archive has been given its actors' variant.
    Store storeOfBoth() { return storeOf({{"full", Variant::full}, {"actors", Variant::actors}}); }

    // Flips a byte of a file of the store that store() made last, as a damaged
    // download would; the digest the store recorded stays.
    bool damageStore(std::string_view name, std::ptrdiff_t at = 0) { return files_.damage(name, at); }

    static std::vector<std::byte> payloadOf(const FakeArchive& a, Variant v = Variant::full)
    {
        if (a.whole) {
            Bytes z = deflateZlib(a.content(v));
            return {z.begin(), z.end()};
        }
        std::string data;
        for (const TestRun& r : a.runsOf(v)) {
            for (std::uint32_t i = 0; i < r.len; ++i)
                data += static_cast<char>(a.content(v)[static_cast<std::size_t>(r.off) + i]);
        }
        return runsPayload(static_cast<std::uint32_t>(a.runsOf(v).size()), static_cast<std::uint32_t>(data.size()),
                           runsContent(a.runsOf(v), data));
    }

    TempDir dir;

private:
    // The store's variants, each named, with the content it installs.
    Store storeOf(const std::vector<std::pair<std::string, Variant>>& variants)
    {
        files_ = TestStore();
        std::string json = R"({"version": 2, "variants": {)";
        for (std::size_t k = 0; k < variants.size(); ++k) {
            const auto& [variant, v] = variants[k];
            json += std::string(k ? ", " : "") + "\"" + variant + "\": [";
            for (std::size_t i = 0; i < archives_.size(); ++i) {
                const FakeArchive& a = archives_[i];
                std::string patch = variant + "_" + a.name + ".patch";
                std::string shaOrig = a.shaOrig ? *a.shaOrig : shaHex(a.original);
                json += (i ? ", " : "");
                json += R"({"name": ")" + a.name + R"(", "mode": ")" + (a.whole ? "full" : "runs") +
                    R"(", "size": )" + std::to_string(a.original.size()) + R"(, "sha_orig": ")" + shaOrig +
                    R"(", "sha_new": ")" + shaHex(a.content(v)) + R"(", "runs": )" +
                    std::to_string(a.runsOf(v).size()) + R"(, "patch": ")" + patch + R"("})";
                bool overridden = v == Variant::full && !a.storedPayload.empty();
                files_.add("patchdata/" + patch, overridden ? a.storedPayload : payloadOf(a, v));
            }
            json += "]";
        }
        json += "}}";
        files_.add("patchdata/manifest.json", json);
        return files_.store();
    }

    std::vector<FakeArchive> archives_;
    std::string folder_;
    TestStore files_;
};

// A progress callback for an operation whose progress the test does not look at.
inline void quietProgress(std::string_view, int) {}

// Records the progress calls of an operation.
struct ProgressLog {
    std::vector<std::pair<std::string, int>> calls;
    auto callback()
    {
        return [this](std::string_view message, int percent) { calls.emplace_back(message, percent); };
    }
};
