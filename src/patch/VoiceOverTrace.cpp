#include "patch/VoiceOverTrace.h"

#include "patch/BackupSet.h"
#include "patch/Sha256.h"
#include "platform/File.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

namespace {

constexpr std::size_t pieceBytes = std::size_t{64} << 10;

// Whether the runs stand in ascending order without overlaps, inside no negative
// offset: what the saved bytes can be walked by, once and forwards.
bool ascending(std::span<const run> runs)
{
    std::int64_t end = 0;
    for (const run& r : runs) {
        if (r.Off < end || r.Len < 0 || r.Off > INT64_MAX - r.Len)
            return false;
        end = r.Off + r.Len;
    }
    return true;
}

// The saved originals, decoded from the orig_ file in pieces as the payload's
// runs ask for the archive's ranges, in ascending order. Where anything fails
// (no such file, a damaged stream, a range asked for out of order), the bytes
// from there on are unknown.
class SavedCursor {
public:
    explicit SavedCursor(const SavedOriginals& saved)
        : saved_(saved)
        , broken_(saved.runs.empty() || !ascending(saved.runs))
    {
    }

    // Fills, for the archive's bytes [off, off + bytes.size()), known[i] with 1 and
    // bytes[i] with the saved original where the saved runs cover it, known[i]
    // with 0 elsewhere.
    void at(std::int64_t off, std::span<std::byte> bytes, std::span<std::uint8_t> known)
    {
        std::ranges::fill(known, std::uint8_t{0});
        const std::int64_t end = off + static_cast<std::int64_t>(bytes.size());
        if (broken_ || off < asked_)
            return;
        asked_ = end;
        while (!broken_ && next_ < saved_.runs.size()) {
            const run& r = saved_.runs[next_];
            const std::int64_t from = r.Off + used_;
            const std::int64_t to = r.Off + r.Len;
            if (from >= end && r.Len > 0)
                return;
            std::int64_t start = std::clamp(off, from, to);
            if (!skip(start - from))
                return;
            std::int64_t stop = std::min(to, end);
            if (stop > start) {
                auto into = bytes.subspan(static_cast<std::size_t>(start - off), static_cast<std::size_t>(stop - start));
                if (!take(into))
                    return;
                std::fill_n(known.begin() + (start - off), into.size(), std::uint8_t{1});
            }
            used_ = std::max(start, stop) - r.Off;
            if (used_ < r.Len)
                return;
            ++next_;
            used_ = 0;
        }
    }

private:
    bool take(std::span<std::byte> into)
    {
        if (!reader_) {
            auto opened = File::openRegular(saved_.origPath);
            if (!opened) {
                broken_ = true;
                return false;
            }
            file_ = std::make_unique<File>(std::move(*opened));
            reader_ = std::make_unique<ZlibReader>([file = file_.get()](std::span<std::byte> piece) {
                return file->read(piece);
            });
        }
        auto got = reader_->read(into);
        broken_ = !got || *got != into.size();
        return !broken_;
    }

    bool skip(std::int64_t bytes)
    {
        std::array<std::byte, 4096> dropped;
        while (bytes > 0) {
            auto n = static_cast<std::size_t>(std::min<std::int64_t>(bytes, dropped.size()));
            if (!take(std::span(dropped).first(n)))
                return false;
            bytes -= static_cast<std::int64_t>(n);
        }
        return true;
    }

    const SavedOriginals& saved_;
    bool broken_;
    std::size_t next_ = 0;   // the saved run being walked
    std::int64_t used_ = 0;  // its bytes already decoded
    std::int64_t asked_ = 0; // the end of the last range asked for
    std::unique_ptr<File> file_;
    std::unique_ptr<ZlibReader> reader_;
};

// Voiced bytes and those of them at their offsets, in one run or pooled.
struct Share {
    std::uint64_t voiced = 0;
    std::uint64_t matching = 0;

    bool ours() const { return matching > 0 && matching * ourShareDenominator >= voiced * ourShareNumerator; }
};

// What one run's bytes showed, counted both ways until the run's end tells
// whether its saved bytes are originals.
struct RunTally {
    std::uint64_t bytes = 0;
    std::uint64_t matching = 0; // archive byte equal to the payload's
    std::uint64_t known = 0;    // with a saved original
    std::uint64_t same = 0;     // saved original equal to the payload's byte
    Share voiced;               // by the saved originals

