// Whether an archive still holds the voice-over, where the shapes of the release
// make it hard: runs of one to three bytes, whose single bytes random data
// matches one time in 256, and runs whose payload keeps the original bytes over
// most of their length, which only the saved originals tell from voiced ones.
#include "patch/VoiceOverTrace.h"

#include "FakeGame.h"
#include "patch/Zlib.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr const char* tiny = "tiny.vpak";
constexpr const char* holes = "holes.vpak";

// Runs of one, two and three bytes, 30 of each, 40 bytes apart.
std::vector<TestRun> tinyRuns()
{
    std::vector<TestRun> runs;
    for (std::uint32_t i = 0; i < 90; ++i)
        runs.push_back({20 + 40 * static_cast<std::int64_t>(i), 1 + i % 3});
    return runs;
}

class VoiceOverGame : public FakeGame {
public:
    static constexpr std::size_t holeRuns[] = {1, 5};

    VoiceOverGame()
    {
        addRuns(tiny, 4096, tinyRuns());
        // Runs of 100 bytes; of runs 1 and 5 the voice-over leaves the middle 80
        // as they were.
        FakeArchive& h = addRuns(holes, 4096, FakeGame::spacedRuns(8, 100, 50));
        for (std::size_t k : holeRuns)
            std::copy_n(h.original.begin() + h.runs[k].off + 10, 80, h.voiced.begin() + h.runs[k].off + 10);
        store_ = store();
        manifest_ = *loadManifest(store_);
    }

    // The judgement of bytes as the archive's content, with the saved bytes
    // (none: the set saved nothing).
    bool holds(std::string_view name, const std::vector<std::byte>& bytes,
               const std::optional<std::vector<std::byte>>& saved = std::nullopt)
    {
        EXPECT_TRUE(writeWholeFile(path(name), bytes));
        std::vector<run> runs;
        for (const TestRun& r : archive(name).runs)
            runs.push_back({r.off, r.len});
        std::string orig = origPath(name);
        if (saved) {
            EXPECT_TRUE(createDirectories(backup()));
            EXPECT_TRUE(writeWholeFile(orig, deflateZlib(*saved)));
        }
        auto payloads = VoiceOverPayloads::check(store_, manifest_, name);
        EXPECT_TRUE(payloads) << payloads.error().text;
        SavedOriginals originals;
        if (saved)
            originals = {runs, orig};
        auto judged = holdsVoiceOver(*payloads, path(name), originals);
        EXPECT_TRUE(judged) << judged.error().text;
        return judged && *judged;
    }

    // The archive's bytes at its runs, back to back.
    std::vector<std::byte> atRuns(std::string_view name, const std::vector<std::byte>& bytes)
    {
        std::vector<std::byte> out;
        for (const TestRun& r : archive(name).runs)
            out.insert(out.end(), bytes.begin() + r.off, bytes.begin() + r.off + r.len);
        return out;
    }

private:
    Store store_{std::span<const StoreFile>{}};
    Manifest manifest_;
};

// The voiced archive with the original put back where put(run, byte) says.
std::vector<std::byte> putBack(const FakeArchive& a, const std::function<bool(std::size_t, std::uint32_t)>& put)
{
    std::vector<std::byte> bytes = a.voiced;
    for (std::size_t k = 0; k < a.runs.size(); ++k) {
        for (std::uint32_t i = 0; i < a.runs[k].len; ++i) {
            if (put(k, i))
                bytes[static_cast<std::size_t>(a.runs[k].off) + i] = a.original[static_cast<std::size_t>(a.runs[k].off) + i];
        }
    }
    return bytes;
}

} // namespace

