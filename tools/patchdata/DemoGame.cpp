#include "patchdata/DemoGame.h"

#include "base/Text.h"
#include "patchdata/Builder.h"
#include "platform/File.h"
#include "platform/Path.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr std::size_t blockBytes = std::size_t{1} << 20;

// splitmix64: tiny, fast, and the same sequence everywhere.
class SplitMix {
public:
    explicit SplitMix(std::uint64_t seed)
        : state_(seed)
    {
    }

    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }

    // Uniform in [0, n) for n > 0, by the high half of a 128-bit product.
    std::uint64_t below(std::uint64_t n)
    {
        return static_cast<std::uint64_t>((static_cast<unsigned __int128>(next()) * n) >> 64);
    }

private:
    std::uint64_t state_;
};

// The streams of one archive; each purpose draws from its own, so changing how
// one is used never shifts another.
enum class Stream : std::uint64_t { layout = 1, original = 2, voiced = 3, exe = 4 };

SplitMix streamFor(std::uint64_t seed, std::uint64_t archive, Stream purpose)
{
    SplitMix mixer(seed ^ ((archive << 8 | static_cast<std::uint64_t>(purpose)) * 0xD1B54A32D192ED03u));
    mixer.next();
    return SplitMix(mixer.next());
}

// Voiced audio stand-in that deflate shrinks to about 85 %: eleven bytes in sixteen
// come from a set of 32 values around 0x80, the rest from all 256.
class VoicedBytes {
public:
    explicit VoicedBytes(SplitMix rng)
        : rng_(rng)
    {
    }

    std::byte next()
    {
        if (left_ < 12) {
            bits_ = rng_.next();
            left_ = 60;
        }
        unsigned choice = static_cast<unsigned>(bits_ & 15);
        unsigned value = static_cast<unsigned>((bits_ >> 4) & 255);
        bits_ >>= 12;
        left_ -= 12;
        if (choice < 11)
            value = 0x70 + (value & 31);
        return static_cast<std::byte>(value);
    }

private:
    SplitMix rng_;
    std::uint64_t bits_ = 0;
    int left_ = 0;
};

// Fills buf with the next bytes of a uniform stream, eight bytes per draw, low byte
// first. Blocks other than the last are whole multiples of eight bytes.
void fillUniform(SplitMix& rng, std::span<std::byte> buf)
{
    for (std::size_t i = 0; i < buf.size(); i += 8) {
        std::uint64_t w = rng.next();
        std::size_t n = std::min<std::size_t>(8, buf.size() - i);
        for (std::size_t k = 0; k < n; ++k)
            buf[i + k] = static_cast<std::byte>(w >> (8 * k));
    }
}

struct PlannedRun {
    std::uint64_t off = 0;
    std::uint32_t len = 0;
    std::uint32_t holeOff = 0; // stretch of original bytes inside the run, relative
    std::uint32_t holeLen = 0;
    bool actors = false;
};

struct PlannedArchive {
    DemoArchiveLayout layout;
    std::vector<PlannedRun> runs;
};

// Sum of (lowest + highest) over the power-of-two buckets from min to cap, and the
// bucket count: the mean length of a draw is sum / (2 * count).
std::pair<std::uint64_t, std::uint64_t> bucketSums(std::uint32_t min, std::uint32_t cap)
{
    std::uint64_t sum = 0;
    std::uint64_t count = 0;
    for (int k = static_cast<int>(std::bit_width(min)); k <= static_cast<int>(std::bit_width(cap)); ++k) {
        std::uint64_t lo = std::max<std::uint64_t>(min, std::uint64_t{1} << (k - 1));
        std::uint64_t hi = std::min<std::uint64_t>(cap, (std::uint64_t{1} << k) - 1);
        sum += lo + hi;
        ++count;
    }
    return {sum, count};
}

