#include "patch/ParallelDeflate.h"

#include "patch/DeflateBlock.h"
#include "patch/Texts.h"

#include <algorithm>
#include <functional>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

// Fills a block's input: its dictionary (the `dict` bytes of content before
// block k) and then the block's own bytes. Called from the compressing threads.
using BlockFill = std::function<Result<>(std::span<std::byte> input, std::uint64_t k, std::size_t dict)>;

// One block on its way from the reader to the sink: its input holds the
// dictionary first, then the block's own bytes.
struct Slot {
    std::vector<std::byte> input;
    DeflatedBlock output;
    std::optional<Error> error;
    std::uint64_t block = 0;
    bool ready = false;
};

// Reads block k with its dictionary into the slot and compresses it there.
Result<> compressBlock(BlockDeflater& deflater, const BlockPlan& plan, std::uint64_t k, const BlockFill& fill,
                       Slot& slot)
{
    const std::size_t dict = plan.dictBytes(k);
    slot.input.resize(dict + plan.dataBytes(k));
    TRY(fill(slot.input, k, dict));
    return deflater.compress(slot.input, dict, plan.last(k) ? BlockEnd::last : BlockEnd::flushed, slot.output);
}

// Compressing threads that claim blocks in content order, each reading and
// compressing its block into the slot the block maps to; the owner takes the
// slots in the same order. A block is claimed only once the block `window`
// places before it has been written, so its slot is free and memory stays at
// `window` slots. Destroying the pool stops the claims and joins every thread.
class Pool {
public:
    Pool(const BlockPlan& plan, const BlockFill& fill, std::size_t window)
        : plan_(plan)
        , fill_(fill)
        , slots_(window)
    {
    }
    ~Pool()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        claim_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // May throw std::system_error or std::bad_alloc; threads already started are
    // joined by the destructor.
    void start(unsigned threads)
    {
        threads_.reserve(threads);
        for (unsigned i = 0; i < threads; ++i)
            threads_.emplace_back([this] { work(); });
    }

    // Waits for block k, compressed or failed.
    Slot& waitFor(std::uint64_t k)
    {
        Slot& slot = slots_[k % slots_.size()];
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return slot.ready && slot.block == k; });
        return slot;
    }

    // Block k is written: its slot may take the block `window` places later.
    void release(std::uint64_t k)
    {
        {
            std::lock_guard lock(mutex_);
            slots_[k % slots_.size()].ready = false;
            written_ = k + 1;
        }
        claim_.notify_all();
    }

private:
    void work()
    {
        // The thread's own compressor; setting it up may run out of memory, which
        // then fails the first block this thread claims.
        std::unique_ptr<BlockDeflater> deflater;
        std::optional<Error> setupError;
        if (auto made = catchAll([&]() -> Result<> {
                deflater = std::make_unique<BlockDeflater>();
                return {};
            });
            !made)
            setupError = made.error();

        std::unique_lock lock(mutex_);
        for (;;) {
            claim_.wait(lock, [&] {
                return stopping_ || next_ >= plan_.count || next_ < written_ + slots_.size();
            });
            if (stopping_ || next_ >= plan_.count)
                return;
            std::uint64_t k = next_++;
            Slot& slot = slots_[k % slots_.size()];
            lock.unlock();

            Result<> done = setupError ? std::unexpected(*setupError)
                                       : catchAll([&] { return compressBlock(*deflater, plan_, k, fill_, slot); });

            lock.lock();
            slot.block = k;
            slot.error = done ? std::nullopt : std::optional<Error>(done.error());
            slot.ready = true;
            // After a failure the stream cannot be finished: no later block is begun.
            if (!done)
                stopping_ = true;
            ready_.notify_all();
        }
    }

    const BlockPlan& plan_;
    const BlockFill& fill_;
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable claim_;
    std::condition_variable ready_;
    std::uint64_t next_ = 0;
    std::uint64_t written_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_; // last: joined before anything above goes
};

// Hands the finished blocks to the sink in order and keeps the Adler-32.
class Output {
public:
    explicit Output(const DeflateSink& sink)
        : sink_(sink)
    {
    }

    Result<> header() { return sink_(zlibStreamHeader()); }

    Result<> block(const Slot& slot)
    {
        if (slot.error)
            return std::unexpected(*slot.error);
        TRY(sink_(slot.output.compressed()));
        adler_ = joinAdler(adler_, slot.output.adler, slot.output.dataBytes);
        return {};
    }

