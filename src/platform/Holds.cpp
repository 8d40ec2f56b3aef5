/*
 * Keeps one process-wide handler in an atomic; holdAt calls it when set, otherwise does nothing.
 */
#include "platform/Holds.h"

#include <atomic>

namespace {
std::atomic<HoldHandler> handler{nullptr};
}

void setHoldHandler(HoldHandler h)
{
    handler.store(h);
}

void holdAt(HoldPoint point, std::uint64_t detail)
{
    if (HoldHandler h = handler.load())
        h(point, detail);
}