// The largest cap whose draws have a mean of at most `mean`; the mean grows with
// the cap, so a binary search finds it.
std::uint32_t lengthCap(std::uint32_t min, std::uint32_t max, std::uint32_t mean)
{
    if (mean == 0)
        return max;
    std::uint32_t lo = min;
    std::uint32_t hi = max;
    while (lo < hi) {
        std::uint32_t mid = lo + (hi - lo + 1) / 2;
        auto [sum, count] = bucketSums(min, mid);
        if (sum <= 2 * count * std::uint64_t{mean})
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// A length spread evenly over the powers of two, then evenly within one.
std::uint32_t drawLength(SplitMix& rng, std::uint32_t min, std::uint32_t cap)
{
    int low = static_cast<int>(std::bit_width(min));
    int k = low + static_cast<int>(rng.below(static_cast<std::uint64_t>(static_cast<int>(std::bit_width(cap)) - low + 1)));
    std::uint64_t lo = std::max<std::uint64_t>(min, std::uint64_t{1} << (k - 1));
    std::uint64_t hi = std::min<std::uint64_t>(cap, (std::uint64_t{1} << k) - 1);
    return static_cast<std::uint32_t>(lo + rng.below(hi - lo + 1));
}

Result<PlannedArchive> planArchive(const DemoArchiveShape& shape, std::uint64_t seed, std::uint64_t index)
{
    PlannedArchive plan;
    plan.layout.name = shape.name;
    plan.layout.size = shape.size;
    plan.layout.wholeFile = shape.wholeFile;
    std::uint32_t n = shape.runs;
    if (shape.wholeFile || n == 0)
        return plan;
    if (shape.minRunBytes < 2 || shape.minRunBytes > shape.maxRunBytes)
        return fail(shape.name + ": длины участков должны быть от 2 байт, и наименьшая не больше наибольшей");

    SplitMix rng = streamFor(seed, index, Stream::layout);
    std::uint32_t cap = lengthCap(shape.minRunBytes, shape.maxRunBytes, shape.meanRunBytes);
    plan.runs.resize(n);
    for (PlannedRun& r : plan.runs)
        r.len = drawLength(rng, shape.minRunBytes, cap);
    std::uint64_t longest = rng.below(n);
    plan.runs[longest].len = shape.maxRunBytes;
    if (n >= 2)
        plan.runs[(longest + 1 + rng.below(n - 1)) % n].len = shape.minRunBytes;

    for (PlannedRun& r : plan.runs) {
        if (r.len >= 3 && rng.below(6) == 0) {
            std::uint32_t most = std::min<std::uint32_t>(static_cast<std::uint32_t>(minRunGap - 1), r.len - 2);
            r.holeLen = rng.below(2) == 0 ? most : 1 + static_cast<std::uint32_t>(rng.below(most));
            r.holeOff = 1 + static_cast<std::uint32_t>(rng.below(r.len - 1 - r.holeLen));
        }
        r.actors = rng.below(1000) < shape.actorsPerMille;
    }

    // Gaps: before the first run and after the last any length from 0, between runs
    // from minRunGap; about one gap in eight is exactly its least length.
    std::uint64_t needed = minRunGap * (n - 1);
    for (const PlannedRun& r : plan.runs)
        needed += r.len;
    if (needed > shape.size)
        return fail(shape.name + ": " + decimal(static_cast<std::int64_t>(shape.size)) + " байт мало для " +
                    decimal(n) + " участков и промежутков между ними");
    std::uint64_t slack = shape.size - needed;
    std::vector<std::uint64_t> weight(n + 1);
    std::uint64_t total = 0;
    for (std::uint64_t& w : weight) {
        w = rng.below(8) == 0 ? 0 : 1 + rng.below(65536);
        total += w;
    }
    if (total == 0)
        weight[n] = total = 1;
    std::vector<std::uint64_t> gap(n + 1);
    std::uint64_t given = 0;
    for (std::uint32_t i = 0; i <= n; ++i) {
        gap[i] = static_cast<std::uint64_t>(static_cast<unsigned __int128>(slack) * weight[i] / total);
        given += gap[i];
    }
    for (std::uint32_t i = 0; i <= n; ++i) {
        if (weight[i] != 0) {
            gap[i] += slack - given; // what the rounding down left over
            break;
        }
    }

    std::uint64_t off = gap[0];
    for (std::uint32_t i = 0; i < n; ++i) {
        plan.runs[i].off = off;
        off += plan.runs[i].len + gap[i + 1] + (i + 1 < n ? minRunGap : 0);
    }

    for (const PlannedRun& r : plan.runs) {
        run piece{static_cast<std::int64_t>(r.off), r.len};
        plan.layout.fullRuns.push_back(piece);
        if (r.actors)
            plan.layout.actorsRuns.push_back(piece);
    }
    return plan;
}

Result<> writeArchive(const PlannedArchive& plan, std::uint64_t seed, std::uint64_t index, const std::string& outDir)
{
    const std::string& name = plan.layout.name;
    File original = TRY(File::create(joinPath(joinPath(outDir, "game"), name)));
    File full = TRY(File::create(joinPath(joinPath(outDir, "voiced-full"), name)));
    File actors = TRY(File::create(joinPath(joinPath(outDir, "voiced-actors"), name)));

    SplitMix originalBytes = streamFor(seed, index, Stream::original);
    VoicedBytes voicedBytes(streamFor(seed, index, Stream::voiced));
    std::vector<std::byte> a(blockBytes);
    std::vector<std::byte> f(blockBytes);
    std::vector<std::byte> c(blockBytes);
    std::size_t next = 0; // first run not yet written to its end

    for (std::uint64_t pos = 0; pos < plan.layout.size; pos += blockBytes) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(blockBytes, plan.layout.size - pos));
        std::span<std::byte> orig = std::span(a).first(n);
        fillUniform(originalBytes, orig);
        if (plan.layout.wholeFile) {
            for (std::size_t i = 0; i < n; ++i)
                f[i] = voicedBytes.next();
            std::memcpy(c.data(), f.data(), n);
        } else {
            std::memcpy(f.data(), a.data(), n);
            std::memcpy(c.data(), a.data(), n);
            for (; next < plan.runs.size() && plan.runs[next].off < pos + n; ++next) {
                const PlannedRun& r = plan.runs[next];
                std::uint64_t from = std::max(r.off, pos);
                std::uint64_t to = std::min(r.off + r.len, pos + n);
                for (std::uint64_t x = from; x < to; ++x) {
                    std::uint64_t rel = x - r.off;
                    std::byte o = a[x - pos];
                    std::byte v = voicedBytes.next();
                    if (rel >= r.holeOff && rel < r.holeOff + r.holeLen)
                        v = o;
                    else if (v == o)
                        v ^= std::byte{1}; // every byte outside the stretch differs
                    f[x - pos] = v;
                    if (r.actors)
                        c[x - pos] = v;
                }
                if (r.off + r.len > pos + n)
                    break; // the run goes on in the next block
            }
        }
        TRY(original.write(orig));
        TRY(full.write(std::span(f).first(n)));
        TRY(actors.write(std::span(c).first(n)));
    }
    TRY(original.close());
    TRY(full.close());
    return actors.close();
}

} // namespace

