#include "patch/SavedRuns.h"

#include "base/HelperThread.h"
#include "patch/BackupSet.h"
#include "patch/ParallelHash.h"
#include "patch/Texts.h"
#include "platform/File.h"
#include "platform/Memory.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace {

std::unexpected<Error> damaged(std::string_view name)
{
    return fail(damagedBackup(name));
}

// Decodes the runs backup at path to the end of its zlib stream into `into`, which
// takes the content's first bytes, telling `filled` as they come; returns the
// content's length in bytes. No regular file there is "нет резервной копии"; one
// that is there but cannot be opened or read now is unreadableFile's error.
Result<std::uint64_t> decodeRunsBackup(const std::string& path, std::string_view name, std::span<std::byte> into,
                                       const std::function<void(std::size_t)>& filled = {})
{
    auto opened = File::openRegular(path);
    if (!opened) {
        if (opened.error().cause == Cause::missing || entryKind(path) != EntryKind::regular)
            return fail(noBackup(name), Cause::missing);
        return fail(unreadableFile(path, opened.error()));
    }
    std::optional<Error> readError;
    auto source = [&](std::span<std::byte> buffer) -> Result<std::size_t> {
        auto n = opened->read(buffer);
        if (!n)
            readError = n.error();
        return n;
    };
    auto content = inflateZlibInto(source, into, filled);
    if (!content && readError)
        return fail(unreadableFile(path, *readError));
    if (!content) {
        Error damage = damagedBackup(name);
        damage.text += ": " + content.error().text;
        return fail(std::move(damage));
    }
    return content;
}

std::uint64_t savedBytes(const std::vector<run>& runs)
{
    std::uint64_t total = 0;
    for (const run& r : runs)
        total += static_cast<std::uint64_t>(r.Len);
    return total;
}

// How many content bytes the orig_ file at path can plausibly hold: a backup holds
// audio, which deflate hardly shrinks, so a few times the file's length. Runs that
// claim more are read in two passes (see readSavedRuns), so that a damaged record
// cannot make a restore size a buffer far beyond what the file holds.
std::uint64_t plausibleSavedBytes(const std::string& path)
{
    constexpr std::uint64_t slack = std::uint64_t{1} << 20;
    std::int64_t size = fileSize(path);
    return size > 0 && size < (std::int64_t{1} << 40) ? static_cast<std::uint64_t>(size) * 4 + slack : slack;
}

// The part of a buffer that one thread has filled from its start, for another
// thread that reads the buffer as it fills. The lock orders the filling thread's
// writes before the reading thread's reads.
class Filling {
public:
    void filled(std::size_t bytes)
    {
        {
            std::lock_guard lock(mutex_);
            filled_ = bytes;
        }
        changed_.notify_all();
    }

    // No more bytes will come, whether the buffer is full or not.
    void ended()
    {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        changed_.notify_all();
    }

    // Waits until the first `bytes` bytes are filled; false when the filling ended
    // short of them.
    bool await(std::uint64_t bytes)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return filled_ >= bytes || ended_; });
        return filled_ >= bytes;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t filled_ = 0;
    bool ended_ = false;
};

// Before the overlay reads bytes [0, n) of its replacement bytes it calls
// await(n); an error ends the hashing.
using AwaitBytes = std::function<Result<>(std::uint64_t bytes)>;

Result<std::string> hashWithRunsWritten(const std::string& path, std::span<const run> runs,
                                        std::span<const std::byte> bytes, bool readAhead, const AwaitBytes& await,
                                        ReadingPlan::Turn* turn = nullptr);

// A buffer of `bytes` bytes for decoded content, taken from budget first.
Result<SavedBytes> bufferFor(std::uint64_t bytes, MemoryBudget* budget)
{
    SavedBytes buffer{RawBytes(), TRY(takeFrom(budget, bytes))};
    buffer.bytes.resize(static_cast<std::size_t>(bytes));
    adviseLargePages(buffer.bytes);
    return buffer;
}

} // namespace

Result<SavedBytes> readSavedRuns(const std::string& origPath, std::string_view name, const std::vector<run>& runs,
                                 std::int64_t archiveBytes, MemoryBudget* budget)
{
    if (!runsFit(runs, archiveBytes))
        return damaged(name);
    const std::uint64_t needed = savedBytes(runs);
    // Where the runs claim more than the file can plausibly hold, the first reading
    // keeps only that much and measures the stream; if it is longer, a second
    // reading keeps what the runs need.
    std::optional<SavedBytes> kept = TRY(bufferFor(std::min(needed, plausibleSavedBytes(origPath)), budget));
    std::uint64_t contentBytes = TRY(decodeRunsBackup(origPath, name, kept->bytes));
    if (contentBytes < needed)
        return damaged(name);
    if (kept->bytes.size() == needed)
        return std::move(*kept);
    // The first buffer and its share go back before the whole is asked for, so
    // that no thread holds a part of the budget while it waits for more.
    kept.reset();
    SavedBytes all = TRY(bufferFor(needed, budget));
    contentBytes = TRY(decodeRunsBackup(origPath, name, all.bytes));
    if (contentBytes < needed)
        return damaged(name);
    return all;
}