    // One piece of the run (at most 4 GiB): counted in plain sums, which the
    // compiler can keep in vector registers.
    void add(std::span<const std::byte> payload, std::span<const std::byte> archive,
             std::span<const std::byte> saved, std::span<const std::uint8_t> isKnown)
    {
        std::uint32_t match = 0, knownHere = 0, unchanged = 0, matchUnchanged = 0;
        for (std::size_t i = 0; i < payload.size(); ++i) {
            const std::uint32_t m = archive[i] == payload[i];
            const std::uint32_t k = isKnown[i];
            const std::uint32_t u = k & static_cast<std::uint32_t>(saved[i] == payload[i]);
            match += m;
            knownHere += k;
            unchanged += u;
            matchUnchanged += m & u;
        }
        bytes += payload.size();
        matching += match;
        known += knownHere;
        same += unchanged;
        voiced.voiced += payload.size() - unchanged;
        voiced.matching += match - matchUnchanged;
    }

    // Every byte of the run, voiced or not.
    Share all() const { return {bytes, matching}; }
    // By the saved originals, unless they equal our bytes wherever they cover
    // the run: then they are ours, not its originals.
    Share bySaved() const { return known > 0 && same == known ? all() : voiced; }
};

// The verdict over the runs of one variant: any run that counts alone, and the
// runs too small for that, pooled.
struct Verdict {
    bool ours = false;
    Share pooled;

    void add(Share share)
    {
        if (share.voiced >= pooledBelowVoiced) {
            ours = ours || share.ours();
        } else {
            pooled.voiced += share.voiced;
            pooled.matching += share.matching;
        }
    }
    bool holds() const { return ours || pooled.ours(); }
};

// One sample block of a run: sampleBlockBytes voiced bytes of the payload.
using Block = std::array<std::byte, sampleBlockBytes>;

// The first block of the piece whose every byte is voiced and that holds enough
// distinct values.
std::optional<Block> sampleOf(std::span<const std::byte> payload, std::span<const std::byte> saved,
                              std::span<const std::uint8_t> known)
{
    std::size_t streak = 0;
    for (std::size_t i = 0; i < payload.size(); ++i) {
        streak = known[i] && saved[i] == payload[i] ? 0 : streak + 1;
        if (streak < sampleBlockBytes)
            continue;
        auto window = payload.subspan(i + 1 - sampleBlockBytes, sampleBlockBytes);
        std::array<bool, 256> seen{};
        std::size_t distinct = 0;
        for (std::byte b : window)
            distinct += !std::exchange(seen[std::to_integer<std::size_t>(b)], true);
        if (distinct >= sampleDistinctBytes) {
            Block block;
            std::ranges::copy(window, block.begin());
            return block;
        }
        streak = 0;
    }
    return std::nullopt;
}

// What the walk over one archive shares between the payloads of its variants.
struct ArchiveWalk {
    File& archive;
    std::int64_t size;
    const SavedOriginals& saved;
    std::size_t blocksPerPayload;
    std::vector<Block>& blocks; // the sample blocks met so far
};

// One payload's runs walked over the archive, a piece at a time.
struct PayloadWalk {
    ArchiveWalk& walk;
    RunsPayloadStream stream;
    SavedCursor saved;
    std::vector<std::byte> ours = std::vector<std::byte>(pieceBytes);
    std::vector<std::byte> theirs = std::vector<std::byte>(pieceBytes);
    std::vector<std::byte> original = std::vector<std::byte>(pieceBytes);
    std::vector<std::uint8_t> known = std::vector<std::uint8_t>(pieceBytes);