DemoGameShape smallDemoShape()
{
    DemoGameShape shape;
    shape.seed = 0x4D54475244454D4Fu;
    shape.exeBytes = 24576;
    shape.archives = {
        {.name = "DataPC_boot_sound_eng.vpak", .size = 212992, .wholeFile = false, .runs = 24,
         .actorsPerMille = 500, .minRunBytes = 2, .maxRunBytes = 2048, .meanRunBytes = 500},
        {.name = "DataPC_dlc_voice_eng.vpak", .size = 458752, .wholeFile = false, .runs = 40,
         .actorsPerMille = 0, .minRunBytes = 2, .maxRunBytes = 4096, .meanRunBytes = 900},
        {.name = "DataPC_sound_eng.vpak", .size = 1187840, .wholeFile = false, .runs = 140,
         .actorsPerMille = 450, .minRunBytes = 2, .maxRunBytes = 8192, .meanRunBytes = 1500},
        {.name = "DataPC_ui_sound_eng.vpak", .size = 65536, .wholeFile = true},
        {.name = "DataPC_voice_eng.vpak", .size = 790528, .wholeFile = false, .runs = 90,
         .actorsPerMille = 550, .minRunBytes = 2, .maxRunBytes = 6144, .meanRunBytes = 1200},
    };
    return shape;
}

