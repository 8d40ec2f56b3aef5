#include "patch/StoreCheck.h"

StoreCheckBeside::StoreCheckBeside(const Store& store, std::vector<std::string> names)
    : store_(store)
    , names_(std::move(names))
{
    // With no thread to spare, result() checks on the owner's thread.
    (void)thread_.start([this] { outcome_ = catchAll([&] { return checkStoreFiles(store_, names_); }); });
}

StoreCheckBeside::~StoreCheckBeside() = default;

Result<> StoreCheckBeside::result()
{
    thread_.join();
    if (!outcome_)
        outcome_ = catchAll([&] { return checkStoreFiles(store_, names_); });
    return *outcome_;
}
