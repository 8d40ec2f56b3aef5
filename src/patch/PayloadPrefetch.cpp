#include "patch/PayloadPrefetch.h"

#include "patch/PayloadFormat.h"

#include <string>

namespace {

bool wholeFile(const VpakInfo& entry)
{
    return entry.Kind == PayloadKind::wholeFile;
}

// What decoding the entry's payload will hold, for the budget only: a runs
// payload's header gives it, a whole-file payload is the archive's size. A payload
// that lies is caught when it is decoded.
std::uint64_t decodedSize(const Store& store, const VpakInfo& entry)
{
    if (wholeFile(entry))
        return entry.Size > 0 ? static_cast<std::uint64_t>(entry.Size) : 0;
    auto stored = store.read(payloadStoreName(entry.Patch));
    std::optional<RunsHeader> header = stored ? readRunsHeader(*stored) : std::nullopt;
    return header ? header->contentBytes() : 0;
}

} // namespace

PayloadPrefetch::PayloadPrefetch(const Store& store, std::span<const VpakInfo> entries, std::uint64_t budgetBytes)
    : store_(store)
    , entries_(entries)
    , budget_(budgetBytes)
{
    // Nothing escapes the constructor: what fails here (memory, a thread that
    // cannot start) comes back from next() as every payload's error.
    auto started = catchAll([&]() -> Result<> {
        slots_.resize(entries.size());
        holds_.resize(entries.size());
        for (const VpakInfo& entry : entries)
            sizes_.push_back(decodedSize(store, entry));
        return thread_.start([this] { work(); });
    });
    if (!started)
        startError_ = started.error();
}

PayloadPrefetch::~PayloadPrefetch()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    budget_.stop(); // a decoding that waits for its part of the budget waits no more
    thread_.join();
}

PayloadPrefetch::Decoded PayloadPrefetch::failed(std::size_t j, const Error& error) const
{
    if (wholeFile(entries_[j]))
        return Decoded(Result<RawBytes>(std::unexpected(error)));
    return Decoded(Result<RunsPayload>(std::unexpected(error)));
}

void PayloadPrefetch::work()
{
    std::size_t j = 0;
    auto done = catchAll([&]() -> Result<> {
        decodeAll(j);
        return {};
    });
    if (done)
        return;
    // Something beyond one decoding failed: every payload not yet handed over
    // carries the error, so the owner never waits for one that will not come.
    std::lock_guard lock(mutex_);
    for (; j < entries_.size(); ++j)
        if (!slots_[j])
            slots_[j] = failed(j, done.error());
    changed_.notify_all();
}

void PayloadPrefetch::decodeAll(std::size_t& j)
{
    for (; j < entries_.size(); ++j) {
        // Fails only once the prefetch is being destroyed.
        Result<MemoryBudget::Hold> hold = budget_.take(sizes_[j]);
        if (!hold)
            return;
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
        }
        const VpakInfo& entry = entries_[j];
        // An exception while decoding (out of memory) is that payload's error.
        Decoded decoded = wholeFile(entry) ? Decoded(catchAll([&] { return readFull(store_, entry.Patch, static_cast<std::size_t>(sizes_[j])); }))
                                           : Decoded(catchAll([&] { return readPatch(store_, entry.Patch); }));
        {
            std::lock_guard lock(mutex_);
            slots_[j] = std::move(decoded);
            holds_[j] = std::move(*hold);
        }
        changed_.notify_all();
    }
}

PayloadPrefetch::Decoded PayloadPrefetch::next()
{
    if (startError_)
        return failed(taken_++, *startError_);
    // The previous payload is done with once the next is asked for.
    inUse_ = MemoryBudget::Hold();
    std::unique_lock lock(mutex_);
    std::size_t j = taken_++;
    changed_.wait(lock, [&] { return slots_[j].has_value(); });
    Decoded decoded = std::move(*slots_[j]);
    slots_[j].reset();
    inUse_ = std::move(holds_[j]);
    return decoded;
}

void PayloadPrefetch::release()
{
    inUse_ = MemoryBudget::Hold();
}

Result<RunsPayload> PayloadPrefetch::nextRuns()
{
    return std::get<Result<RunsPayload>>(next());
}

Result<RawBytes> PayloadPrefetch::nextFull()
{
    return std::get<Result<RawBytes>>(next());
}