DemoGameShape fullScaleDemoShape()
{
    DemoGameShape shape;
    shape.seed = 0x4D5447524655534Cu;
    shape.exeBytes = 24 << 20;
    shape.archives = {
        {.name = "DataPC_boot_sound_eng.vpak", .size = 41943040, .wholeFile = false, .runs = 900,
         .actorsPerMille = 500, .minRunBytes = 2, .maxRunBytes = 262144, .meanRunBytes = 4000},
        {.name = "DataPC_dlc_voice_eng.vpak", .size = 109051904, .wholeFile = false, .runs = 1500,
         .actorsPerMille = 0, .minRunBytes = 2, .maxRunBytes = 524288, .meanRunBytes = 6000},
        {.name = "DataPC_sound_eng.vpak", .size = 1836711936, .wholeFile = false, .runs = 21506,
         .actorsPerMille = 450, .minRunBytes = 2, .maxRunBytes = 1959557, .meanRunBytes = 10597},
        {.name = "DataPC_ui_sound_eng.vpak", .size = 65536, .wholeFile = true},
        {.name = "DataPC_voice_eng.vpak", .size = 612368384, .wholeFile = false, .runs = 6000,
         .actorsPerMille = 550, .minRunBytes = 2, .maxRunBytes = 1048576, .meanRunBytes = 8000},
    };
    return shape;
}

DemoGameShape tenthScaleDemoShape()
{
    DemoGameShape shape = fullScaleDemoShape();
    shape.exeBytes = 1 << 20;
    for (DemoArchiveShape& a : shape.archives) {
        if (a.wholeFile)
            continue;
        a.size = a.size / 10 / 4096 * 4096;
        // Runs of full length, a tenth as many: the same share of each archive
        // is replaced, so an install with backup lasts long enough for the busy
        // window's end-to-end test to click through it.
        a.runs /= 10;
    }
    return shape;
}

Result<std::vector<DemoArchiveLayout>> planDemoGame(const DemoGameShape& shape)
{
    std::vector<DemoArchiveLayout> layouts;
    for (std::size_t i = 0; i < shape.archives.size(); ++i)
        layouts.push_back(TRY(planArchive(shape.archives[i], shape.seed, i)).layout);
    return layouts;
}

Result<std::vector<DemoArchiveLayout>> generateDemoGame(const DemoGameShape& shape, const std::string& outDir)
{
    std::vector<PlannedArchive> plans;
    for (std::size_t i = 0; i < shape.archives.size(); ++i)
        plans.push_back(TRY(planArchive(shape.archives[i], shape.seed, i)));

    for (const char* folder : {"game", "voiced-full", "voiced-actors"})
        TRY(createDirectories(joinPath(outDir, folder)));

    std::vector<std::byte> exe(shape.exeBytes);
    SplitMix exeBytes = streamFor(shape.seed, shape.archives.size(), Stream::exe);
    fillUniform(exeBytes, exe);
    if (exe.size() >= 2) {
        exe[0] = std::byte{'M'};
        exe[1] = std::byte{'Z'};
    }
    TRY(writeWholeFile(joinPath(joinPath(outDir, "game"), "MTGrimsail.exe"), exe));

    std::vector<DemoArchiveLayout> layouts;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        TRY(writeArchive(plans[i], shape.seed, i, outDir));
        layouts.push_back(std::move(plans[i].layout));
    }
    return layouts;
}
