#include "patch/BackupSet.h"

#include "base/Text.h"
#include "patch/ParallelHash.h"
#include "platform/File.h"
#include "platform/Path.h"

#include <algorithm>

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

// Decodes the runs backup at path to the end of its zlib stream, keeping its first
// `keep` bytes. A file that cannot be opened or read is "нет резервной копии".
Result<ZlibPrefix> decodeRunsBackup(const std::string& path, std::string_view name, std::size_t keep)
{
    auto opened = File::openRegular(path);
    if (!opened)
        return fail(fill("нет резервной копии %s", {name}));
    bool unreadable = false;
    auto source = [&](std::span<std::byte> buffer) -> Result<std::size_t> {
        auto n = opened->read(buffer);
        unreadable = !n;
        return n;
    };
    auto content = inflateZlibPrefix(source, keep);
    if (!content && unreadable)
        return fail(fill("нет резервной копии %s", {name}));
    if (!content)
        return fail(fill("резервная копия %s повреждена", {name}) + ": " + content.error().text);
    return content;
}

// The digest of a regular file (a link is not followed), or empty when it cannot
// be read.
std::string shaOfFile(const std::string& path)
{
    auto file = File::openRegular(path);
    if (!file)
        return {};
    auto digest = shaStream([&](std::span<std::byte> into) { return file->read(into); }, false);
    return digest ? *digest : std::string();
}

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

std::optional<uninstallData> readBackupSet(const std::string& folder)
{
    auto text = readRegularFile(joinPath(folder, uninstallRecordName));
    if (!text)
        return std::nullopt;
    auto record = parseUninstallRecord(*text);
    if (!record)
        return std::nullopt;
    return std::move(*record);
}

Result<Bytes> readSavedRuns(const std::string& origPath, std::string_view name, const std::vector<run>& runs,
                            std::int64_t archiveBytes)
{
    if (!runsFitArchive(runs, archiveBytes))
        return damaged(name);
    std::uint64_t needed = 0;
    for (const run& r : runs)
        needed += static_cast<std::uint64_t>(r.Len);
    // A backup holds audio, which deflate hardly shrinks, so one reading keeps all
    // the runs need. Where they claim more than a few times the file's length, the
    // first reading keeps only that much and measures the stream; if it is longer,
    // a second reading keeps what the runs need.
    constexpr std::uint64_t slack = std::uint64_t{1} << 20;
    std::int64_t size = fileSize(origPath);
    std::uint64_t plausible =
        size > 0 && size < (std::int64_t{1} << 40) ? static_cast<std::uint64_t>(size) * 4 + slack : slack;
    ZlibPrefix first =
        TRY(decodeRunsBackup(origPath, name, static_cast<std::size_t>(std::min(needed, plausible))));
    if (first.contentBytes < needed)
        return damaged(name);
    if (first.kept.size() == needed)
        return std::move(first.kept);
    first.kept = Bytes();
    ZlibPrefix second = TRY(decodeRunsBackup(origPath, name, static_cast<std::size_t>(needed)));
    if (second.kept.size() != needed)
        return damaged(name);
    return std::move(second.kept);
}

Result<std::string> shaWithRunsWritten(const std::string& path, std::span<const run> runs,
                                       std::span<const std::byte> bytes, bool readAhead)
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

Result<bool> runsBackupIsGenuine(const std::string& archivePath, const std::string& origPath,
                                 const std::vector<run>& runs, const ArchiveFacts& facts)
{
    auto saved = readSavedRuns(origPath, facts.name, runs, fileSize(archivePath));
    if (!saved)
        return false;
    if (facts.shaOrig.empty())
        return true;
    return TRY(shaWithRunsWritten(archivePath, runs, *saved)) == facts.shaOrig;
}

bool wholeBackupIsGenuine(const std::string& origPath, const ArchiveFacts& facts)
{
    if (fileSize(origPath) != facts.size)
        return false;
    std::string digest = shaOfFile(origPath);
    return !digest.empty() && facts.isOriginal(digest);
}

Result<> removeBackupSet(const std::string& folder)
{
    return removeTree(folder, uninstallRecordName);
}
