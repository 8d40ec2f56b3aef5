// The budget that the restore's threads draw from: what is held at one time stays
// within it (or is one request larger than it, alone), and stopping it frees
// every waiter.
#include "patch/MemoryBudget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

TEST(MemoryBudget, HeldStaysWithinTheBudgetOrOneLargerRequestAlone)
{
    constexpr std::uint64_t limit = 1000;
    MemoryBudget budget(limit);
    std::atomic<std::uint64_t> held = 0;
    std::atomic<std::uint64_t> worst = 0;  // the most held beside a request no larger than the budget
    std::atomic<bool> overlapped = false;  // a request larger than the budget held beside another
    std::vector<std::jthread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t));
            for (int i = 0; i < 300; ++i) {
                // At least a byte: a request of none is served beside anything,
                // and would count the larger request's bytes as its own company.
                std::uint64_t bytes = i % 50 == 0 ? limit + 500 : 1 + random() % 599;
                auto hold = budget.take(bytes);
                ASSERT_TRUE(hold);
                std::uint64_t now = held += bytes;
                if (bytes > limit && now != bytes)
                    overlapped = true;
                if (bytes <= limit)
                    worst = std::max(worst.load(), now);
                std::this_thread::yield();
                held -= bytes;
            }
        });
    }
    threads.clear();
    EXPECT_LE(worst.load(), limit);
    EXPECT_FALSE(overlapped.load());
    EXPECT_EQ(budget.peak(), limit + 500);
}

TEST(MemoryBudget, LargerRequestWaitsUntilNothingIsHeldAndStoppingFreesTheWaiters)
{
    MemoryBudget budget(100);
    auto first = budget.take(80);
    ASSERT_TRUE(first);
    std::atomic<bool> served = false;
    std::jthread large([&] {
        auto hold = budget.take(150);
        EXPECT_TRUE(hold);
        served = bool(hold);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(served.load()) << "served beside what is held";
    *first = MemoryBudget::Hold(); // given back: the larger request runs alone
    large.join();
    EXPECT_TRUE(served.load());
    EXPECT_EQ(budget.peak(), 150u);

    // Stopped: a waiter and every later request get the error.
    auto all = budget.take(100);
    ASSERT_TRUE(all);
    std::jthread waiting([&] {
        auto hold = budget.take(1);
        ASSERT_FALSE(hold);
        EXPECT_EQ(hold.error().text, "работа остановлена");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    budget.stop();
    waiting.join();
    EXPECT_FALSE(budget.take(1));
}
