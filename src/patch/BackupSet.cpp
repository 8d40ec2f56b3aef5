#include "patch/BackupSet.h"

#include "base/Text.h"
#include "patch/ParallelHash.h"
#include "platform/File.h"
#include "platform/Memory.h"
#include "platform/Path.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

std::unexpected<Error> unreadableFile(const std::string& path, const Error& error)
{
    return fail(fill(unreadableFileText, {path, error.text}),
                error.cause == Cause::refused ? Cause::refused : Cause::held);
}

bool isUnreadable(const Error& error)
{
    return error.cause == Cause::held || error.cause == Cause::refused;
}

namespace {

std::unexpected<Error> damaged(std::string_view name)
{
    return fail(fill("резервная копия %s повреждена", {name}));
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Whether the runs lie inside an archive of `bytes` bytes and together are no
// longer than it: what our own install records always satisfy (its runs come in
// ascending order without overlaps), and what bounds every buffer a restore sizes.
bool runsFitArchive(const std::vector<run>& runs, std::int64_t bytes)
{
    std::int64_t total = 0;
    for (const run& r : runs) {
        if (r.Off < 0 || r.Len < 0 || r.Off > bytes - r.Len || r.Len > bytes - total)
            return false;
        total += r.Len;
    }
    return true;
}

// Decodes the runs backup at path to the end of its zlib stream into `into`, which
// takes the content's first bytes, telling `filled` as they come; returns the
// content's length in bytes. No regular file there is "нет резервной копии"; one
// that is there but cannot be opened or read now is unreadableFile's error.
Result<std::uint64_t> decodeRunsBackup(const std::string& path, std::string_view name, std::span<std::byte> into,
                                       const std::function<void(std::size_t)>& filled = {})
{
    auto opened = File::openRegular(path);
    if (!opened) {
        if (opened.error().cause == Cause::missing || entryKind(path) != EntryKind::regular)
            return fail(fill("нет резервной копии %s", {name}), Cause::missing);
        return unreadableFile(path, opened.error());
    }
    std::optional<Error> readError;
    auto source = [&](std::span<std::byte> buffer) -> Result<std::size_t> {
        auto n = opened->read(buffer);
        if (!n)
            readError = n.error();
        return n;
    };
    auto content = inflateZlibInto(source, into, filled);
    if (!content && readError)
        return unreadableFile(path, *readError);
    if (!content)
        return fail(fill("резервная копия %s повреждена", {name}) + ": " + content.error().text);
    return content;
}

std::uint64_t savedBytes(const std::vector<run>& runs)
{
    std::uint64_t total = 0;
    for (const run& r : runs)
        total += static_cast<std::uint64_t>(r.Len);
    return total;
}

// How many content bytes the orig_ file at path can plausibly hold: a backup holds
// audio, which deflate hardly shrinks, so a few times the file's length. Runs that
// claim more are read in two passes (see readSavedRuns), so that a damaged record
// cannot make a restore size a buffer far beyond what the file holds.
std::uint64_t plausibleSavedBytes(const std::string& path)
{
    constexpr std::uint64_t slack = std::uint64_t{1} << 20;
    std::int64_t size = fileSize(path);
    return size > 0 && size < (std::int64_t{1} << 40) ? static_cast<std::uint64_t>(size) * 4 + slack : slack;
}

// The part of a buffer that one thread has filled from its start, for another
// thread that reads the buffer as it fills. The lock orders the filling thread's
// writes before the reading thread's reads.
class Filling {
public:
    void filled(std::size_t bytes)
    {
        {
            std::lock_guard lock(mutex_);
            filled_ = bytes;
        }
        changed_.notify_all();
    }

    // No more bytes will come, whether the buffer is full or not.
    void ended()
    {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        changed_.notify_all();
    }

    // Waits until the first `bytes` bytes are filled; false when the filling ended
    // short of them.
    bool await(std::uint64_t bytes)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return filled_ >= bytes || ended_; });
        return filled_ >= bytes;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t filled_ = 0;
    bool ended_ = false;
};

// Before the overlay reads bytes [0, n) of its replacement bytes it calls
// await(n); an error ends the hashing.
using AwaitBytes = std::function<Result<>(std::uint64_t bytes)>;

Result<std::string> hashWithRunsWritten(const std::string& path, std::span<const run> runs,
                                        std::span<const std::byte> bytes, bool readAhead, const AwaitBytes& await);

} // namespace

