// A search for the game on a thread of its own, so that whoever needs its answer
// never waits on a slow drive: the window starts one with itself, and "Обзор…"
// opens the file dialog where the game lies when the search has ended by then.
//
// Owned by one thread (the one that made it); found() may be called from any
// thread. The search runs findGame, so drive-error boxes are off on its thread.
// Its thread is joined by the destructor, or by stopWithin once it has ended; an
// owner that stopWithin leaves with a search still running may instead let the
// process end around it, never destroying it (the search only reads, so nothing
// is lost).
#pragma once

#include "base/HelperThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class GameSearch {
public:
    // What the search runs; stop becomes true when the owner no longer waits.
    using Find = std::function<std::vector<std::string>(const std::atomic<bool>& stop)>;

    // Starts find (by default findGame) on a new thread. When no thread can start,
    // or find fails, the search has ended with nothing found.
    explicit GameSearch(Find find = {});

    // Asks the search to stop at its next folder or file, and waits for its thread.
    ~GameSearch();

    // Asks the search to stop at its next folder or file and waits at most
    // `bound` for it to end. True once it has ended (its thread joined); false
    // while it is still inside one access to a drive that does not answer.
    bool stopWithin(std::chrono::milliseconds bound);

    GameSearch(const GameSearch&) = delete;
    GameSearch& operator=(const GameSearch&) = delete;

    // The full paths of the copies found, once the search has ended; none while
    // it runs. Never waits.
    std::optional<std::vector<std::string>> found() const;

private:
    void run(const Find& find);

    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
    std::mutex endMutex_; // with endedSignal_: the owner's bounded wait for the end
    std::condition_variable endedSignal_;
    std::vector<std::string> found_; // written by the search's thread before ended_, then only read
    HelperThread thread_;
};
