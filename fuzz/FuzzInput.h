// Shared by the fuzz targets: the input as bytes, and a one-file payload store.
#pragma once

#include "patch/Store.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

inline std::span<const std::byte> inputBytes(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const std::byte*>(data), size};
}

// A store that holds the input under one name, as the embedded store would.
class OneFileStore {
public:
    OneFileStore(std::string_view name, std::span<const std::byte> bytes)
        : file_{name, bytes}
        , store_(std::span(&file_, 1))
    {
    }
    const Store& store() const { return store_; }

private:
    StoreFile file_;
    Store store_;
};

// Stops the run with a crash that the fuzzer reports, when an invariant is broken.
inline void require(bool holds)
{
    if (!holds)
        __builtin_trap();
}
