/*
 * Computes SHA-256 digests of streams, either in a plain read-and-hash loop or through a ring of
 * blocks filled by a second thread. In the ring, both sides walk the blocks with a counter of
 * their own, and a block's full flag, changed under the mutex, says which side may touch it.
 * Hashing files builds one job per path, and each job opens its file and streams it through the
 * same entry point.
 */
#include "patch/ParallelHash.h"

#include "patch/Sha256.h"
#include "platform/File.h"

#include <condition_variable>
#include <mutex>

namespace {

// Blocks in flight between the reader and the hasher of one stream.
constexpr std::size_t aheadBlocks = 4;

Result<std::string> shaInline(const StreamReader& read)
{
    std::vector<std::byte> block(shaBlockBytes);
    Sha256 sha;
    for (;;) {
        std::size_t n = TRY(read(block));
        if (n == 0)
            break;
        // The clamp keeps first() inside the block even if the reader reports more bytes than it
        // was given room for.
        sha.update(std::span(block).first(std::min(n, block.size())));
    }
    return sha256Hex(sha.finish());
}

// A ring of blocks that a reader thread fills in order while the owner hashes
// them in the same order. Destroying it stops the reader and joins it.
class ReadAhead {
public:
    explicit ReadAhead(const StreamReader& read)
        : read_(read)
        , ring_(aheadBlocks)
    {
        for (Block& block : ring_)
            block.bytes.resize(shaBlockBytes);
    }
    ~ReadAhead()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (reader_.joinable())
            reader_.join();
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // May throw std::system_error when the thread cannot be started.
    void start() { reader_ = std::thread([this] { fillAll(); }); }

    Result<std::string> hash()
    {
        Sha256 sha;
        for (std::size_t k = 0;; ++k) {
            Block& block = ring_[k % ring_.size()];
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return block.full; });
            }
            // The block is used without the lock: while full is set, the reader thread leaves it
            // alone. The error must be tested before the length, since a failed block also has n =
            // 0 and would otherwise pass for the end of the stream.
            if (block.error)
                return std::unexpected(*block.error);
            if (block.n == 0)
                break;
            sha.update(std::span(block.bytes).first(block.n));
            {
                std::lock_guard lock(mutex_);
                // Cleared only after the update, because the reader may overwrite the block at
                // once.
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
    std::thread reader_; // last: joined before anything above goes
};

} // namespace

Result<std::string> shaStream(const StreamReader& read, bool readAhead)
{
    return catchAll([&]() -> Result<std::string> {
        if (!readAhead)
            return shaInline(read);
        ReadAhead ahead(read);
        try {
            ahead.start();
        } catch (const std::system_error&) {
            // The reader has not been called yet, so the inline loop still starts at the first
            // byte.
            return shaInline(read); // no thread to spare: read on this one
        }
        return ahead.hash();
    });
}

std::vector<Result<std::string>> shaFiles(std::span<const std::string> paths, unsigned threads)
{
    std::vector<Job<std::string>> jobs;
    jobs.reserve(paths.size());
    for (const std::string& path : paths) {
        std::int64_t size = fileSize(path);
        // A size of zero or less becomes hint 0, which puts the job last. Capturing path by
        // reference holds because runOnCores finishes every job before returning.
        jobs.push_back({size > 0 ? static_cast<std::uint64_t>(size) : 0, [&path, threads]() -> Result<std::string> {
                            File file = TRY(File::openRead(path));
                            return shaStream([&](std::span<std::byte> into) { return file.read(into); },
                                             threads > 1);
                        }});
    }
    return runOnCores<std::string>(jobs, threads);
}
