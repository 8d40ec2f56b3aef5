// Errors are values. Every fallible operation returns Result<T>; nothing is thrown.
// The text of an Error is what reaches the player unchanged, so it is always a
// complete sentence (Russian for our own errors, the system's or a library's
// wording for theirs).
#pragma once

#include <expected>
#include <string>
#include <utility>

struct Error {
    std::string text;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text)
{
    return std::unexpected(Error{std::move(text)});
}

// Evaluates a Result; on error returns it from the enclosing function, otherwise
// yields the value (nothing for Result<void>).
#define TRY(...)                                                   \
    ({                                                             \
        auto&& tryResult_ = (__VA_ARGS__);                         \
        if (!tryResult_)                                           \
            return std::unexpected(std::move(tryResult_).error()); \
        *std::move(tryResult_);                                    \
    })