TEST(VoiceOverTrace, TinyRunsAreJudgedTogether)
{
    VoiceOverGame game;
    const FakeArchive& a = game.archive(tiny);
    struct Case {
        const char* what;
        std::vector<std::byte> bytes;
        bool holds;
    };
    const Case cases[] = {
        {"voiced", a.voiced, true},
        {"original", a.original, false},
        {"every run short of its last byte",
         putBack(a, [&](std::size_t k, std::uint32_t i) { return i + 1 == a.runs[k].len; }), true},
        {"every run short of its first byte",
         putBack(a, [](std::size_t, std::uint32_t i) { return i == 0; }), true},
        {"only the three-byte runs left", putBack(a, [&](std::size_t k, std::uint32_t) { return a.runs[k].len < 3; }),
         true},
        {"only one one-byte run left", putBack(a, [](std::size_t k, std::uint32_t) { return k != 0; }), false},
        {"random bytes", noise(a.original.size(), 31337), false},
        {"random bytes of another seed", noise(a.original.size(), 4711), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(game.holds(tiny, c.bytes), c.holds) << c.what;
        EXPECT_EQ(game.holds(tiny, c.bytes, game.atRuns(tiny, a.original)), c.holds) << c.what << ", originals saved";
    }
}

TEST(VoiceOverTrace, OriginalBytesInsideTheRunsAreNotVoiced)
{
    VoiceOverGame game;
    const FakeArchive& a = game.archive(holes);
    auto holed = [](std::size_t k) { return k == 1 || k == 5; };
    // A new release that kept the English over the runs and changed the rest.
    std::vector<std::byte> release = noise(a.original.size(), 5150);
    for (const TestRun& r : a.runs)
        std::copy_n(a.original.begin() + r.off, r.len, release.begin() + r.off);
    const std::vector<std::byte> saved = game.atRuns(holes, a.original);

    EXPECT_FALSE(game.holds(holes, release, saved)) << "the saved originals tell the kept English from ours";
    EXPECT_TRUE(game.holds(holes, release)) << "without them every byte counts: the doubt keeps the set";
    EXPECT_TRUE(game.holds(holes, a.voiced, saved));
    // Only the runs with original bytes inside voiced, and of their 20 voiced
    // bytes 10 put back: half still stand.
    EXPECT_TRUE(game.holds(
        holes, putBack(a, [&](std::size_t k, std::uint32_t i) { return !holed(k) || i < 5 || i >= 95; }), saved));
    // 15 of 20 put back.
    EXPECT_FALSE(game.holds(
        holes, putBack(a, [&](std::size_t k, std::uint32_t i) { return !holed(k) || i < 10 || i >= 95; }), saved));

    // An orig_ that holds our own bytes is no original: every byte counts again,
    // whether all of it is ours or only one run.
    const std::vector<std::byte> stale = game.atRuns(holes, a.voiced);
    EXPECT_TRUE(game.holds(holes, putBack(a, [](std::size_t, std::uint32_t i) { return i == 99; }), stale));
    EXPECT_FALSE(game.holds(holes, noise(a.original.size(), 8), stale));
    std::vector<std::byte> oneRunStale = saved;
    std::copy_n(a.voiced.begin() + a.runs[0].off, 100, oneRunStale.begin());
    EXPECT_TRUE(game.holds(holes, putBack(a, [](std::size_t k, std::uint32_t i) { return k != 0 || i == 99; }),
                           oneRunStale));
}

TEST(VoiceOverTrace, DamagedPayloadIsRefusedBeforeItIsRead)
{
    VoiceOverGame game;
    Store store = game.store();
    auto manifest = loadManifest(store);
    ASSERT_TRUE(manifest);
    ASSERT_TRUE(game.damageStore("patchdata/full_tiny.vpak.patch", 30));
    auto payloads = VoiceOverPayloads::check(store, *manifest, tiny);
    EXPECT_EQ(payloads ? "OK" : payloads.error().text,
              "русификатор повреждён (full_tiny.vpak.patch) — скачайте его заново");
    EXPECT_TRUE(VoiceOverPayloads::check(store, *manifest, holes));
}

// The voiced bytes of a run moved anywhere in an archive of several read chunks
// are found: at its start, across the chunks' seams and the two lanes' seam
// inside a chunk, at its very end.
TEST(VoiceOverTrace, MovedContentIsFoundAnywhere)
{
    constexpr std::size_t mib = std::size_t{1} << 20;
    FakeGame game;
    const FakeArchive& a = game.addRuns("big.vpak", 3 * mib, {{static_cast<std::int64_t>(mib + 777), 100}});
    Store store = game.store();
    auto manifest = loadManifest(store);
    ASSERT_TRUE(manifest);
    auto payloads = VoiceOverPayloads::check(store, *manifest, "big.vpak");
    ASSERT_TRUE(payloads);
    auto holds = [&](const std::vector<std::byte>& bytes) {
        EXPECT_TRUE(writeWholeFile(game.path("big.vpak"), bytes));
        auto judged = holdsVoiceOver(*payloads, game.path("big.vpak"));
        EXPECT_TRUE(judged) << judged.error().text;
        return judged && *judged;
    };
    EXPECT_FALSE(holds(a.original));
    const auto voiced = a.voiced.begin() + a.runs[0].off;
    for (std::size_t at : {std::size_t{0}, std::size_t{5}, mib / 2 - 10, mib - 32, 2 * mib - 1, 3 * mib - 100}) {
        std::vector<std::byte> moved = a.original;
        std::copy_n(voiced, 100, moved.begin() + at);
        EXPECT_TRUE(holds(moved)) << "at " << at;
    }
}
