#include "patch/StoreCheck.h"

#include <system_error>

StoreCheckBeside::StoreCheckBeside(const Store& store, std::vector<std::string> names)
    : store_(store)
    , names_(std::move(names))
{
    try {
        thread_ = std::thread([this] { outcome_ = catchAll([&] { return checkStoreFiles(store_, names_); }); });
    } catch (const std::system_error&) {
        // No thread to spare: result() checks on the owner's thread.
    }
}

StoreCheckBeside::~StoreCheckBeside()
{
    if (thread_.joinable())
        thread_.join();
}

Result<> StoreCheckBeside::result()
{
    if (thread_.joinable())
        thread_.join();
    if (!outcome_)
        outcome_ = catchAll([&] { return checkStoreFiles(store_, names_); });
    return *outcome_;
}
