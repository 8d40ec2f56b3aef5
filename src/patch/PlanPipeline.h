// The restore's pipeline between its planning and its writing: plans are made on
// a thread of their own (which spreads them over every core) and handed to the
// calling thread, which writes each as soon as it comes. The counterpart of
// FlushBehind.h, where the install hands its writing on instead.
//
// PlanQueue is shared by the planning threads (hand, end) and the writer (take,
// error). PlanningThread belongs to the writer's thread, which alone starts and
// joins it.
#pragma once

#include "base/Error.h"
#include "base/HelperThread.h"
#include "patch/MemoryBudget.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// The plans on their way from the planning threads to the writer: each as it is
// made, in the order they are made, and when no more will come.
template <class Plan>
class PlanQueue {
public:
    explicit PlanQueue(std::size_t entries)
        : plans_(entries)
    {
        made_.reserve(entries); // so that handing a plan over cannot fail
    }

    void hand(std::size_t i, Result<Plan> plan)
    {
        {
            std::lock_guard lock(mutex_);
            plans_[i] = std::move(plan);
            made_.push_back(i);
        }
        changed_.notify_all();
    }

    // The planning is over, whether every plan came or not; error: why not.
    void end(std::optional<Error> error)
    {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
            error_ = std::move(error);
        }
        changed_.notify_all();
    }

    // The k-th plan made, with its entry, once it comes; nothing when the planning
    // ended without it.
    std::optional<std::pair<std::size_t, Result<Plan>>> take(std::size_t k)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return made_.size() > k || ended_; });
        if (made_.size() <= k)
            return std::nullopt;
        std::size_t i = made_[k];
        std::optional<Result<Plan>> plan = std::exchange(plans_[i], std::nullopt);
        return std::pair{i, std::move(*plan)};
    }

    // Why the planning ended short.
    Error error()
    {
        std::lock_guard lock(mutex_);
        return error_.value_or(Error{outOfMemoryText});
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<Result<Plan>>> plans_; // by entry, until the writer takes them
    std::vector<std::size_t> made_;                  // entries in the order their plans came
    bool ended_ = false;
    std::optional<Error> error_;
};

// Owns the planning thread. Whichever way the writing ends, even by an
// exception, the budget is stopped first, so that no planner waits for memory
// that the writer would have given back, and then the thread is joined.
class PlanningThread {
public:
    explicit PlanningThread(MemoryBudget& budget)
        : budget_(budget)
    {
    }
    ~PlanningThread()
    {
        budget_.stop();
        thread_.join();
    }
    PlanningThread(const PlanningThread&) = delete;
    PlanningThread& operator=(const PlanningThread&) = delete;

    // Whether the thread started.
    template <class Body>
    bool start(Body body)
    {
        return thread_.start(std::move(body)).has_value();
    }

private:
    MemoryBudget& budget_;
    HelperThread thread_;
};
