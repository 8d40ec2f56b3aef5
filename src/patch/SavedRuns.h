// The saved bytes of a runs entry: the orig_ file's zlib stream decoded, with
// its runs checked against the archive, and the archive's digest as it would be
// with those bytes written, so that BackupSet.h's rules can be judged without
// writing anything. Reads files only; thread-safe (no shared state), every
// helper thread joined before a call returns.
#pragma once

#include "base/Error.h"
#include "patch/MemoryBudget.h"
#include "patch/Payload.h"
#include "patch/ReadingPlan.h"
#include "patch/Zlib.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The saved bytes of a runs entry, with the part of a memory budget that they
// hold (nothing without a budget) until they are dropped.
struct SavedBytes {
    RawBytes bytes;
    MemoryBudget::Hold hold;
};

// The saved bytes of a runs entry, read from its orig_ file at origPath for an
// archive of archiveBytes bytes: every run's bytes back to back, in list order.
// The runs are checked first (runsFit), so no allocation is sized beyond what the archive and
// the orig_ file hold. With a budget, every buffer sized by the runs is taken from
// it before it is made, and the thread holds nothing while it waits: where the
// runs claim more than the file plausibly holds, a first buffer of that plausible
// size measures the stream, and only a stream that does hold what the runs claim
// is read again into a buffer of their size, taken afresh. Errors, each naming the
// entry `name` (Texts.h):
//   noBackupText          no regular file there (Cause::missing)
//   unreadableFileText    there, but it cannot be opened or read now
//   damagedBackupText     runs that do not fit the archive (runsFit), a stream too
//                         short for its runs, or ": " and the decoder's error
//   the budget's error    it was stopped meanwhile
Result<SavedBytes> readSavedRuns(const std::string& origPath, std::string_view name, const std::vector<run>& runs,
                                 std::int64_t archiveBytes, MemoryBudget* budget = nullptr);

// The saved bytes of a runs entry, as readSavedRuns gives them, and the digest of
// the archive at archivePath with them written, as shaWithRunsWritten gives it.
// The two go side by side: the orig_ file is decoded on a thread of its own while
// the archive is read and hashed on two others, the overlay taking the saved
// bytes as they are decoded (with no thread to spare, one after the other). Every
// thread is joined before the call returns. Memory: the saved bytes, as for
// readSavedRuns and from the budget as there, plus a fixed few MiB (the
// read-ahead's blocks and the decoder's window).
struct SavedRunsChecked {
    Result<SavedBytes> saved; // readSavedRuns' result and errors
    Result<std::string> sha;  // only when saved holds bytes: shaWithRunsWritten's result and errors
};
SavedRunsChecked readSavedRunsHashed(const std::string& archivePath, const std::string& origPath,
                                     std::string_view name, const std::vector<run>& runs, std::int64_t archiveBytes,
                                     MemoryBudget* budget = nullptr);

// SHA-256 (64 lower-case hex digits) of the file at path as it would read with
// bytes written at runs, run i taking the bytes after those of runs 0..i-1; where
// runs overlap, the later one wins. Streams the file in blocks. The caller has
// checked that the runs lie inside the file and that bytes covers them. With
// readAhead the file is read and written over on a thread of its own, ahead of the
// hashing (worth it with a core to spare). With a turn, each read of the file is
// timed and told to the turn's reading plan. Errors: the system's open and read
// errors.
Result<std::string> shaWithRunsWritten(const std::string& path, std::span<const run> runs,
                                       std::span<const std::byte> bytes, bool readAhead = false,
                                       ReadingPlan::Turn* turn = nullptr);

