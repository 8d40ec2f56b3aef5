// A seam for tests that rebuild what a power cut can leave on disk: the file
// layer of a test build notes every change it makes, with its data, in the order
// made, and a test replays any part of that record. Only test builds define
// RUS_DISK_STOPS (the seam of DiskStops.h comes with it); in the program noting a
// change costs nothing.
//
// A change is noted once the system has made it. The writes of File::write (at
// the file's position) are noted at the offset that the writes since the file was
// created or truncated have reached: the program writes so only into files that it
// has just created.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct DiskChange {
    enum class Kind {
        create,     // a file created, or truncated when it was there
        write,      // bytes written at offset
        flush,      // the file's data put on stable storage
        rename,     // path renamed to `to`, replacing what was there
        remove,     // a file removed
        makeFolder, // a folder made
        dropFolder, // an empty folder removed
        syncFolder, // the folder's names (entries made, renamed, removed) put on stable storage
    };
    Kind kind = Kind::create;
    std::string path;
    std::string to;             // rename
    std::int64_t offset = 0;    // write
    std::vector<std::byte> data; // write
};

#ifdef RUS_DISK_STOPS
// Starts a fresh record (true) or stops noting (false). Tests only; one thread.
void recordDiskChanges(bool on);

// The changes noted since the record started.
const std::vector<DiskChange>& recordedDiskChanges();

void noteDiskChange(DiskChange::Kind kind, const std::string& path, const std::string& to = {});
void noteDiskWrite(const std::string& path, std::span<const std::byte> data, std::int64_t offset);
// A write at the file's position, as described above.
void noteDiskAppend(const std::string& path, std::span<const std::byte> data);
#else
inline void noteDiskChange(DiskChange::Kind, const std::string&, const std::string& = {}) {}
inline void noteDiskWrite(const std::string&, std::span<const std::byte>, std::int64_t) {}
inline void noteDiskAppend(const std::string&, std::span<const std::byte>) {}
#endif
