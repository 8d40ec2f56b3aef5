#include "base/Error.h"

#include <exception>
#include <new>

namespace {

// The error with this text; where memory is so short that even the text cannot
// be made, a shorter one that needs no allocation (it fits in the string itself).
Error errorWithText(const char* text) noexcept
{
    try {
        return Error{text};
    } catch (...) {
        return Error{"мало ОЗУ"};
    }
}

} // namespace

Error errorFromCurrentException() noexcept
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return errorWithText(outOfMemoryText);
    } catch (const std::exception& e) {
        return errorWithText(e.what());
    } catch (...) {
        return errorWithText("непредвиденная ошибка");
    }
}
