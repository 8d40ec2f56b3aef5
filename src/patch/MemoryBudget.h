// A number of bytes that threads draw from before they size a large buffer, so
// that the buffers held at one time stay within it however many threads there
// are and whatever sizes they ask for.
//
// Requests are served in the order they come, so a large one is not passed over
// for ever by small ones. A request larger than the whole budget is served once
// nothing else is held: it then runs alone, and the peak is that one request.
//
// Thread-safe: any thread may take and give back; a Hold may be given back on a
// thread other than the one that took it.
#pragma once

#include "base/Error.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

class MemoryBudget {
public:
    explicit MemoryBudget(std::uint64_t bytes)
        : limit_(bytes)
    {
    }
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // A part of the budget; destroying it (or assigning another) gives it back.
    class Hold {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        ~Hold();

        std::uint64_t bytes() const { return bytes_; }

    private:
        friend class MemoryBudget;
        Hold(MemoryBudget* budget, std::uint64_t bytes)
            : budget_(budget)
            , bytes_(bytes)
        {
        }
        MemoryBudget* budget_ = nullptr;
        std::uint64_t bytes_ = 0;
    };

    // Waits until `bytes` fit beside what is held (or nothing is held), in the
    // order of the calls, and holds them. Error "работа остановлена" once stop()
    // was called: nobody waits for memory that will not be given back.
    Result<Hold> take(std::uint64_t bytes);

    // Ends every wait in take(), now and later, with its error.
    void stop();

    // The most held at one time so far, in bytes.
    std::uint64_t peak() const;

private:
    void giveBack(std::uint64_t bytes) noexcept;

    const std::uint64_t limit_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t held_ = 0;
    std::uint64_t peak_ = 0;
    std::uint64_t nextTicket_ = 0; // the order of the calls to take()
    std::uint64_t serving_ = 0;    // the ticket whose turn it is
    bool stopped_ = false;
};

// Takes `bytes` from budget, or holds nothing when there is no budget.
inline Result<MemoryBudget::Hold> takeFrom(MemoryBudget* budget, std::uint64_t bytes)
{
    if (!budget)
        return MemoryBudget::Hold();
    return budget->take(bytes);
}
