/*
 * Shares out a byte limit in strict turn. take() draws a ticket and sleeps until that ticket is
 * served and its bytes fit; giveBack() and stop() wake the sleepers to test again.
 */
#include "patch/MemoryBudget.h"

#include "patch/Texts.h"

#include <algorithm>
#include <utility>

// The source is left without a budget, so its destructor gives nothing back twice.
MemoryBudget::Hold::Hold(Hold&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr))
    , bytes_(std::exchange(other.bytes_, 0))
{
}

MemoryBudget::Hold& MemoryBudget::Hold::operator=(Hold&& other) noexcept
{
    if (this != &other) {
        if (budget_)
            budget_->giveBack(bytes_);
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

MemoryBudget::Hold::~Hold()
{
    if (budget_)
        budget_->giveBack(bytes_);
}

Result<MemoryBudget::Hold> MemoryBudget::take(std::uint64_t bytes)
{
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = nextTicket_++;
    changed_.wait(lock, [&] {
        // With a limit of 100 and 70 held, 30 passes and 31 waits. An oversized request can push
        // held_ above the limit; the min then makes the room zero instead of letting the
        // subtraction wrap.
        return stopped_ || (serving_ == ticket && (held_ == 0 || bytes <= limit_ - std::min(held_, limit_)));
    });
    if (stopped_)
        return fail(workStoppedText);
    held_ += bytes;
    peak_ = std::max(peak_, held_);
    ++serving_;
    lock.unlock();
    // The next in line may fit beside this one.
    changed_.notify_all();
    return Hold(this, bytes);
}

void MemoryBudget::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

std::uint64_t MemoryBudget::peak() const
{
    std::lock_guard lock(mutex_);
    return peak_;
}

void MemoryBudget::giveBack(std::uint64_t bytes) noexcept
{
    {
        std::lock_guard lock(mutex_);
        held_ -= bytes;
    }
    // Wakes all, since only the ticket being served can go on.
    changed_.notify_all();
}