bool sameArchiveName(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

bool ArchiveFacts::isShaNew(std::string_view digest) const
{
    return std::ranges::find(shaNews, digest) != shaNews.end();
}

bool ArchiveFacts::isOriginal(std::string_view digest) const
{
    return shaOrig.empty() ? !isShaNew(digest) : digest == shaOrig;
}

std::vector<ArchiveFacts> archiveFacts(const Manifest& manifest)
{
    std::vector<ArchiveFacts> all;
    for (const auto& [variant, entries] : manifest.Variants) {
        for (const VpakInfo& entry : entries) {
            auto known = std::ranges::find_if(all, [&](const ArchiveFacts& f) { return sameArchiveName(f.name, entry.Name); });
            if (known == all.end()) {
                all.push_back({entry.Name, entry.Mode == "full", entry.Size, entry.ShaOrig, true, {entry.ShaNew}});
                continue;
            }
            known->agreed = known->agreed && known->whole == (entry.Mode == "full") && known->size == entry.Size &&
                known->shaOrig == entry.ShaOrig;
            known->shaNews.push_back(entry.ShaNew);
        }
    }
    return all;
}

const ArchiveFacts* findFacts(std::span<const ArchiveFacts> facts, std::string_view name)
{
    auto found = std::ranges::find_if(facts, [&](const ArchiveFacts& f) { return sameArchiveName(f.name, name); });
    return found == facts.end() ? nullptr : &*found;
}

Result<RecordEntry> recordEntry(const uninstallData& record, std::string_view archive)
{
    RecordEntry entry;
    auto take = [&](RecordEntry::Kind kind, const std::string& key) -> Result<> {
        if (entry.kind != RecordEntry::Kind::none)
            return damaged(archive);
        entry.kind = kind;
        entry.key = key;
        return {};
    };
    for (const auto& [key, runs] : record.Runs) {
        if (sameArchiveName(key, archive)) {
            TRY(take(RecordEntry::Kind::runs, key));
            entry.runs = &runs;
            entry.origFile = "orig_" + key + ".bin";
        }
    }
    for (const auto& [key, origFile] : record.Full) {
        if (sameArchiveName(key, archive)) {
            TRY(take(RecordEntry::Kind::whole, key));
            entry.origFile = origFile;
        }
    }
    entry.hasSha = std::ranges::any_of(record.Sha, [&](const auto& member) {
        return sameArchiveName(member.first, archive);
    });
    return entry;
}

Result<std::optional<uninstallData>> readBackupSet(const std::string& folder)
{
    std::string path = joinPath(folder, uninstallRecordName);
    if (entryKind(path) != EntryKind::regular)
        return std::nullopt;
    auto text = readRegularFile(path);
    if (!text && text.error().cause == Cause::missing)
        return std::nullopt;
    if (!text)
        return unreadableFile(path, text.error());
    auto record = parseUninstallRecord(*text);
    if (!record)
        return std::nullopt;
    return std::optional<uninstallData>(std::move(*record));
}

namespace {

// A buffer of `bytes` bytes for decoded content, taken from budget first.
Result<SavedBytes> bufferFor(std::uint64_t bytes, MemoryBudget* budget)
{
    SavedBytes buffer{RawBytes(), TRY(takeFrom(budget, bytes))};
    buffer.bytes.resize(static_cast<std::size_t>(bytes));
    adviseLargePages(buffer.bytes);
    return buffer;
}

} // namespace

Result<SavedBytes> readSavedRuns(const std::string& origPath, std::string_view name, const std::vector<run>& runs,
                                 std::int64_t archiveBytes, MemoryBudget* budget)
{
    if (!runsFitArchive(runs, archiveBytes))
        return damaged(name);
    const std::uint64_t needed = savedBytes(runs);
    // Where the runs claim more than the file can plausibly hold, the first reading
    // keeps only that much and measures the stream; if it is longer, a second
    // reading keeps what the runs need.
    std::optional<SavedBytes> kept = TRY(bufferFor(std::min(needed, plausibleSavedBytes(origPath)), budget));
    std::uint64_t contentBytes = TRY(decodeRunsBackup(origPath, name, kept->bytes));
    if (contentBytes < needed)
        return damaged(name);
    if (kept->bytes.size() == needed)
        return std::move(*kept);
    // The first buffer and its share go back before the whole is asked for, so
    // that no thread holds a part of the budget while it waits for more.
    kept.reset();
    SavedBytes all = TRY(bufferFor(needed, budget));
    contentBytes = TRY(decodeRunsBackup(origPath, name, all.bytes));
    if (contentBytes < needed)
        return damaged(name);
    return all;
}

SavedRunsChecked readSavedRunsHashed(const std::string& archivePath, const std::string& origPath,
                                     std::string_view name, const std::vector<run>& runs, std::int64_t archiveBytes,
                                     MemoryBudget* budget)
{
    if (!runsFitArchive(runs, archiveBytes))
        return {damaged(name), std::string()};
    const std::uint64_t needed = savedBytes(runs);
    if (needed > plausibleSavedBytes(origPath)) {
        SavedRunsChecked checked{readSavedRuns(origPath, name, runs, archiveBytes, budget), std::string()};
        if (checked.saved)
            checked.sha = shaWithRunsWritten(archivePath, runs, checked.saved->bytes, true);
        return checked;
    }

    Result<SavedBytes> buffer = bufferFor(needed, budget);
    if (!buffer)
        return {std::unexpected(buffer.error()), std::string()};
    SavedBytes saved = std::move(*buffer);
    Filling filling;
    Result<std::uint64_t> decoded = 0;
    auto decode = [&] {
        decoded = catchAll([&]() -> Result<std::uint64_t> {
            return decodeRunsBackup(origPath, name, saved.bytes, [&](std::size_t n) { filling.filled(n); });
        });
        filling.ended();
    };
    // The hashing stops where the saved bytes end short; the decoder's error then
    // tells why. Declared after everything it uses, the decoder is joined on every
    // way out before they go.
    std::jthread decoder;
    try {
        decoder = std::jthread(decode);
    } catch (...) {
        decode(); // no thread to spare: decode first, then hash
    }
    Result<std::string> sha = catchAll([&] {
        return hashWithRunsWritten(archivePath, runs, saved.bytes, true, [&](std::uint64_t n) -> Result<> {
            if (!filling.await(n))
                return damaged(name);
            return {};
        });
    });
    if (decoder.joinable())
        decoder.join();
    if (!decoded)
        return {std::unexpected(decoded.error()), std::string()};
    if (*decoded < needed)
        return {damaged(name), std::string()};
    return {std::move(saved), std::move(sha)};
}

Result<std::string> shaWithRunsWritten(const std::string& path, std::span<const run> runs,
                                       std::span<const std::byte> bytes, bool readAhead)
{
    return hashWithRunsWritten(path, runs, bytes, readAhead, {});
}

namespace {

Result<std::string> hashWithRunsWritten(const std::string& path, std::span<const run> runs,
                                        std::span<const std::byte> bytes, bool readAhead, const AwaitBytes& await)
{
    std::vector<std::uint64_t> from(runs.size()); // where each run's bytes start in `bytes`
    for (std::size_t i = 1; i < runs.size(); ++i)
        from[i] = from[i - 1] + static_cast<std::uint64_t>(runs[i - 1].Len);
    std::vector<std::size_t> byOffset(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i)
        byOffset[i] = i;
    std::ranges::stable_sort(byOffset, [&](std::size_t a, std::size_t b) { return runs[a].Off < runs[b].Off; });

    File file = TRY(File::openRead(path));
    std::vector<std::size_t> reaching; // runs that start before the block's end and are not yet passed
    std::size_t next = 0;
    std::int64_t pos = 0;
    // Reads the next block and writes over it the runs that reach into it, in list
    // order so that where runs overlap the later one wins, as it does when written.
    auto read = [&](std::span<std::byte> block) -> Result<std::size_t> {
        std::size_t n = TRY(file.read(block));
        const std::int64_t end = pos + static_cast<std::int64_t>(n);
        while (next < byOffset.size() && runs[byOffset[next]].Off < end)
            reaching.push_back(byOffset[next++]);
        std::erase_if(reaching, [&](std::size_t i) { return runs[i].Off + runs[i].Len <= pos; });
        std::vector<std::size_t> inListOrder = reaching;
        std::ranges::sort(inListOrder);
        if (await) {
            std::uint64_t upTo = 0; // the bytes this block takes end here
            for (std::size_t i : inListOrder) {
                std::int64_t hi = std::min(runs[i].Off + runs[i].Len, end);
                if (hi > std::max(runs[i].Off, pos))
                    upTo = std::max(upTo, from[i] + static_cast<std::uint64_t>(hi - runs[i].Off));
            }
            TRY(await(upTo));
        }
        for (std::size_t i : inListOrder) {
            std::int64_t lo = std::max(runs[i].Off, pos);
            std::int64_t hi = std::min(runs[i].Off + runs[i].Len, end);
            if (lo >= hi)
                continue;
            auto source = bytes.subspan(from[i] + static_cast<std::uint64_t>(lo - runs[i].Off),
                                        static_cast<std::size_t>(hi - lo));
            std::ranges::copy(source, block.begin() + (lo - pos));
        }
        pos = end;
        return n;
    };
    return shaStream(read, readAhead);
}

} // namespace

Result<bool> runsBackupIsGenuine(const std::string& archivePath, const std::string& origPath,
                                 const std::vector<run>& runs, const ArchiveFacts& facts)
{
    if (facts.shaOrig.empty()) {
        auto saved = readSavedRuns(origPath, facts.name, runs, fileSize(archivePath));
        if (!saved && isUnreadable(saved.error()))
            return std::unexpected(saved.error());
        return saved.has_value();
    }
    SavedRunsChecked checked = readSavedRunsHashed(archivePath, origPath, facts.name, runs, fileSize(archivePath));
    if (!checked.saved && isUnreadable(checked.saved.error()))
        return std::unexpected(checked.saved.error());
    if (!checked.saved)
        return false;
    return TRY(std::move(checked.sha)) == facts.shaOrig;
}

Result<bool> wholeBackupIsGenuine(const std::string& origPath, const ArchiveFacts& facts)
{
    if (entryKind(origPath) != EntryKind::regular)
        return false;
    auto file = File::openRegular(origPath);
    if (!file && file.error().cause == Cause::missing)
        return false;
    if (!file)
        return unreadableFile(origPath, file.error());
    if (file->size() != facts.size)
        return false;
    auto digest = shaStream([&](std::span<std::byte> into) { return file->read(into); }, false);
    if (!digest)
        return unreadableFile(origPath, digest.error());
    return facts.isOriginal(*digest);
}

Result<> removeBackupSet(const std::string& folder)
{
    return removeTree(folder, uninstallRecordName);
}
