// The holds of the test executables that the end-to-end scripts drive: a point is
// held while a file named after it lies beside the executable. The script makes
// "<point>.hold" before it starts the program; at the point the program writes
// "<point>.held" (so that the script need not guess when the operation is under
// way) and waits until the script removes "<point>.hold". A point that only
// tells (the remover's start) writes what it tells into "<point>.held" and goes
// on at once. Each point holds once per process, and for four minutes at the
// most, so that a script that dies leaves no program waiting for ever.
#include "platform/File.h"
#include "platform/Holds.h"
#include "platform/Path.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

const char* fileStem(HoldPoint point)
{
    switch (point) {
    case HoldPoint::installUnderWay:
        return "install";
    case HoldPoint::scannerWait:
        return "scanner";
    case HoldPoint::removerStarted:
        return "remover";
    }
    return "unknown";
}

// The points already passed, one bit each.
std::atomic<unsigned> passed{0};

void holdWhileFileLies(HoldPoint point, std::uint64_t detail)
{
    unsigned bit = 1u << static_cast<unsigned>(point);
    if (passed.fetch_or(bit) & bit)
        return;
    auto self = executablePath();
    if (!self)
        return;
    std::string stem = joinPath(dirPart(*self), fileStem(point));
    std::string hold = stem + ".hold";
    if (!fileExists(hold))
        return;
    std::string told = point == HoldPoint::removerStarted ? std::to_string(detail) : std::string();
    (void)writeWholeFile(stem + ".held", std::as_bytes(std::span(told)));
    if (point == HoldPoint::removerStarted)
        return;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    while (fileExists(hold) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

const bool registered = (setHoldHandler(holdWhileFileLies), true);

} // namespace
