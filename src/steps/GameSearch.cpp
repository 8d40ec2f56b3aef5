/*
 * Runs one search on a helper thread and publishes its list once: run() fills found_, then sets
 * ended_, and found() copies the list only after seeing that flag.
 */
#include "steps/GameSearch.h"

#include "base/Error.h"
#include "steps/FindGame.h"

#include <utility>

GameSearch::GameSearch(Find find)
{
    if (!find)
        find = [](const std::atomic<bool>& stop) { return findGame(&stop).value_or(std::vector<std::string>{}); };
    if (!thread_.start([this, find = std::move(find)] { run(find); })) {
        // No thread (the system is out of threads or memory): nothing is found,
        // and the dialog opens where the system chooses.
        ended_ = true;
    }
}

GameSearch::~GameSearch()
{
    stop_ = true;
    thread_.join();
}

bool GameSearch::stopWithin(std::chrono::milliseconds bound)
{
    stop_ = true;
    {
        std::unique_lock lock(endMutex_);
        if (!endedSignal_.wait_for(lock, bound, [this] { return ended_.load(std::memory_order_acquire); }))
            return false;
    }
    thread_.join();
    return true;
}

std::optional<std::vector<std::string>> GameSearch::found() const
{
    if (!ended_.load(std::memory_order_acquire))
        return std::nullopt;
    return found_;
}

void GameSearch::run(const Find& find)
{
    // A failed search leaves found_ empty yet still goes on to set ended_, so found() then gives
    // an empty list, not none.
    auto copies = catchAll([&]() -> Result<std::vector<std::string>> { return find(stop_); });
    if (copies)
        found_ = std::move(*copies);
    // Without the lock, the signal could fall between stopWithin's test of ended_ and its sleep,
    // which would then last the whole bound.
    std::lock_guard lock(endMutex_);
    ended_.store(true, std::memory_order_release);
    endedSignal_.notify_all();
}
