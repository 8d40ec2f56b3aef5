#include "steps/GameSearch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using Strings = std::vector<std::string>;

// Waits until the search has ended; the test's own time limit catches a search
// that never does.
Strings awaitEnd(const GameSearch& search)
{
    for (;;) {
        if (auto found = search.found())
            return *found;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(GameSearch, TheResultIsThereOnlyOnceTheSearchHasEnded)
{
    // The search function uses these three by reference, so they stand before the search: locals
    // are destroyed in reverse order, and the search goes first.
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    GameSearch search([&](const std::atomic<bool>& stop) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return release; });
        return stop ? Strings{} : Strings{"C:\\Games\\MTG\\MTGrimsail.exe"};
    });
    EXPECT_FALSE(search.found()) << "the caller never waits for a running search";
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    EXPECT_EQ(awaitEnd(search), Strings{"C:\\Games\\MTG\\MTGrimsail.exe"});
    EXPECT_EQ(search.found(), Strings{"C:\\Games\\MTG\\MTGrimsail.exe"}) << "asked again";
}

TEST(GameSearch, EndingTheOwnerStopsTheSearchAndWaitsForIt)
{
    std::atomic<bool> sawStop{false};
    {
        GameSearch search([&](const std::atomic<bool>& stop) {
            // A search held up on a slow drive, until it is told to stop.
            while (!stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            sawStop = true;
            return Strings{};
        });
    }
    EXPECT_TRUE(sawStop) << "the thread ended before the owner did";
}

TEST(GameSearch, AStopWithinABoundGivesUpOnASearchThatDoesNotAnswer)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool answered = false;
    std::atomic<bool> sawStop{false};
    GameSearch search([&](const std::atomic<bool>& stop) {
        // One access to a drive that answers only when the test says so, whatever
        // the stop flag says meanwhile.
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return answered; });
        sawStop = stop.load();
        return Strings{"C:\\Games\\MTG\\MTGrimsail.exe"};
    });
    EXPECT_FALSE(search.stopWithin(std::chrono::milliseconds(20))) << "still inside its access";
    EXPECT_FALSE(search.found());
    {
        std::lock_guard lock(mutex);
        answered = true;
    }
    changed.notify_all();
    // Ends as soon as the access returns; the bound is only the limit.
    EXPECT_TRUE(search.stopWithin(std::chrono::minutes(5)));
    EXPECT_TRUE(sawStop) << "it was asked to stop";
    EXPECT_TRUE(search.stopWithin(std::chrono::milliseconds(0))) << "asked again once it has ended";
}

TEST(GameSearch, AStopWithinABoundJoinsASearchThatStops)
{
    GameSearch search([](const std::atomic<bool>& stop) {
        while (!stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Strings{};
    });
    EXPECT_TRUE(search.stopWithin(std::chrono::minutes(5)));
    EXPECT_EQ(search.found(), Strings{});
}

TEST(GameSearch, AFailedSearchFindsNothing)
{
    GameSearch search([](const std::atomic<bool>&) -> Strings { throw std::bad_alloc(); });
    EXPECT_EQ(awaitEnd(search), Strings{});
}

} // namespace
