#include "patch/ParallelDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t dictionaryBytes = 32768;
constexpr int level = 6;

// One block of content on its way through the pool. Its input carries the
// dictionary first, then the block's own bytes.
struct Block {
    std::vector<std::byte> input;
    std::size_t dictBytes = 0;
    std::size_t dataBytes = 0;
    bool last = false;

    std::vector<std::byte> output;
    std::size_t outBytes = 0;
    uLong adler = 1;
    bool failed = false;
    bool ready = false;

    std::span<const std::byte> data() const { return std::span(input).subspan(dictBytes, dataBytes); }
};

// A raw deflate stream (no zlib header or trailer of its own), reset for every
// block so its allocations serve a whole call.
class BlockDeflater {
public:
    BlockDeflater() { status_ = deflateInit2(&z_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY); }
    ~BlockDeflater()
    {
        if (status_ == Z_OK)
            deflateEnd(&z_);
    }
    BlockDeflater(const BlockDeflater&) = delete;
    BlockDeflater& operator=(const BlockDeflater&) = delete;

    // Compresses the block into its output and takes its Adler-32; marks the block
    // failed when zlib cannot run.
    void compress(Block& block)
    {
        block.failed = !run(block);
        block.adler = adler32(1, reinterpret_cast<const Bytef*>(block.data().data()),
                              static_cast<uInt>(block.dataBytes));
    }

private:
    bool run(Block& block)
    {
        if (status_ != Z_OK || deflateReset(&z_) != Z_OK)
            return false;
        if (block.dictBytes > 0 &&
            deflateSetDictionary(&z_, reinterpret_cast<const Bytef*>(block.input.data()),
                                 static_cast<uInt>(block.dictBytes)) != Z_OK)
            return false;
        // Room for the worst case plus the sync marker; grown if zlib wants more.
        std::size_t room = deflateBound(&z_, static_cast<uLong>(block.dataBytes)) + 16;
        if (block.output.size() < room)
            block.output.resize(room);
        z_.next_in = reinterpret_cast<Bytef*>(block.input.data() + block.dictBytes);
        z_.avail_in = static_cast<uInt>(block.dataBytes);
        int flush = block.last ? Z_FINISH : Z_SYNC_FLUSH;
        block.outBytes = 0;
        for (;;) {
            z_.next_out = reinterpret_cast<Bytef*>(block.output.data() + block.outBytes);
            z_.avail_out = static_cast<uInt>(block.output.size() - block.outBytes);
            int code = deflate(&z_, flush);
            block.outBytes = block.output.size() - z_.avail_out;
            if (code == Z_STREAM_ERROR)
                return false;
            bool done = block.last ? code == Z_STREAM_END : z_.avail_out > 0;
            if (done)
                return true;
            block.output.resize(block.output.size() * 2);
        }
    }

    z_stream z_{};
    int status_;
};

// Worker threads that compress blocks in the order they are queued. The owner
// takes results in the same order. Destroying the pool drops what is still
// queued and joins every worker.
class Pool {
public:
    explicit Pool(unsigned workers)
    {
        for (unsigned i = 0; i < workers; ++i)
            threads_.emplace_back([this] { work(); });
    }
    ~Pool()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            queue_.clear();
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    void push(Block* block)
    {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(block);
        }
        wake_.notify_one();
    }

    void waitReady(const Block& block)
    {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return block.ready; });
    }

