#include "platform/Holds.h"

#include <atomic>

namespace {
std::atomic<HoldHandler> handler{nullptr};
}

void setHoldHandler(HoldHandler h)
{
    handler.store(h);
}

void holdAt(HoldPoint point)
{
    if (HoldHandler h = handler.load())
        h(point);
}
