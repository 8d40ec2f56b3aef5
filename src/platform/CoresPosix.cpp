#include "platform/Cores.h"

#include <algorithm>
#include <thread>

#include <sched.h>

unsigned usableCores()
{
    // The affinity mask, so that `taskset` is obeyed; the machine's count where
    // the system gives no mask.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
    return std::max(std::thread::hardware_concurrency(), 1u);
}
