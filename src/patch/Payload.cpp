#include "patch/Payload.h"

#include "patch/Texts.h"

#include <optional>
#include <string>

namespace {

// The records as the format stores them: Off (i64), Len (u32).
std::vector<run> recordsOf(const std::byte* records, std::uint64_t count)
{
    std::vector<run> runs(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::byte* record = records + runRecordBytes * i;
        runs[i].Off = static_cast<std::int64_t>(le64(record));
        runs[i].Len = le32(record + 8);
    }
    return runs;
}

} // namespace

Result<RunsPayload> readPatch(const Store& store, std::string_view name)
{
    std::span<const std::byte> stored = TRY(store.read(payloadStoreName(name)));
    std::optional<RunsHeader> header = readRunsHeader(stored);
    if (!header)
        return fail(damagedPatch(name));

    const std::uint64_t expected = header->contentBytes();
    RunsPayload payload;
    payload.content = TRY(inflateZlib(stored.subspan(runsHeaderBytes), expected));
    if (payload.content.size() != expected)
        return fail(damagedPatch(name));

    payload.runs = recordsOf(payload.content.data(), header->runCount);
    return payload;
}

Result<std::vector<run>> readRunRecords(const Store& store, std::string_view name)
{
    std::span<const std::byte> stored = TRY(store.read(payloadStoreName(name)));
    std::optional<RunsHeader> header = readRunsHeader(stored);
    if (!header)
        return fail(damagedPatch(name));
    RawBytes records(runRecordBytes * header->runCount);
    std::size_t got = TRY(inflateZlibPrefix(stored.subspan(runsHeaderBytes), records));
    if (got != records.size())
        return fail(damagedPatch(name));
    return recordsOf(records.data(), header->runCount);
}

Result<RawBytes> readFull(const Store& store, std::string_view name, std::size_t expectedBytes)
{
    std::span<const std::byte> stored = TRY(store.read(payloadStoreName(name)));
    return inflateZlib(stored, expectedBytes);
}

bool runsFit(std::span<const run> runs, std::int64_t archiveBytes)
{
    std::int64_t total = 0;
    for (const run& r : runs) {
        if (r.Off < 0 || r.Len < 0 || r.Off > archiveBytes - r.Len || r.Len > archiveBytes - total)
            return false;
        total += r.Len;
    }
    return true;
}
