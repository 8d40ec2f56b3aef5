// The readers of the two payload formats that carry a variant's change to one
// target archive (their layout: PayloadFormat.h).
//
// Both readers take the store they read from; the program passes embeddedStore().
// They keep no state and may run on any thread.
#pragma once

#include "base/Error.h"
#include "patch/PayloadFormat.h"
#include "patch/Store.h"
#include "patch/Zlib.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// One replaced byte range of a target archive, in bytes.
struct run {
    std::int64_t Off = 0;
    std::int64_t Len = 0;

    bool operator==(const run&) const = default;
};

// Whether the runs lie inside an archive of `archiveBytes` bytes and together are
// no longer than it (0 <= Off <= archiveBytes - Len for each): what every run
// list of ours satisfies (a payload's runs and a record's come in ascending order
// without overlaps), and what bounds every buffer sized by a run list.
bool runsFit(std::span<const run> runs, std::int64_t archiveBytes);

struct RunsPayload {
    std::vector<run> runs; // in record order
    RawBytes content;      // the decoded stream: the records, then the replacement bytes

    // The D replacement bytes of all runs, back to back: a view into content.
    std::span<const std::byte> replacement() const
    {
        return std::span<const std::byte>(content).subspan(runRecordBytes * runs.size());
    }
};

// Reads "patchdata/" + name. Errors: the store's error for a missing name; the
// decoder's error (see inflateZlib); "патч %s повреждён" with name as given when the
// stored payload is shorter than its 8-byte header or its content is not exactly
// 12 × N + D bytes long. Run records are passed on as read: a negative Off or runs
// beyond D are for the caller to judge.
Result<RunsPayload> readPatch(const Store& store, std::string_view name);

// The run records of the runs payload "patchdata/" + name, decoded from the
// start of its stream alone (cheap, whatever the payload's size). Nothing past
// the records is checked, so they are only a forecast of what readPatch gives:
// compare before relying on them. Errors: as for readPatch, for the part read.
Result<std::vector<run>> readRunRecords(const Store& store, std::string_view name);

// Reads "patchdata/" + name and returns its decoded content, whatever its size.
// `expectedBytes` (the archive's size) is a hint that lets the content be decoded
// into one buffer sized once, at the faster decoder's speed; the result does not
// depend on it. Errors: the store's error; the decoder's error.
Result<RawBytes> readFull(const Store& store, std::string_view name, std::size_t expectedBytes = 0);

