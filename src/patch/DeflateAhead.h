// The backup's compression of the runs' original bytes, done while the
// verification pass reads them: the pass hands each attached archive's run bytes
// over in order (RunsGather::sendTo), each block is compressed on the
// compressing threads as soon as it is whole, and the install later writes the
// finished stream into the archive's orig_ file instead of compressing there
// while the disk waits. The stream is exactly the one that deflateParallel makes
// of the same bytes with the same block size. Nothing here touches the disk.
//
// Memory: each stream is held until the install takes it, and is about as long
// as its content (what a gather would otherwise hold: the install attaches only
// gathers within gatherBudgetBytes). Of content not yet compressed there are at
// most two blocks per compressing thread and 16 in all, plus the block being
// filled for each archive: a pass that reads faster than the threads compress
// waits for them. The threads and their buffers end with the pass.
//
// Threads: the sinks run on the hashing threads, each archive's on one thread at
// a time; everything else on the install's thread, which takes an entry only
// once the pass has ended. Destroying it stops the compressing threads and
// joins them, on every path.
#pragma once

#include "base/HelperThread.h"
#include "patch/DeflateBlock.h"
#include "patch/ParallelDeflate.h"
#include "patch/RunsGather.h"
#include "patch/Zlib.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

class DeflateAhead {
public:
    struct Stream {
        std::vector<run> runs;        // the runs whose bytes it holds, in list order
        std::vector<RawBytes> pieces; // the zlib stream, in order
    };

    // For `entries` entries (attached by index), compressed on `threads` cores
    // (0 counts as 1, and more than 16 as 16) in blocks of `blockBytes` (1 to 64 MiB; tests only, the
    // product keeps the parallel deflate's own).
    DeflateAhead(std::size_t entries, unsigned threads, std::size_t blockBytes = deflateBlockBytes);
    DeflateAhead(const DeflateAhead&) = delete;
    DeflateAhead& operator=(const DeflateAhead&) = delete;
    ~DeflateAhead();

    // Starts the compressing threads; false where none could start (nothing can
    // then be attached, and the install compresses each backup itself).
    bool start();

    // Sets entry j up to receive the gather's bytes as the pass reads them.
    // False where the gather holds them itself instead (its runs do not lie in
    // list order) or no thread started. Before the pass.
    bool attach(std::size_t j, RunsGather& gather);

    // The pass has ended: waits until every block handed over is compressed,
    // then ends the compressing threads, so that neither they nor their
    // buffers outlive the pass. On the install's thread, before the takes.
    void passEnded();

    // Waits for entry j's stream. Nothing where it has none: not attached, the
    // pass did not hand over every byte (the gather stopped), or compressing
    // failed on a compressing thread (no memory, or zlib would not set up); the
    // install then compresses that backup itself. At most once per entry, on
    // the install's thread. Errors: outOfMemoryText where the stream cannot be
    // put together.
    Result<std::optional<Stream>> take(std::size_t j);

private:
    struct Entry;
    struct Task {
        Entry* entry;
        std::uint64_t block;
        RawBytes input; // the dictionary, then the block's own bytes
        std::size_t dict;
    };

    bool append(Entry& entry, std::span<const std::byte> bytes) noexcept;
    bool submit(Entry& entry);
    void work();

    const std::size_t blockBytes_;
    const unsigned threads_;
    const std::size_t window_; // tasks queued or being compressed, at most
    std::vector<std::unique_ptr<Entry>> entries_;
    std::mutex mutex_;
    std::condition_variable queued_;  // a task waits, or stopping
    std::condition_variable changed_; // a task finished, or stopping
    std::deque<Task> tasks_;
    std::size_t inFlight_ = 0;
    bool stopping_ = false;
    bool started_ = false;
    std::vector<HelperThread> workers_; // last: joined before the rest goes
};
