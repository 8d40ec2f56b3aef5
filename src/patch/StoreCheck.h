// The store's files checked against their recorded digests on a thread of their
// own, while the calling thread does other work (the install's verification pass
// hashes the game's archives meanwhile, which takes longer than the store).
//
// One owner thread: it makes the check, may call result() once, and the
// destructor joins the thread on every path. When no thread can be started, the
// check runs on the owner's thread inside result(). The store must outlive the
// check.
#pragma once

#include "base/Error.h"
#include "base/HelperThread.h"
#include "patch/Store.h"

#include <optional>
#include <string>
#include <vector>

class StoreCheckBeside {
public:
    // Starts checking names (store names, "patchdata/..."), in list order.
    StoreCheckBeside(const Store& store, std::vector<std::string> names);
    ~StoreCheckBeside();
    StoreCheckBeside(const StoreCheckBeside&) = delete;
    StoreCheckBeside& operator=(const StoreCheckBeside&) = delete;

    // Waits for the check: checkStoreFiles' result (Store.h), or
    // "недостаточно памяти" when the check itself ran out of memory.
    Result<> result();

private:
    const Store& store_;
    std::vector<std::string> names_;
    std::optional<Result<>> outcome_;
    HelperThread thread_; // last: starts once everything above is ready
};
