#pragma once

#include <cstdint>

// Every archive that the install or the restore rewrites gets this as its access
// and modification time: 2020-01-01 00:00:00 UTC, in seconds since 1970-01-01 UTC.
inline constexpr std::int64_t stampTime = 1577836800;
