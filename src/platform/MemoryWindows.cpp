#include "platform/Memory.h"

#include <windows.h>

// Large pages on Windows need the "lock pages in memory" right, which a player's
// account does not have: the hint is a no-op there.
void adviseLargePages(std::span<std::byte> buffer)
{
    (void)buffer;
}

void releaseResidentPages(std::span<const std::byte> bytes)
{
    // Unlocking pages that were never locked takes them out of the working set.
    if (!bytes.empty())
        (void)VirtualUnlock(const_cast<std::byte*>(bytes.data()), bytes.size());
}
