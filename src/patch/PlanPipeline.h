// The restore's pipeline between its planning and its writing: plans are made on
// a thread of their own (which spreads them over every core) and handed to the
// calling thread, which writes each as soon as it comes. The counterpart of
// FlushBehind.h, where the install hands its writing on instead.
//
// On a device that seeks (ReadingPlan.h) a plan reads only with the device's
// turn, and the turn goes with the plan to the writer: it ends only once the
// plan's writes and their flush have ended. So the next plan on that device
// reads after them, never between them, and the head does not travel between
// one archive's writes and the next plan's files at every request.
//
// PlanQueue is shared by the planning threads (hand, end) and the writer (take,
// error). PlanningThread belongs to the writer's thread, which alone starts and
// joins it; planAndWrite is called on the writer's thread.
#pragma once

#include "base/Error.h"
#include "base/HelperThread.h"
#include "patch/MemoryBudget.h"
#include "patch/ParallelHash.h"
#include "patch/ReadingPlan.h"
#include "platform/Cores.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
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
// exception, the budget and the reading are stopped first, so that no planner
// waits for memory that the writer would have given back or for a device's turn
// that a plan left unwritten holds, and then the thread is joined.
class PlanningThread {
public:
    PlanningThread(MemoryBudget& budget, ReadingPlan& reading)
        : budget_(budget)
        , reading_(reading)
    {
    }
    ~PlanningThread()
    {
        budget_.stop();
        reading_.stop();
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
    ReadingPlan& reading_;
    HelperThread thread_;
};

// One entry of planAndWrite.
struct PipelineEntry {
    std::uint64_t bytes = 0; // what planning it costs, so that the largest starts first
    std::string path;        // the file on whose device its plan reads; empty: none
};

// Plans every entry and writes each plan as it comes, in the order the plans
// come, while the others are still being planned:
//   makePlan(i, turn) -> Result<Plan>  on the planning threads, over every core,
//       largest entry first; turn is the entry's turn on the device of its path
//       (null where it names none), taken before makePlan runs, so before any of
//       the budget: no plan holds memory while it waits for the device.
//   write(i, Result<Plan>)  on the calling thread, once for every entry, with the
//       turn still held; an entry whose plan never came gets the planning's error.
// Without a thread to spare, each entry is planned and written in turn on the
// calling thread. The budget is the one the plans take their memory from; it and
// `reading` outlive the call. An exception from write leaves the call once every
// planner is joined.
template <class Plan, class MakePlan, class Write>
void planAndWrite(std::span<const PipelineEntry> entries, ReadingPlan& reading, MemoryBudget& budget,
                  MakePlan makePlan, Write write)
{
    struct Planned {
        Plan plan;
        std::optional<ReadingPlan::Turn> turn; // until the plan is written
    };
    const std::size_t n = entries.size();
    if (n == 0)
        return;
    auto planOne = [&](std::size_t i) {
        return catchAll([&]() -> Result<Planned> {
            std::optional<ReadingPlan::Turn> turn;
            if (!entries[i].path.empty())
                turn.emplace(reading.enter(entries[i].path));
            Result<Plan> plan = makePlan(i, turn ? &*turn : nullptr);
            if (!plan)
                return std::unexpected(std::move(plan.error()));
            return Planned{std::move(*plan), std::move(turn)};
        });
    };
    auto writeOne = [&](std::size_t i, Result<Planned> planned) {
        if (!planned)
            write(i, Result<Plan>(std::unexpected(std::move(planned.error()))));
        else
            write(i, Result<Plan>(std::move(planned->plan)));
        // planned, and with it the turn, goes only now.
    };

    PlanQueue<Planned> queue(n);
    std::vector<Job<bool>> jobs;
    jobs.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        jobs.push_back({entries[i].bytes, [&, i]() -> Result<bool> {
                            queue.hand(i, planOne(i));
                            return true;
                        }});
    }
    // Declared after everything that the planning uses, so that it is joined
    // before any of that goes.
    PlanningThread planning(budget, reading);
    bool started = planning.start([&] {
        Result<> planned = catchAll([&]() -> Result<> {
            (void)runOnCores<bool>(jobs, usableCores());
            return {};
        });
        queue.end(planned ? std::nullopt : std::optional<Error>(planned.error()));
    });
    if (!started) {
        for (std::size_t i = 0; i < n; ++i)
            writeOne(i, planOne(i));
        return;
    }
    std::vector<bool> finished(n);
    for (std::size_t k = 0; k < n; ++k) {
        auto made = queue.take(k);
        if (!made)
            break;
        finished[made->first] = true;
        writeOne(made->first, std::move(made->second));
    }
    // Entries whose plans never came: the planning itself failed.
    for (std::size_t i = 0; i < n; ++i) {
        if (!finished[i])
            writeOne(i, std::unexpected(queue.error()));
    }
}
