#include "platform/Memory.h"

// Large pages on Windows need the "lock pages in memory" right, which a player's
// account does not have: the hint is a no-op there.
void adviseLargePages(std::span<std::byte> buffer)
{
    (void)buffer;
}