private:
    void work()
    {
        BlockDeflater deflater;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            Block* block = queue_.front();
            queue_.pop_front();
            lock.unlock();
            deflater.compress(*block);
            lock.lock();
            block->ready = true;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Block*> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Pulls from the source until the block's data is full or the content ends.
Result<> fill(const DeflateSource& source, Block& block, std::size_t blockBytes)
{
    block.input.resize(block.dictBytes + blockBytes);
    block.dataBytes = 0;
    while (block.dataBytes < blockBytes) {
        std::span<std::byte> room = std::span(block.input).subspan(block.dictBytes + block.dataBytes);
        std::size_t n = TRY(source(room));
        if (n == 0)
            break;
        block.dataBytes += std::min(n, room.size());
    }
    return {};
}

// The 32 KiB of content just before `next`: the tail of the previous block's
// dictionary and data together, since a block may be shorter than a dictionary.
void primeFrom(const Block& previous, Block& next)
{
    std::size_t have = previous.dictBytes + previous.dataBytes;
    next.dictBytes = std::min(have, dictionaryBytes);
    next.input.resize(next.dictBytes);
    std::copy_n(previous.input.begin() + static_cast<std::ptrdiff_t>(have - next.dictBytes), next.dictBytes,
                next.input.begin());
}

class Compression {
public:
    Compression(const DeflateSink& sink, unsigned threads)
        : sink_(sink)
        , pool_(threads > 1 ? threads : 0)
        , inline_(threads <= 1)
        , inFlight_(threads > 1 ? 2 * std::size_t{threads} : 1)
    {
    }

    std::unique_ptr<Block> take()
    {
        if (spare_.empty())
            return std::make_unique<Block>();
        std::unique_ptr<Block> block = std::move(spare_.back());
        spare_.pop_back();
        return block;
    }

    void giveBack(std::unique_ptr<Block> block) { spare_.push_back(std::move(block)); }

    // Sends the block on; writes out finished blocks while too many are in flight.
    Result<> dispatch(std::unique_ptr<Block> block, bool last)
    {
        block->last = last;
        block->ready = false;
        if (inline_) {
            inlineDeflater_.compress(*block);
            block->ready = true;
        } else {
            pool_.push(block.get());
        }
        line_.push_back(std::move(block));
        while (line_.size() >= inFlight_)
            TRY(writeFront());
        return {};
    }

    // Writes every block still in flight, then the Adler-32 trailer.
    Result<> finish()
    {
        while (!line_.empty())
            TRY(writeFront());
        const std::byte trailer[4] = {std::byte(adler_ >> 24), std::byte(adler_ >> 16), std::byte(adler_ >> 8),
                                      std::byte(adler_)};
        return sink_(trailer);
    }

private:
    Result<> writeFront()
    {
        std::unique_ptr<Block> block = std::move(line_.front());
        line_.pop_front();
        if (!inline_)
            pool_.waitReady(*block);
        if (block->failed)
            return fail("не удалось запустить сжатие zlib");
        TRY(sink_(std::span(block->output).first(block->outBytes)));
        adler_ = adler32_combine(adler_, block->adler, static_cast<z_off_t>(block->dataBytes));
        giveBack(std::move(block));
        return {};
    }

    const DeflateSink& sink_;
    // Blocks in output order; declared before the pool so that the pool's workers
    // are joined before the blocks they may still hold are freed.
    std::deque<std::unique_ptr<Block>> line_;
    std::vector<std::unique_ptr<Block>> spare_;
    Pool pool_;
    BlockDeflater inlineDeflater_;
    bool inline_;
    std::size_t inFlight_;
    uLong adler_ = 1;
};

} // namespace

Result<> deflateParallel(const DeflateSource& source, const DeflateSink& sink, unsigned threads,
                         std::size_t blockBytes)
{
    blockBytes = std::clamp<std::size_t>(blockBytes, 1, std::size_t{64} << 20);
    Compression compression(sink, std::max(threads, 1u));
    const std::byte header[2] = {std::byte{0x78}, std::byte{0x9C}};
    TRY(sink(header));

    // A block is sent on only once the next one has a byte, so the last block
    // is always known when it goes out and is never an empty one after a full one.
    std::unique_ptr<Block> current = compression.take();
    current->dictBytes = 0;
    TRY(fill(source, *current, blockBytes));
    while (current->dataBytes == blockBytes) {
        std::unique_ptr<Block> next = compression.take();
        primeFrom(*current, *next);
        TRY(fill(source, *next, blockBytes));
        if (next->dataBytes == 0) {
            compression.giveBack(std::move(next));
            break;
        }
        TRY(compression.dispatch(std::move(current), false));
        current = std::move(next);
    }
    TRY(compression.dispatch(std::move(current), true));
    return compression.finish();
}
