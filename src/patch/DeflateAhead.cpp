#include "patch/DeflateAhead.h"

#include <algorithm>

namespace {

// Enough to keep every thread busy on any machine, few enough that what waits,
// and what the threads hold, stays a few MiB however many cores there are:
// no more threads than this either.
constexpr std::size_t maxBlocksInFlight = 16;

} // namespace

struct DeflateAhead::Entry {
    std::vector<run> runs;
    BlockPlan plan;

    // The sink's own, on the hashing thread.
    std::uint64_t appended = 0; // content bytes received
    std::uint64_t next = 0;     // the block being filled
    RawBytes filling;           // its dictionary, then its bytes so far
    std::size_t dict = 0;

    // Under the mutex.
    std::vector<RawBytes> pieces; // by block, once compressed
    std::vector<std::uint32_t> adlers;
    std::uint64_t submitted = 0;
    std::uint64_t finished = 0;
    bool failed = false;

    Entry(std::vector<run> list, std::uint64_t contentBytes, std::size_t blockBytes)
        : runs(std::move(list))
        , plan(contentBytes, blockBytes)
        , pieces(plan.count)
        , adlers(plan.count)
    {
    }
};

DeflateAhead::DeflateAhead(std::size_t entries, unsigned threads, std::size_t blockBytes)
    : blockBytes_(blockBytes)
    , threads_(std::clamp(threads, 1u, static_cast<unsigned>(maxBlocksInFlight)))
    , window_(std::min<std::size_t>(2 * std::size_t{threads_}, maxBlocksInFlight))
    , entries_(entries)
{
}

DeflateAhead::~DeflateAhead()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    changed_.notify_all();
    for (HelperThread& worker : workers_)
        worker.join();
}

bool DeflateAhead::start()
{
    if (!catchAll([&]() -> Result<> {
            workers_ = std::vector<HelperThread>(threads_);
            return {};
        }))
        return false;
    for (HelperThread& worker : workers_)
        if (worker.start([this] {
                (void)catchAll([&]() -> Result<> {
                    work();
                    return {};
                });
            }))
            started_ = true;
    return started_;
}

bool DeflateAhead::attach(std::size_t j, RunsGather& gather)
{
    if (!started_ || j >= entries_.size())
        return false;
    Result<bool> attached = catchAll([&]() -> Result<bool> {
        auto entry = std::make_unique<Entry>(gather.runs(), gather.bytes(), blockBytes_);
        Entry& e = *entry;
        if (!gather.sendTo([this, &e](std::span<const std::byte> piece) { return append(e, piece); }))
            return false;
        entries_[j] = std::move(entry);
        // Empty content is its one block already.
        return e.plan.contentBytes > 0 || submit(e);
    });
    return attached && *attached;
}

bool DeflateAhead::append(Entry& e, std::span<const std::byte> bytes) noexcept
{
    try {
        while (!bytes.empty()) {
            if (e.next >= e.plan.count || bytes.size() > e.plan.contentBytes - e.appended)
                return false; // more than the runs hold: not the stream set up
            const std::size_t data = e.plan.dataBytes(e.next);
            if (e.filling.capacity() < e.dict + data)
                e.filling.reserve(e.dict + data);
            const std::size_t n = std::min(bytes.size(), data - (e.filling.size() - e.dict));
            e.filling.insert(e.filling.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            e.appended += n;
            bytes = bytes.subspan(n);
            if (e.filling.size() - e.dict == data && !submit(e))
                return false;
        }
        return true;
    } catch (...) {
        return false; // no memory: the stream is not made, the backup compresses itself
    }
}

// Hands the block being filled to the compressing threads, once fewer than the
// window are queued or being compressed, and starts the next with the last of
// the content before it as its dictionary (the room for the rest of the next
// block is taken only as its bytes come, so a pass that waits here holds just
// the one block). The block holds the content from its
// dictionary's start to its end, and that dictionary is shorter than
// deflateDictionaryBytes only where it starts at the content's start, so its
// last deflateDictionaryBytes are all the next block can want.
bool DeflateAhead::submit(Entry& e)
{
    RawBytes following;
    std::size_t keep = 0;
    if (!e.plan.last(e.next)) {
        keep = std::min(deflateDictionaryBytes, e.filling.size());
        following.assign(e.filling.end() - static_cast<std::ptrdiff_t>(keep), e.filling.end());
    }
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || e.failed || inFlight_ < window_; });
        if (stopping_ || e.failed)
            return false;
        tasks_.push_back(Task{&e, e.next, std::move(e.filling), e.dict});
        ++inFlight_;
        ++e.submitted;
    }
    queued_.notify_one();
    ++e.next;
    e.filling = std::move(following);
    e.dict = keep;
    return true;
}

void DeflateAhead::work()
{
    // The thread's own compressor; where it cannot be set up, every block this
    // thread takes fails, and with it that block's stream.
    std::unique_ptr<BlockDeflater> deflater;
    DeflatedBlock out;
    try {
        deflater = std::make_unique<BlockDeflater>();
    } catch (...) {
    }
    std::unique_lock lock(mutex_);
    for (;;) {
        queued_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
        if (stopping_)
            return;
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();

        Entry& e = *task.entry;
        const BlockEnd end = e.plan.last(task.block) ? BlockEnd::last : BlockEnd::flushed;
        RawBytes piece;
        bool done = false;
        if (deflater) {
            Result<> compressed = catchAll([&] { return deflater->compress(task.input, task.dict, end, out); });
            done = compressed && catchAll([&]() -> Result<> {
                       piece.assign(out.compressed().begin(), out.compressed().end());
                       return {};
                   });
        }
        task.input = RawBytes(); // freed outside the lock

        lock.lock();
        if (done) {
            e.pieces[task.block] = std::move(piece);
            e.adlers[task.block] = out.adler;
        } else {
            e.failed = true;
        }
        ++e.finished;
        --inFlight_;
        changed_.notify_all();
    }
}

void DeflateAhead::passEnded()
{
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return inFlight_ == 0; });
        stopping_ = true;
    }
    queued_.notify_all();
    for (HelperThread& worker : workers_)
        worker.join();
}

Result<std::optional<DeflateAhead::Stream>> DeflateAhead::take(std::size_t j)
{
    if (j >= entries_.size() || !entries_[j])
        return std::nullopt;
    std::unique_ptr<Entry> entry;
    {
        std::unique_lock lock(mutex_);
        Entry& e = *entries_[j];
        changed_.wait(lock, [&] { return stopping_ || e.finished == e.submitted; });
        if (e.finished != e.submitted)
            return std::nullopt;
        entry = std::move(entries_[j]);
    }
    // Every block handed over is compressed, and no thread touches the entry any more.
    Entry& e = *entry;
    if (e.failed || e.submitted != e.plan.count)
        return std::nullopt;
    return catchAll([&]() -> Result<std::optional<Stream>> {
        Stream made;
        made.runs = std::move(e.runs);
        made.pieces.reserve(e.plan.count + 2);
        const auto header = zlibStreamHeader();
        made.pieces.emplace_back(header.begin(), header.end());
        std::uint32_t adler = 1;
        for (std::uint64_t k = 0; k < e.plan.count; ++k) {
            adler = joinAdler(adler, e.adlers[k], e.plan.dataBytes(k));
            made.pieces.push_back(std::move(e.pieces[k]));
        }
        const auto trailer = zlibStreamTrailer(adler);
        made.pieces.emplace_back(trailer.begin(), trailer.end());
        return made;
    });
}
