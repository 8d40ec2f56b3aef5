// A seam for tests that stop the program at any file operation that changes the
// disk (create or truncate, write, flush, rename, remove, set times, make a
// folder), to show what an interruption at that moment leaves behind. Only test
// builds define RUS_DISK_STOPS; in the program admitting a change costs nothing
// and always succeeds.
#pragma once

#include "base/Error.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#ifdef RUS_DISK_STOPS
// Lets `count` more changes reach the disk and refuses every one after them, as if
// the process had been killed right after the last admitted one; a negative count
// admits every change. Tests only; one thread.
void stopDiskChangesAfter(std::int64_t count);

// The changes admitted since the last stopDiskChangesAfter.
std::int64_t diskChangesAdmitted();

// Whether the change may happen; a refused one is an error naming operation and path.
Result<> admitDiskChange(const char* operation, const std::string& path);

// Makes opening `path` for writing fail, as one that the running game holds
// (Cause::held), a protected folder (Cause::refused) or a read-only file
// (Cause::readOnly) would;
// tests run as any user, root included. An empty path lifts it. Tests only; one
// thread.
void refuseWritingTo(const std::string& path, Cause cause = Cause::held);
Result<> admitWriteAccess(const std::string& path);

// Makes opening any of `paths` for reading fail as a file that another program
// holds would (Cause::held); an empty set lifts it. Tests only; one thread.
void refuseReadingOf(std::set<std::string> paths);
Result<> admitReadAccess(const std::string& path);

// Makes removing any of `paths` (removeFile, removeFolder, a HeldFolder's
// removals) fail as a file that a scanner holds past the short waits would
// (Cause::held); an empty set lifts it. Tests only; one thread.
void refuseRemovingOf(std::set<std::string> paths);
Result<> admitRemoval(const std::string& path);

// Makes freeDiskBytes report `bytes` for every folder; nothing puts the real
// figure back. Tests only; one thread.
void pretendFreeDiskBytes(std::optional<std::uint64_t> bytes);
std::optional<std::uint64_t> pretendedFreeDiskBytes();

// Makes executablePath report `path` (a small stand-in for the running program,
// which the uninstaller copy is made of); nothing lifts the real one back but
// std::nullopt. Tests only; one thread.
void pretendExecutablePath(std::optional<std::string> path);
std::optional<std::string> pretendedExecutablePath();
#else
inline Result<> admitDiskChange(const char*, const std::string&)
{
    return {};
}
inline Result<> admitWriteAccess(const std::string&)
{
    return {};
}
inline Result<> admitReadAccess(const std::string&)
{
    return {};
}
inline Result<> admitRemoval(const std::string&)
{
    return {};
}
inline std::optional<std::uint64_t> pretendedFreeDiskBytes()
{
    return std::nullopt;
}
inline std::optional<std::string> pretendedExecutablePath()
{
    return std::nullopt;
}
#endif
