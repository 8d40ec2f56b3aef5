/*
 * Copies chosen byte ranges out of a stream of blocks while another pass reads it. The constructor
 * lays out where each run's bytes go; sendTo or digestsOnly may then pick another destination
 * before the first take. Each take passes its block to takeRuns, which buffers, digests or
 * forwards the overlapping parts. Any failure ends in drop, after which complete and digests
 * report nothing.
 */
#include "patch/RunsGather.h"

#include <algorithm>
#include <numeric>

RunsGather::RunsGather(std::vector<run> runs)
    : runs_(std::move(runs))
    , starts_(runs_.size() + 1)
    , byOffset_(runs_.size())
{
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        // Lengths 10, 0 and 5 give starts 0, 10, 10 and 15; the extra last entry is the total that
        // bytes() returns.
        starts_[i + 1] = starts_[i] + static_cast<std::uint64_t>(std::max<std::int64_t>(runs_[i].Len, 0));
        end_ = std::max(end_, runs_[i].Off + runs_[i].Len);
    }
    std::iota(byOffset_.begin(), byOffset_.end(), std::size_t{0});
    std::stable_sort(byOffset_.begin(), byOffset_.end(),
                     [&](std::size_t a, std::size_t b) { return runs_[a].Off < runs_[b].Off; });
}

bool RunsGather::sendTo(ContentSink sink)
{
    for (std::size_t i = 1; i < runs_.size(); ++i)
        if (runs_[i].Off < runs_[i - 1].Off + runs_[i - 1].Len)
            return false;
    sink_ = std::move(sink);
    return true;
}

void RunsGather::digestsOnly()
{
    digests_.emplace(runs_);
}

void RunsGather::take(std::span<const std::byte> block, std::uint64_t at) noexcept
{
    if (stopped_)
        return;
    // A gap, a repeat or a first block not at 0 would leave bytes missing or misplaced.
    if (at != seen_) {
        drop();
        return;
    }
    try {
        if (!sink_ && !digests_ && content_.empty() && bytes() > 0)
            content_.resize(bytes());
    } catch (...) {
        // No memory for the bytes: the backup reads the runs itself, and proves
        // them against their digests where there is memory for those.
        try {
            digestsOnly();
        } catch (...) {
            drop();
            return;
        }
    }
    bool taken = false;
    try {
        taken = takeRuns(block, at);
    } catch (...) {
        // The digests' memory: the backup then proves its reading another way.
    }
    if (!taken) {
        drop();
        return;
    }
    seen_ += block.size();
}

bool RunsGather::takeRuns(std::span<const std::byte> block, std::uint64_t at)
{
    const auto from = static_cast<std::int64_t>(at);
    const auto to = from + static_cast<std::int64_t>(block.size());
    // Runs may overlap, so a long run can hold the cursor back while shorter ones behind it are
    // finished; those give a >= b and are skipped.
    for (std::size_t k = cursor_; k < byOffset_.size(); ++k) {
        const run& r = runs_[byOffset_[k]];
        if (r.Off >= to)
            break;
        std::int64_t a = std::max(r.Off, from);
        std::int64_t b = std::min(r.Off + r.Len, to);
        if (a >= b)
            continue;
        if (digests_) {
            digests_->add(byOffset_[k], block.subspan(static_cast<std::size_t>(a - from), static_cast<std::size_t>(b - a)));
        } else if (!sink_) {
            // A run with Off 100 whose start is 30, met by a block from 120, continues at 30 + 20
            // = 50.
            std::copy(block.begin() + (a - from), block.begin() + (b - from),
                      content_.begin() + static_cast<std::ptrdiff_t>(starts_[byOffset_[k]]) + (a - r.Off));
        } else if (!sink_(block.subspan(static_cast<std::size_t>(a - from), static_cast<std::size_t>(b - a)))) {
            return false;
        }
    }
    while (cursor_ < byOffset_.size() && runs_[byOffset_[cursor_]].Off + runs_[byOffset_[cursor_]].Len <= to)
        ++cursor_;
    return true;
}

bool RunsGather::complete() const
{
    // With no runs this holds even before a block comes.
    return !sink_ && !digests_ && !stopped_ && static_cast<std::int64_t>(seen_) >= end_ && content_.size() == bytes();
}

std::optional<std::vector<RunDigests::Digest>> RunsGather::digests()
{
    if (!digests_ || stopped_ || static_cast<std::int64_t>(seen_) < end_)
        return std::nullopt;
    return digests_->finish();
}

void RunsGather::drop() noexcept
{
    stopped_ = true;
    content_ = RawBytes();
}