    Result<> trailer() { return sink_(zlibStreamTrailer(adler_)); }

private:
    const DeflateSink& sink_;
    std::uint32_t adler_ = 1;
};

Result<> compressInline(const BlockPlan& plan, const BlockFill& fill, Output& out)
{
    BlockDeflater deflater;
    Slot slot;
    for (std::uint64_t k = 0; k < plan.count; ++k) {
        Result<> done = compressBlock(deflater, plan, k, fill, slot);
        if (!done)
            slot.error = done.error();
        TRY(out.block(slot));
    }
    return {};
}

Result<> compressOnPool(const BlockPlan& plan, const BlockFill& fill, Output& out, unsigned threads)
{
    Pool pool(plan, fill, 2 * std::size_t{threads});
    pool.start(threads);
    for (std::uint64_t k = 0; k < plan.count; ++k) {
        TRY(out.block(pool.waitFor(k)));
        pool.release(k);
    }
    return {};
}

// The bytes of every run in list order, read where each run lies in the archive.
class RunsContent {
public:
    RunsContent(File& archive, std::span<const run> runs)
        : archive_(archive)
        , runs_(runs)
        , starts_(runs.size() + 1)
    {
        for (std::size_t i = 0; i < runs.size(); ++i)
            starts_[i + 1] = starts_[i] + static_cast<std::uint64_t>(std::max<std::int64_t>(runs[i].Len, 0));
    }

    std::uint64_t bytes() const { return starts_.back(); }
    std::span<const run> runs() const { return runs_; }
    std::uint64_t startOf(std::size_t i) const { return starts_[i]; }

    // Thread-safe: only positioned reads on the archive.
    Result<> read(std::span<std::byte> into, std::uint64_t at) const
    {
        // The run holding byte `at`: the last whose start is not beyond it.
        auto i = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), at) - starts_.begin()) - 1;
        std::size_t filled = 0;
        while (filled < into.size() && i < runs_.size()) {
            std::uint64_t inRun = at + filled - starts_[i];
            std::size_t n = static_cast<std::size_t>(
                std::min<std::uint64_t>(into.size() - filled, starts_[i + 1] - starts_[i] - inRun));
            if (n > 0)
                TRY(archive_.readAt(into.subspan(filled, n), runs_[i].Off + static_cast<std::int64_t>(inRun)));
            filled += n;
            ++i;
        }
        return {};
    }

    // The same, with neighbouring runs that lie close together in the archive
    // read in one request through `scratch` (gaps included), so that a device
    // that seeks passes a short gap under its head instead of turning for it.
    Result<> readMerged(std::span<std::byte> into, std::uint64_t at, std::vector<std::byte>& scratch) const
    {
        auto i = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), at) - starts_.begin()) - 1;
        std::size_t filled = 0;
        while (filled < into.size() && i < runs_.size()) {
            // Runs i..j-1 go in one request: each starts at or after the end of
            // the one before it and within mergeGapBytes of it.
            std::uint64_t inRun = at + filled - starts_[i];
            std::int64_t from = runs_[i].Off + static_cast<std::int64_t>(inRun);
            std::int64_t to = runs_[i].Off + runs_[i].Len;
            std::size_t want = into.size() - filled;
            std::size_t j = i + 1;
            std::uint64_t covered = starts_[j] - starts_[i] - inRun; // content bytes the request gives
            while (j < runs_.size() && covered < want && runs_[j].Off >= to &&
                   runs_[j].Off - to <= static_cast<std::int64_t>(mergeGapBytes) &&
                   runs_[j].Off + runs_[j].Len - from <= static_cast<std::int64_t>(mergeSpanBytes)) {
                to = runs_[j].Off + runs_[j].Len;
                covered += starts_[j + 1] - starts_[j];
                ++j;
            }
            if (j == i + 1) {
                std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(want, covered));
                if (n > 0)
                    TRY(archive_.readAt(into.subspan(filled, n), from));
                filled += n;
                ++i;
                continue;
            }
            // Read only as far as the content asked for reaches.
            std::size_t lastPart = static_cast<std::size_t>(std::min<std::uint64_t>(
                starts_[j] - starts_[j - 1], want - (covered - (starts_[j] - starts_[j - 1]))));
            std::int64_t end = runs_[j - 1].Off + static_cast<std::int64_t>(lastPart);
            scratch.resize(static_cast<std::size_t>(end - from));
            TRY(archive_.readAt(scratch, from));
            for (std::size_t r = i; r < j && filled < into.size(); ++r) {
                std::int64_t runFrom = r == i ? from : runs_[r].Off;
                std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(
                    static_cast<std::int64_t>(into.size() - filled), runs_[r].Off + runs_[r].Len - runFrom));
                std::copy_n(scratch.begin() + (runFrom - from), n, into.begin() + static_cast<std::ptrdiff_t>(filled));
                filled += n;
            }
            i = j;
        }
        return {};
    }

