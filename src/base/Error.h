// Errors are values. Every fallible operation returns Result<T>; nothing is thrown.
// The text of an Error is what reaches the player unchanged, so it is always a
// complete sentence (Russian for our own errors, the system's or a library's
// wording for theirs).
#pragma once

#include <expected>
#include <string>
#include <type_traits>
#include <utility>

// The kind of an error: what code decides by, so that the words said to the
// player can change without changing what the program does. The platform layer
// sets the kinds of a file's failure from the system's error code; the engine's
// sentences that code tells apart carry theirs from the filler that makes them
// (patch/Texts.h); every other error is `other`.
enum class Cause {
    other,
    missing, // nothing at the path (or a folder on it is missing)
    held,    // another program has the file open against this access, for now
    refused, // the system refuses this program the access: permissions, a
             // protected folder, a read-only volume
    readOnly, // writing refused by the file's own read-only mark (Windows: the
              // attribute; POSIX: no write permission on the file in a folder
              // that has it), which neither an administrator nor a move helps
    damagedBackup,    // a file of the backup set is not what the install wrote
    damagedInstaller, // the installer's own store or one of its payloads is damaged
    anotherMod,       // an archive that something other than this voice-over changed
    otherVariant,     // an archive that holds our other variant, complete
    ourVoiceOver, // an archive holds our own voice-over of another release or
                  // variant, which the backup set beside the game undoes: the
                  // install may replace it (the restore first) when asked to
};

struct Error {
    std::string text;
    Cause cause = Cause::other;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text, Cause cause = Cause::other)
{
    return std::unexpected(Error{std::move(text), cause});
}
inline std::unexpected<Error> fail(Error error)
{
    return std::unexpected(std::move(error));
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

// What the player reads when memory ran out.
inline constexpr const char* outOfMemoryText = "недостаточно памяти";

// The error that the exception being handled stands for: outOfMemoryText
// for std::bad_alloc, otherwise the exception's own text (for std::system_error,
// the system's); "мало ОЗУ" when not even that text can be allocated (a text
// short enough to need no allocation). Call only inside a catch block.
Error errorFromCurrentException() noexcept;

// Runs body, which returns a Result, and turns any exception that escapes it into
// an ordinary error. Our code throws nothing, but the standard library may
// (std::bad_alloc, std::system_error from a thread or a mutex): every thread body
// and every entry of the engine goes through this, so no exception ends the
// process without a word.
template <class Body>
auto catchAll(Body&& body) noexcept -> std::invoke_result_t<Body&>
{
    try {
        return body();
    } catch (...) {
        return std::unexpected(errorFromCurrentException());
    }
}
