// Hashing on every core: independent jobs (one archive each) run on several
// threads at once, and each stream's reading runs a few blocks ahead of its
// hashing on a thread of its own, so that even the largest archive, which alone
// bounds the pass, is hashed on one core while another copies its bytes in.
//
// Threads: every function here may be called from any thread; every thread it
// starts is joined before it returns, on every path, and an exception in a job or
// a reader becomes that job's error ("недостаточно памяти" for std::bad_alloc,
// otherwise the exception's text). Only std::bad_alloc for the result lists
// themselves may leave runOnCores, and never while one of its threads runs.
#pragma once

#include "base/Error.h"
#include "base/HelperThread.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <vector>

class ReadingPlan;

// One piece of work for runOnCores: `sizeHint` (bytes, or any measure of its
// length) orders the jobs, largest first, so the longest does not start last.
template <class T>
struct Job {
    std::uint64_t sizeHint = 0;
    std::function<Result<T>()> run;
};

// Runs every job once on up to `threads` threads (0 counts as 1; the calling
// thread is one of them, and with 1 the jobs run on it alone), largest size hint
// first (ties in list order), and returns each job's result in list order. Jobs
// run at the same time, so they must not share anything unguarded. A thread that
// cannot be started leaves its share to the others: every job still runs.
template <class T>
std::vector<Result<T>> runOnCores(std::span<const Job<T>> jobs, unsigned threads);

// Fills `into` from its start with the next bytes of a stream and returns how
// many it wrote, 0 at the end; fewer than asked is fine before the end.
using StreamReader = std::function<Result<std::size_t>(std::span<std::byte> into)>;

// The size in bytes of the blocks that shaStream reads: small enough that a
// block is still in cache when it is hashed, large enough that the hand-over
// between two threads costs nothing.
inline constexpr std::size_t shaBlockBytes = std::size_t{1} << 20;

// The blocks of a stream that reads its device alone: large, so that the device
// always has the next request of the stream waiting while one is hashed.
inline constexpr std::size_t soleStreamBlockBytes = std::size_t{4} << 20;

// Sees every block of a stream once it is hashed, in order, on the hashing
// thread: the bytes and the offset of the first of them within the stream. It
// may keep a copy of what it needs; it must not throw.
using BlockTap = std::function<void(std::span<const std::byte> block, std::uint64_t at)>;

// The SHA-256, as 64 lower-case hex digits, of everything `read` gives. With
// `readAhead`, `read` runs on a thread of its own a few blocks ahead of the
// hashing on the calling thread (worth it only with a core to spare); without,
// both run on the calling thread. `tap`, when given, sees every block hashed;
// `blockBytes` is the size of the reads asked for.
// Errors: the reader's, unchanged (hashing stops at the first); an exception in
// the reader, as above.
Result<std::string> shaStream(const StreamReader& read, bool readAhead, const BlockTap& tap = {},
                              std::size_t blockBytes = shaBlockBytes);

// The SHA-256 of each file, in the order of `paths`, hashed as runOnCores runs
// jobs (sized by the files' sizes) with `threads`; with more than one thread each
// file is read ahead of its hashing. The files are read as `plan` allows (one
// stream at a time, in blocks of soleStreamBlockBytes, on a device that seeks
// or is still being judged; a plan of the call's own when null),
// so a job may wait for its device's turn. `taps`, when not empty, holds one tap
// (or an empty function) per path, called on that file's hashing thread.
// Errors, per file: those of File::openRead and File::read, unchanged.
std::vector<Result<std::string>> shaFiles(std::span<const std::string> paths, unsigned threads,
                                          ReadingPlan* plan = nullptr, std::span<const BlockTap> taps = {});

// ---------------------------------------------------------------------------

template <class T>
std::vector<Result<T>> runOnCores(std::span<const Job<T>> jobs, unsigned threads)
{
    std::vector<std::optional<Result<T>>> results(jobs.size());
    std::vector<std::size_t> order(jobs.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return jobs[a].sizeHint > jobs[b].sizeHint; });

    std::atomic<std::size_t> next = 0;
    auto work = [&] {
        for (std::size_t i = next++; i < order.size(); i = next++) {
            const Job<T>& job = jobs[order[i]];
            results[order[i]] = catchAll([&]() -> Result<T> { return job.run(); });
        }
    };

    const std::size_t wanted = std::min<std::size_t>(std::max(threads, 1u), jobs.size());
    std::vector<HelperThread> helpers;
    try {
        helpers = std::vector<HelperThread>(wanted > 1 ? wanted - 1 : 0);
    } catch (...) {
        // No memory even for the list: this thread takes every job.
    }
    for (HelperThread& helper : helpers)
        if (!helper.start(work))
            break; // the threads that did start, and this one, take every job
    work();
    for (HelperThread& helper : helpers)
        helper.join();

    std::vector<Result<T>> out;
    out.reserve(results.size());
    for (std::optional<Result<T>>& result : results)
        out.push_back(std::move(*result));
    return out;
}
