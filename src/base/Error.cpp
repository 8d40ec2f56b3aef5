#include "base/Error.h"

#include <exception>
#include <new>

Error errorFromCurrentException() noexcept
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return Error{"недостаточно памяти"};
    } catch (const std::exception& e) {
        return Error{e.what()};
    } catch (...) {
        return Error{"непредвиденная ошибка"};
    }
}
