// Decodes a variant's payloads, in install order, on a thread of its own, so that
// the decoding runs while the archives are being hashed and patched.
//
// The owner takes the payloads in entry order, one per entry, each with the
// readPatch or readFull result that decoding it on the spot would have given. The
// decoded payloads held at once (the one in use, counted until the next is taken,
// and those decoded ahead) are drawn from a MemoryBudget of its own, so they stay
// within its bytes, except that one payload is always allowed, however large. The thread only reads the store; it touches no
// file. Destroying the prefetch stops and joins the thread (waiting for a decode
// under way to end).
//
// No exception leaves the prefetch: one thrown while a payload is decoded
// (std::bad_alloc) becomes that payload's error ("недостаточно памяти"); when the
// thread cannot be started, or fails outside a decoding, every payload not yet
// handed over gets the error instead.
//
// One owner thread; the store and the entries must outlive the prefetch.
#pragma once

#include "base/HelperThread.h"
#include "patch/Manifest.h"
#include "patch/MemoryBudget.h"
#include "patch/Payload.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <variant>
#include <vector>

// Large enough to take every small payload and the largest runs payload of the
// release (about 230 MB decoded) ahead; small enough that, with the store itself
// mapped, the install stays well inside its memory target.
inline constexpr std::uint64_t prefetchBudgetBytes = std::uint64_t{256} << 20;

class PayloadPrefetch {
public:
    PayloadPrefetch(const Store& store, std::span<const VpakInfo> entries,
                    std::uint64_t budgetBytes = prefetchBudgetBytes);
    ~PayloadPrefetch();
    PayloadPrefetch(const PayloadPrefetch&) = delete;
    PayloadPrefetch& operator=(const PayloadPrefetch&) = delete;

    // The next entry's payload; the next entry must be of the matching mode
    // ("full" for nextFull, any other for nextRuns). Waits for its decoding.
    Result<RunsPayload> nextRuns();
    Result<RawBytes> nextFull();

    // Tells the prefetch that the owner has dropped the payload it took last, so
    // that its bytes stop counting against the budget before the next is asked for
    // and the next ones can be decoded meanwhile.
    void release();

private:
    using Decoded = std::variant<Result<RunsPayload>, Result<RawBytes>>;

    Decoded next();
    Decoded failed(std::size_t j, const Error& error) const;
    void work();
    void decodeAll(std::size_t& j);

    const Store& store_;
    std::span<const VpakInfo> entries_;
    MemoryBudget budget_; // before every hold, which gives back to it
    std::vector<std::uint64_t> sizes_; // each payload's decoded size as its header tells
    std::vector<std::optional<Decoded>> slots_;
    std::vector<MemoryBudget::Hold> holds_; // each slot's part of the budget
    MemoryBudget::Hold inUse_;              // the part of the payload taken last; owner's thread only

    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t taken_ = 0;
    bool stopping_ = false;
    std::optional<Error> startError_;
    HelperThread thread_; // last: starts once everything above is ready
};
