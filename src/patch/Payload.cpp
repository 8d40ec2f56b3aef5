#include "patch/Payload.h"

#include "patch/Texts.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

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

RunsPayloadStream::RunsPayloadStream(std::string name, std::span<const std::byte> stream, std::uint64_t dataBytes)
    : name_(std::move(name))
    , left_(dataBytes)
{
    reader_ = std::make_unique<ZlibReader>([stream](std::span<std::byte> into) mutable -> Result<std::size_t> {
        std::size_t n = std::min(into.size(), stream.size());
        std::copy_n(stream.begin(), n, into.begin());
        stream = stream.subspan(n);
        return n;
    });
}

Result<RunsPayloadStream> RunsPayloadStream::open(std::span<const std::byte> stored, std::string_view name)
{
    std::optional<RunsHeader> header = readRunsHeader(stored);
    if (!header)
        return fail(damagedPatch(name));
    RunsPayloadStream payload(std::string(name), stored.subspan(runsHeaderBytes), header->replacementBytes);
    // The records in pieces, so that a count the content does not hold sizes no
    // buffer.
    std::array<std::byte, runRecordBytes * 1024> piece;
    for (std::uint64_t done = 0; done < header->runCount;) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(header->runCount - done, 1024)) * runRecordBytes;
        std::size_t got = TRY(payload.reader_->read(std::span(piece).first(want)));
        if (got != want)
            return fail(damagedPatch(name));
        std::vector<run> some = recordsOf(piece.data(), want / runRecordBytes);
        payload.runs_.insert(payload.runs_.end(), some.begin(), some.end());
        done += want / runRecordBytes;
    }
    return payload;
}

Result<std::size_t> RunsPayloadStream::read(std::span<std::byte> out)
{
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left_));
    std::size_t got = TRY(reader_->read(out.first(want)));
    left_ -= got;
    if (got < want)
        return fail(damagedPatch(name_));
    if (left_ == 0) {
        // The content must end here, and its Adler-32 must hold.
        std::byte beyond[1];
        if (TRY(reader_->read(beyond)) != 0)
            return fail(damagedPatch(name_));
    }
    return got;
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