    // The run's bytes against the archive's, and the run's sample block when
    // wanted. A run that reaches past the archive's end cannot be in it: its
    // bytes are passed over and nothing is counted.
    Result<RunTally> tally(const run& r, bool wantBlock)
    {
        const bool inside = r.Off >= 0 && r.Off <= walk.size - r.Len;
        RunTally tally;
        for (std::int64_t done = 0; done < r.Len;) {
            auto n = static_cast<std::size_t>(std::min<std::int64_t>(r.Len - done, pieceBytes));
            auto piece = std::span(ours).first(n);
            TRY(stream.read(piece));
            if (inside) {
                auto original_ = std::span(original).first(n);
                auto known_ = std::span(known).first(n);
                TRY(walk.archive.readAt(std::span(theirs).first(n), r.Off + done));
                saved.at(r.Off + done, original_, known_);
                tally.add(piece, std::span(theirs).first(n), original_, known_);
                if (auto block = wantBlock ? sampleOf(piece, original_, known_) : std::nullopt) {
                    walk.blocks.push_back(*block);
                    wantBlock = false;
                }
            }
            done += static_cast<std::int64_t>(n);
        }
        return tally;
    }
};

// Walks the runs of one payload over the archive: whether any counts as ours in
// place; the sample blocks it meets go to walk.blocks.
Result<bool> runsHoldVoice(const VoiceOverPayloads::RunsPayload& payload, ArchiveWalk& walk)
{
    PayloadWalk runs{walk, TRY(RunsPayloadStream::open(payload.stored, payload.name)), SavedCursor(walk.saved)};
    const std::size_t count = runs.stream.runs().size();
    const std::size_t stride = std::max<std::size_t>(1, (count + walk.blocksPerPayload - 1) / walk.blocksPerPayload);
    // Judged both ways to the end: only then is it known whether the saved bytes
    // as a whole are originals.
    Verdict bySaved, byAll;
    std::uint64_t savedBytes = 0, sameBytes = 0;
    for (std::size_t k = 0; k < count; ++k) {
        RunTally tally = TRY(runs.tally(runs.stream.runs()[k], k % stride == 0));
        bySaved.add(tally.bySaved());
        byAll.add(tally.all());
        savedBytes += tally.known;
        sameBytes += tally.same;
    }
    // Saved bytes that equal ours over half of what they cover are no originals.
    return savedBytes > 0 && sameBytes * 2 >= savedBytes ? byAll.holds() : bySaved.holds();
}

// A gear hash: each byte shifts the hash left by one and adds its random word,
// so after 64 bytes the hash is of exactly the last 64, one shift and one add a
// byte (the upper bits depend on the most bytes).
static_assert(sampleBlockBytes == 64, "the gear hash's window is the 64 bits of its word");

constexpr std::array<std::uint64_t, 256> gearWords()
{
    std::array<std::uint64_t, 256> words{};
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::uint64_t& w : words) { // splitmix64
        x += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        w = z ^ (z >> 31);
    }
    return words;
}

constexpr std::array<std::uint64_t, 256> gear = gearWords();

std::uint64_t gearStep(std::uint64_t h, std::byte b)
{
    return (h << 1) + gear[std::to_integer<std::size_t>(b)];
}

std::uint64_t blockHash(std::span<const std::byte> bytes)
{
    std::uint64_t h = 0;
    for (std::byte b : bytes)
        h = gearStep(h, b);
    return h;
}

// The blocks by hash, behind a bit filter that turns nearly every position of
// the archive away with one test.
class BlockIndex {
public:
    explicit BlockIndex(const std::vector<Block>& blocks)
        : blocks_(blocks)
        , filter_(std::size_t{1} << (filterBits - 6))
    {
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            std::uint64_t h = blockHash(blocks[i]);
            byHash_.emplace_back(h, i);
            filter_[h >> (64 - filterBits + 6)] |= std::uint64_t{1} << ((h >> (64 - filterBits)) & 63);
        }
        std::ranges::sort(byHash_);
    }

    bool empty() const { return blocks_.empty(); }

    // Whether the sampleBlockBytes bytes at window, whose hash is h, are a block.
    bool holds(std::uint64_t h, const std::byte* window) const
    {
        if (!(filter_[h >> (64 - filterBits + 6)] >> ((h >> (64 - filterBits)) & 63) & 1))
            return false;
        auto [from, to] = std::ranges::equal_range(byHash_, h, {}, &std::pair<std::uint64_t, std::size_t>::first);
        for (auto it = from; it != to; ++it) {
            if (std::memcmp(blocks_[it->second].data(), window, sampleBlockBytes) == 0)
                return true;
        }
        return false;
    }

private:
    static constexpr unsigned filterBits = 20;
    const std::vector<Block>& blocks_;
    std::vector<std::uint64_t> filter_;
    std::vector<std::pair<std::uint64_t, std::size_t>> byHash_;
};

