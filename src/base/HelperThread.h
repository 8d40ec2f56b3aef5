// One thread beside the caller, with one owner that joins it on every way out.
//
// Starting a thread may fail (the system is out of threads or memory), and what
// the caller does then differs: some run the body on their own thread, some take
// another road. start() says whether the thread started; startOrRunHere() runs
// the body on the calling thread when it did not. Neither throws, and neither
// does the destructor, which waits for the body to end.
//
// Threads: one owner thread starts, joins and destroys it. The body must not
// throw (thread bodies go through catchAll) and must leave alone what the owner
// destroys before the owner itself: declare the owner after what the body uses.
#pragma once

#include "base/Error.h"

#include <thread>
#include <utility>

class HelperThread {
public:
    HelperThread() = default;
    ~HelperThread() { join(); }
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;

    // Waits for the body started before, if any, then runs body on a thread of
    // its own. The error, with body not run, tells why no thread started:
    // outOfMemoryText, or the system's words.
    template <class Body>
    Result<> start(Body&& body) noexcept
    {
        join();
        try {
            thread_ = std::thread(std::forward<Body>(body));
            return {};
        } catch (...) {
            return std::unexpected(errorFromCurrentException());
        }
    }

    // The same, except that when no thread starts, body runs here and now, before
    // this returns: either way it runs once. The thread gets a copy of body, so
    // that the original is still whole for the calling thread.
    template <class Body>
    void startOrRunHere(Body body) noexcept
    {
        if (!start(static_cast<const Body&>(body)))
            body();
    }

    // Waits for the body to end, if a thread runs it.
    void join() noexcept
    {
        if (thread_.joinable())
            thread_.join();
    }

    // Whether a thread runs the body or has run it and is not joined yet.
    bool started() const noexcept { return thread_.joinable(); }

private:
    std::thread thread_;
};
