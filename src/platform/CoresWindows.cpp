/*
 * Takes hardware_concurrency() as the count, its 0 for unknown raised to 1.
 */
#include "platform/Cores.h"

#include <algorithm>
#include <thread>

unsigned usableCores()
{
    return std::max(std::thread::hardware_concurrency(), 1u);
}