// Whether a block ends at any index e >= from of bytes (from >= 63). Two lanes,
// over the two halves, each with a hash of its own fed the 63 bytes before its
// first window, so that the two chains of shifts and adds run side by side.
bool blockIn(const BlockIndex& index, std::span<const std::byte> bytes, std::size_t from)
{
    constexpr std::size_t lead = sampleBlockBytes - 1;
    const std::size_t n = bytes.size();
    if (n <= from)
        return false;
    const std::size_t mid = from + (n - from) / 2;
    std::uint64_t ha = 0, hb = 0;
    for (std::size_t j = 0; j < lead; ++j) {
        ha = gearStep(ha, bytes[from - lead + j]);
        hb = gearStep(hb, bytes[mid - lead + j]);
    }
    const std::byte* data = bytes.data();
    for (std::size_t a = from, b = mid; b < n; ++a, ++b) {
        if (a < mid) {
            ha = gearStep(ha, data[a]);
            if (index.holds(ha, data + a - lead))
                return true;
        }
        hb = gearStep(hb, data[b]);
        if (index.holds(hb, data + b - lead))
            return true;
    }
    return false;
}

// One pass over the whole archive: whether it is a variant's whole content (with
// any digest to compare), or any block stands anywhere in it.
Result<bool> wholeOrBlocksHold(File& archive, const std::vector<std::string>& shaNews, const std::vector<Block>& blocks)
{
    if (shaNews.empty() && blocks.empty())
        return false;
    BlockIndex index(blocks);
    constexpr std::size_t chunkBytes = std::size_t{1} << 20;
    std::vector<std::byte> buffer(sampleBlockBytes + chunkBytes);
    Sha256 sha;
    std::size_t carried = 0; // the last bytes of the chunk before, at the buffer's start
    for (;;) {
        std::size_t n = TRY(archive.read(std::span(buffer).subspan(carried, chunkBytes)));
        if (n == 0)
            break;
        if (!shaNews.empty())
            sha.update(std::span(buffer).subspan(carried, n));
        // The windows that end in the new bytes; the carried ones were seen.
        if (!index.empty() && blockIn(index, std::span(buffer).first(carried + n), std::max(carried, sampleBlockBytes - 1)))
            return true;
        std::size_t keep = std::min(sampleBlockBytes, carried + n);
        std::memmove(buffer.data(), buffer.data() + carried + n - keep, keep);
        carried = keep;
    }
    return !shaNews.empty() && std::ranges::find(shaNews, sha256Hex(sha.finish())) != shaNews.end();
}

} // namespace

Result<VoiceOverPayloads> VoiceOverPayloads::check(const Store& store, const Manifest& manifest,
                                                   std::string_view name)
{
    VoiceOverPayloads payloads;
    for (const auto& [variant, entries] : manifest.Variants) {
        for (const VpakInfo& entry : entries) {
            if (!sameArchiveName(entry.Name, name))
                continue;
            // A runs variant's whole content has every run in place.
            if (entry.Kind == PayloadKind::wholeFile) {
                payloads.shaNews_.push_back(entry.ShaNew);
                continue;
            }
            std::span<const std::byte> stored = TRY(store.readChecked(payloadStoreName(entry.Patch)));
            payloads.runsPayloads_.push_back({entry.Patch, stored});
        }
    }
    return payloads;
}

Result<bool> holdsVoiceOver(const VoiceOverPayloads& payloads, const std::string& path, const SavedOriginals& saved)
{
    std::vector<Block> blocks;
    if (!payloads.runsPayloads().empty()) {
        File archive = TRY(File::openRead(path));
        ArchiveWalk walk{archive, archive.size(), saved,
                         std::max<std::size_t>(1, maxSampleBlocks / payloads.runsPayloads().size()), blocks};
        for (const VoiceOverPayloads::RunsPayload& payload : payloads.runsPayloads()) {
            if (TRY(runsHoldVoice(payload, walk)))
                return true;
        }
    }
    // Opened afresh: positioned reads may have moved the position of the first.
    File archive = TRY(File::openRead(path));
    return wholeOrBlocksHold(archive, payloads.shaNews(), blocks);
}
