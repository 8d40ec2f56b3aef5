// The original bytes of a runs archive's runs, kept from the verification
// pass's own reading of the archive, so that its backup needs no second pass
// over a device that seeks.
//
// The gather is set up before the pass with the run records the payload
// forecasts (readRunRecords) and taps the pass's blocks; once the pass has
// seen the whole archive in one stream from its start, it holds every run's
// bytes in list order, exactly as deflateRuns would read them then. It stops,
// and frees what it holds, when memory for it runs out or the blocks do not
// come in one pass from the start; it is then simply not complete.
//
// Instead of holding the bytes, a gather whose runs lie one after another in
// the archive can hand them on as they come (sendTo), in list order: the
// backup's compressor then works while the pass reads (DeflateAhead.h).
//
// A gather that cannot hold the bytes (beyond the install's budget, or no
// memory for them) keeps each run's digest instead (RunDigests.h): the backup,
// which then reads the runs again, proves with them that it read exactly the
// bytes that the pass verified.
//
// Threads: take runs on the hashing thread of its archive; the rest on the
// install's thread, after the pass has ended.
#pragma once

#include "patch/ParallelHash.h"
#include "patch/Payload.h"
#include "patch/RunDigests.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class RunsGather {
public:
    // Every run must lie inside the archive (Off >= 0, Len >= 0), as the caller
    // has checked against the archive's size.
    explicit RunsGather(std::vector<run> runs);

    // The sum of the runs' lengths: what the gather holds once complete.
    std::uint64_t bytes() const { return starts_.back(); }

    // Takes the next bytes of the content, in order, on the hashing thread;
    // false stops the gather.
    using ContentSink = std::function<bool(std::span<const std::byte> piece)>;

    // Hands every run's bytes to `sink` in list order as the pass reads them,
    // holding none: only where each run starts at or after the end of the one
    // before it, so that the pass meets them in list order. False, with nothing
    // changed, otherwise. Before the first take.
    bool sendTo(ContentSink sink);

    // Keeps only each run's digest as the pass reads them, holding no bytes.
    // Before the first take.
    void digestsOnly();
    bool keepsDigests() const { return digests_.has_value(); }

    // The tap for shaStream: the next block of the archive from `at` on.
    void take(std::span<const std::byte> block, std::uint64_t at) noexcept;

    // Whether it holds every run's bytes (never where it sends them on).
    bool complete() const;
    const std::vector<run>& runs() const { return runs_; }
    // The runs' bytes in list order; meaningful only when complete.
    std::span<const std::byte> content() const { return content_; }
    // Each run's digest in list order, where the gather kept digests and the
    // pass read every run; nothing otherwise. At most once, after the pass.
    std::optional<std::vector<RunDigests::Digest>> digests();

    void drop() noexcept;

private:
    // Hands the block's run bytes to where they go; false: the receiver refused.
    bool takeRuns(std::span<const std::byte> block, std::uint64_t at);

    std::vector<run> runs_;
    std::vector<std::uint64_t> starts_; // where each run's bytes begin in the content
    std::vector<std::size_t> byOffset_; // the runs in ascending order of Off
    std::int64_t end_ = 0;              // the end of the last run in the archive
    RawBytes content_;
    ContentSink sink_;         // set where the bytes are sent on, not held
    std::optional<RunDigests> digests_; // set where only digests are kept
    std::size_t cursor_ = 0;   // the first run in byOffset_ not yet taken whole
    std::uint64_t seen_ = 0;   // the archive's bytes seen so far, from its start
    bool stopped_ = false;
};