SavedRunsChecked readSavedRunsHashed(const std::string& archivePath, const std::string& origPath,
                                     std::string_view name, const std::vector<run>& runs, std::int64_t archiveBytes,
                                     MemoryBudget* budget)
{
    if (!runsFit(runs, archiveBytes))
        return {damaged(name), std::string()};
    const std::uint64_t needed = savedBytes(runs);
    if (needed > plausibleSavedBytes(origPath)) {
        SavedRunsChecked checked{readSavedRuns(origPath, name, runs, archiveBytes, budget), std::string()};
        if (checked.saved)
            checked.sha = shaWithRunsWritten(archivePath, runs, checked.saved->bytes, true);
        return checked;
    }

    Result<SavedBytes> buffer = bufferFor(needed, budget);
    if (!buffer)
        return {std::unexpected(buffer.error()), std::string()};
    SavedBytes saved = std::move(*buffer);
    Filling filling;
    Result<std::uint64_t> decoded = 0;
    auto decode = [&] {
        decoded = catchAll([&]() -> Result<std::uint64_t> {
            return decodeRunsBackup(origPath, name, saved.bytes, [&](std::size_t n) { filling.filled(n); });
        });
        filling.ended();
    };
    // The hashing stops where the saved bytes end short; the decoder's error then
    // tells why. Declared after everything it uses, the decoder is joined on every
    // way out before they go.
    // With no thread to spare, it decodes first, then the hashing follows.
    HelperThread decoder;
    decoder.startOrRunHere(decode);
    Result<std::string> sha = catchAll([&] {
        return hashWithRunsWritten(archivePath, runs, saved.bytes, true, [&](std::uint64_t n) -> Result<> {
            if (!filling.await(n))
                return damaged(name);
            return {};
        });
    });
    decoder.join();
    if (!decoded)
        return {std::unexpected(decoded.error()), std::string()};
    if (*decoded < needed)
        return {damaged(name), std::string()};
    return {std::move(saved), std::move(sha)};
}

Result<std::string> shaWithRunsWritten(const std::string& path, std::span<const run> runs,
                                       std::span<const std::byte> bytes, bool readAhead, ReadingPlan::Turn* turn)
{
    return hashWithRunsWritten(path, runs, bytes, readAhead, {}, turn);
}

namespace {

Result<std::string> hashWithRunsWritten(const std::string& path, std::span<const run> runs,
                                        std::span<const std::byte> bytes, bool readAhead, const AwaitBytes& await,
                                        ReadingPlan::Turn* turn)
{
    std::vector<std::uint64_t> from(runs.size()); // where each run's bytes start in `bytes`
    for (std::size_t i = 1; i < runs.size(); ++i)
        from[i] = from[i - 1] + static_cast<std::uint64_t>(runs[i - 1].Len);
    std::vector<std::size_t> byOffset(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i)
        byOffset[i] = i;
    std::ranges::stable_sort(byOffset, [&](std::size_t a, std::size_t b) { return runs[a].Off < runs[b].Off; });

    File file = TRY(File::openRead(path));
    std::vector<std::size_t> reaching; // runs that start before the block's end and are not yet passed
    std::size_t next = 0;
    std::int64_t pos = 0;
    // Reads the next block and writes over it the runs that reach into it, in list
    // order so that where runs overlap the later one wins, as it does when written.
    auto read = [&](std::span<std::byte> block) -> Result<std::size_t> {
        auto start = std::chrono::steady_clock::now();
        std::size_t n = TRY(file.read(block));
        if (turn) {
            std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            turn->delivered(n, took.count());
        }
        const std::int64_t end = pos + static_cast<std::int64_t>(n);
        while (next < byOffset.size() && runs[byOffset[next]].Off < end)
            reaching.push_back(byOffset[next++]);
        std::erase_if(reaching, [&](std::size_t i) { return runs[i].Off + runs[i].Len <= pos; });
        std::vector<std::size_t> inListOrder = reaching;
        std::ranges::sort(inListOrder);
        if (await) {
            std::uint64_t upTo = 0; // the bytes this block takes end here
            for (std::size_t i : inListOrder) {
                std::int64_t hi = std::min(runs[i].Off + runs[i].Len, end);
                if (hi > std::max(runs[i].Off, pos))
                    upTo = std::max(upTo, from[i] + static_cast<std::uint64_t>(hi - runs[i].Off));
            }
            TRY(await(upTo));
        }
        for (std::size_t i : inListOrder) {
            std::int64_t lo = std::max(runs[i].Off, pos);
            std::int64_t hi = std::min(runs[i].Off + runs[i].Len, end);
            if (lo >= hi)
                continue;
            auto source = bytes.subspan(from[i] + static_cast<std::uint64_t>(lo - runs[i].Off),
                                        static_cast<std::size_t>(hi - lo));
            std::ranges::copy(source, block.begin() + (lo - pos));
        }
        pos = end;
        return n;
    };
    return shaStream(read, readAhead);
}

} // namespace

