#include "patch/ParallelHash.h"

#include "base/HelperThread.h"
#include "patch/ReadingPlan.h"
#include "patch/Sha256.h"
#include "platform/File.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// Blocks in flight between the reader and the hasher of one stream.
constexpr std::size_t aheadBlocks = 4;

Result<std::string> shaInline(const StreamReader& read, const BlockTap& tap, std::size_t blockBytes)
{
    std::vector<std::byte> block(blockBytes);
    Sha256 sha;
    std::uint64_t at = 0;
    for (;;) {
        std::size_t n = TRY(read(block));
        if (n == 0)
            break;
        std::span<const std::byte> bytes = std::span(block).first(std::min(n, block.size()));
        sha.update(bytes);
        if (tap)
            tap(bytes, at);
        at += bytes.size();
    }
    return sha256Hex(sha.finish());
}

// A ring of blocks that a reader thread fills in order while the owner hashes
// them in the same order. Destroying it stops the reader and joins it.
class ReadAhead {
public:
    ReadAhead(const StreamReader& read, std::size_t blockBytes)
        : read_(read)
        , ring_(aheadBlocks)
    {
        for (Block& block : ring_)
            block.bytes.resize(blockBytes);
    }
    ~ReadAhead()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        reader_.join();
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Whether the reader thread started.
    bool start() { return reader_.start([this] { fillAll(); }).has_value(); }

    Result<std::string> hash(const BlockTap& tap)
    {
        Sha256 sha;
        std::uint64_t at = 0;
        for (std::size_t k = 0;; ++k) {
            Block& block = ring_[k % ring_.size()];
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return block.full; });
            }
            if (block.error)
                return std::unexpected(*block.error);
            if (block.n == 0)
                break;
            std::span<const std::byte> bytes = std::span(block.bytes).first(block.n);
            sha.update(bytes);
            if (tap)
                tap(bytes, at);
            at += bytes.size();
            {
                std::lock_guard lock(mutex_);
                block.full = false;
            }
            changed_.notify_all();
        }
        return sha256Hex(sha.finish());
    }

private:
    struct Block {
        std::vector<std::byte> bytes;
        std::size_t n = 0;
        std::optional<Error> error;
        bool full = false;
    };

    void fillAll()
    {
        for (std::size_t k = 0;; ++k) {
            Block& block = ring_[k % ring_.size()];
            {
                std::unique_lock lock(mutex_);
                // Block k = 4 reuses slot 0, so it waits here until block 0 has been hashed.
                // Testing stopping_ too lets the destructor join when hash() left early on an
                // error.
                changed_.wait(lock, [&] { return stopping_ || !block.full; });
                if (stopping_)
                    return;
            }
            Result<std::size_t> n = catchAll([&] { return read_(block.bytes); });
            bool end = !n || *n == 0;
            {
                std::lock_guard lock(mutex_);
                block.error = n ? std::nullopt : std::optional<Error>(n.error());
                block.n = n ? std::min(*n, block.bytes.size()) : 0;
                // The end and an error are published as blocks too, so hash() wakes up and sees
                // them before this thread returns.
                block.full = true;
            }
            changed_.notify_all();
            if (end)
                return;
        }
    }

    const StreamReader& read_;
    std::vector<Block> ring_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    HelperThread reader_; // last: joined before anything above goes
};

} // namespace

Result<std::string> shaStream(const StreamReader& read, bool readAhead, const BlockTap& tap,
                              std::size_t blockBytes)
{
    return catchAll([&]() -> Result<std::string> {
        blockBytes = std::max<std::size_t>(blockBytes, 1);
        if (!readAhead)
            return shaInline(read, tap, blockBytes);
        ReadAhead ahead(read, blockBytes);
        if (!ahead.start())
            return shaInline(read, tap, blockBytes); // no thread to spare: read on this one
        return ahead.hash(tap);
    });
}

std::vector<Result<std::string>> shaFiles(std::span<const std::string> paths, unsigned threads, ReadingPlan* plan,
                                          std::span<const BlockTap> taps)
{
    std::optional<ReadingPlan> own;
    if (!plan)
        plan = &own.emplace();
    std::vector<Job<std::string>> jobs;
    jobs.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        const BlockTap* tap = i < taps.size() ? &taps[i] : nullptr;
        std::int64_t size = fileSize(path);
        jobs.push_back({size > 0 ? static_cast<std::uint64_t>(size) : 0,
                        [&path, threads, plan, tap]() -> Result<std::string> {
                            ReadingPlan::Turn turn = plan->enter(path);
                            std::size_t blockBytes = plan->streamsFor(path) == Streams::parallel
                                ? shaBlockBytes
                                : soleStreamBlockBytes;
                            File file = TRY(File::openRead(path));
                            // Each read is timed for the plan's judgement of the device,
                            // and large only while the stream has the device alone.
                            auto timedRead = [&](std::span<std::byte> into) -> Result<std::size_t> {
                                if (plan->streamsFor(path) == Streams::parallel)
                                    into = into.first(std::min(into.size(), shaBlockBytes));
                                auto start = std::chrono::steady_clock::now();
                                std::size_t n = TRY(file.read(into));
                                std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
                                turn.delivered(n, took.count());
                                return n;
                            };
                            return shaStream(timedRead, threads > 1, tap ? *tap : BlockTap(), blockBytes);
                        }});
    }
    return runOnCores<std::string>(jobs, threads);
}