private:
    // A gap this short costs a hard disk less to pass than to seek over; a
    // request this long still leaves every block's read to one request or two.
    static constexpr std::size_t mergeGapBytes = std::size_t{512} << 10;
    static constexpr std::size_t mergeSpanBytes = std::size_t{8} << 20;

    File& archive_;
    std::span<const run> runs_;
    std::vector<std::uint64_t> starts_; // where each run's bytes begin in the content
};

// The blocks' input read from the archive in one ascending stream: block k's
// bytes are read only once block k - 1's are, one block at a time, so a device
// that seeks sees a single stream; the dictionary comes from what the blocks
// before it read, never from a read back. After a failed read the blocks that
// wait give up (the first failure in content order is the one reported).
class AscendingRuns {
public:
    AscendingRuns(const RunsContent& content, const BlockPlan& plan)
        : content_(content)
        , plan_(plan)
    {
    }

    Result<> fill(std::span<std::byte> input, std::uint64_t k, std::size_t dict)
    {
        std::unique_lock lock(mutex_);
        turn_.wait(lock, [&] { return failed_ || next_ == k; });
        if (failed_)
            return fail(readingStoppedText);
        lock.unlock();
        std::copy(history_.end() - static_cast<std::ptrdiff_t>(dict), history_.end(), input.begin());
        std::span<std::byte> data = input.subspan(dict);
        Result<> read = data.empty() ? Result<>() : content_.readMerged(data, plan_.start(k), scratch_);
        if (read) {
            // The input is the content from the dictionary's start to the block's
            // end, and the dictionary is shorter than deflateDictionaryBytes only where it
            // starts at the content's start: its last deflateDictionaryBytes are all the
            // next block can want.
            std::size_t keep = std::min(deflateDictionaryBytes, input.size());
            history_.assign(input.end() - static_cast<std::ptrdiff_t>(keep), input.end());
        }
        lock.lock();
        if (read)
            ++next_;
        else
            failed_ = true;
        lock.unlock();
        turn_.notify_all();
        return read;
    }

private:
    const RunsContent& content_;
    const BlockPlan& plan_;
    std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t next_ = 0;
    bool failed_ = false;
    // Touched only by the thread whose turn it is.
    std::vector<std::byte> history_;
    std::vector<std::byte> scratch_;
};

} // namespace

namespace {

Result<> compressAll(const BlockPlan& plan, const BlockFill& fill, const DeflateSink& sink, unsigned threads)
{
    Output out(sink);
    TRY(out.header());
    if (threads <= 1 || plan.count == 1)
        TRY(compressInline(plan, fill, out));
    else
        TRY(compressOnPool(plan, fill, out, threads));
    return out.trailer();
}


} // namespace

Result<> deflateParallel(std::uint64_t contentBytes, const DeflateReader& read, const DeflateSink& sink,
                         unsigned threads, std::size_t blockBytes)
{
    return catchAll([&]() -> Result<> {
        const BlockPlan plan(contentBytes, blockBytes);
        const BlockFill fill = [&](std::span<std::byte> input, std::uint64_t k, std::size_t dict) -> Result<> {
            if (input.empty())
                return {};
            return read(input, plan.start(k) - dict);
        };
        return compressAll(plan, fill, sink, threads);
    });
}

Result<> deflateRuns(File& archive, std::span<const run> runs, const DeflateSink& sink, unsigned threads,
                     RunsReading reading, std::size_t blockBytes)
{
    return catchAll([&]() -> Result<> {
        const RunsContent content(archive, runs);
        if (reading == RunsReading::scattered)
            return deflateParallel(
                content.bytes(), [&](std::span<std::byte> into, std::uint64_t at) { return content.read(into, at); },
                sink, threads, blockBytes);
        const BlockPlan plan(content.bytes(), blockBytes);
        AscendingRuns ascending(content, plan);
        const BlockFill fill = [&](std::span<std::byte> input, std::uint64_t k, std::size_t dict) {
            return ascending.fill(input, k, dict);
        };
        return compressAll(plan, fill, sink, threads);
    });
}
