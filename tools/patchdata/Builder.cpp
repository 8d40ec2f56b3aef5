/*
 * Compares original archives with their voiced counterparts and writes one compressed payload for
 * each pair, plus a manifest that describes them. buildPatchData checks names, folders and sizes
 * first, turning each variant and archive into a PayloadJob, and then sends each job to
 * buildWholeFile or buildRuns by its size. The run path streams both files through a RunFinder,
 * which keeps its open run and pending gap between blocks, and only afterwards writes the header,
 * the records and the replacement bytes. Steps that can fail return a Result, and the first
 * failure ends the build before the manifest is written.
 */
#include "patchdata/Builder.h"

#include "base/Text.h"
#include "patch/JsonWrite.h"
#include "patch/Sha256.h"
#include "patch/Zlib.h"
#include "platform/File.h"
#include "platform/Path.h"


#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>

namespace {

constexpr std::size_t recordBytes = 12;

// --- comparison ----------------------------------------------------------------

// Index of the first byte where a and b differ, or n. Equal stretches are the bulk
// of an archive, so they are skipped eight bytes at a time.
std::size_t firstDifference(const std::byte* a, const std::byte* b, std::size_t n)
{
    // The word loop only finds the 8-byte group that differs; the byte loop then finds the place
    // in it. With n = 20 and a difference at 13, the words stop at i = 8 and the bytes go on to
    // 13. The byte loop also handles a tail shorter than 8.
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y)
            break;
    }
    for (; i < n; ++i)
        if (a[i] != b[i])
            return i;
    return n;
}

// Index of the first byte where a and b agree, or n.
std::size_t firstAgreement(const std::byte* a, const std::byte* b, std::size_t n)
{
    std::size_t i = 0;
    while (i < n && a[i] != b[i])
        ++i;
    return i;
}

void putLe32(std::byte* p, std::uint32_t v)
{
    // Shifting fixes the byte order whatever the machine's own is: 0x01020304 is stored as 04 03
    // 02 01.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::byte>(v >> (8 * i));
}

void putLe64(std::byte* p, std::uint64_t v)
{
    putLe32(p, static_cast<std::uint32_t>(v));
    putLe32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// --- compression -----------------------------------------------------------------

// Feeds the run records and then the replacement bytes into one zlib stream.
Result<> deflateRunsContent(ZlibDeflater& deflater, std::span<const run> runs, const std::function<Result<>(ZlibDeflater&)>& replacement)
{
    // Records are packed in batches so that the buffer stays at 4096 * 12 = 49152 bytes at most,
    // however many runs there are. With no runs it is empty and the loop is skipped.
    constexpr std::size_t batch = 4096;
    std::vector<std::byte> records(recordBytes * std::min(batch, runs.size()));
    for (std::size_t i = 0; i < runs.size(); i += batch) {
        std::size_t count = std::min(batch, runs.size() - i);
        for (std::size_t k = 0; k < count; ++k) {
            std::byte* p = records.data() + recordBytes * k;
            putLe64(p, static_cast<std::uint64_t>(runs[i + k].Off));
            putLe32(p + 8, static_cast<std::uint32_t>(runs[i + k].Len));
        }
        TRY(deflater.add(std::span(records).first(recordBytes * count)));
    }
    // The records must be complete before the first replacement byte, since both share one stream
    // with no marker between them; the header's run count tells where the records end.
    TRY(replacement(deflater));
    return deflater.finish();
}

Result<std::array<std::byte, 8>> runsHeader(std::uint64_t runCount, std::uint64_t replacementBytes)
{
    if (runCount > 0xFFFFFFFFu)
        return fail("участков замены " + decimal(static_cast<std::int64_t>(runCount)) +
                    ": больше, чем вмещает 32-битное поле патча");
    if (replacementBytes > 0xFFFFFFFFu)
        return fail("байтов замены " + decimal(static_cast<std::int64_t>(replacementBytes)) +
                    ": больше, чем вмещает 32-битное поле патча");
    std::array<std::byte, 8> header;
    putLe32(header.data(), static_cast<std::uint32_t>(runCount));
    putLe32(header.data() + 4, static_cast<std::uint32_t>(replacementBytes));
    return header;
}

// --- files -----------------------------------------------------------------------

std::filesystem::path fsPath(const std::string& utf8)
{
    // Going through char8_t makes the path constructor read the text as UTF-8; a plain char string
    // would be taken in the platform's native narrow encoding.
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string utf8Name(const std::filesystem::path& path)
{
    std::u8string name = path.filename().u8string();
    return std::string(reinterpret_cast<const char*>(name.data()), name.size());
}

bool isArchiveName(std::string_view name)
{
    constexpr std::string_view ext = ".vpak";
    if (name.size() <= ext.size())
        return false;
    std::string_view tail = name.substr(name.size() - ext.size());
    // Setting bit 0x20 turns an ASCII capital into its small letter and leaves the dot, 0x2E, as
    // it is, so "A.VPAK" passes.
    for (std::size_t i = 0; i < ext.size(); ++i)
        if ((tail[i] | 0x20) != ext[i])
            return false;
    return true;
}

// The "*.vpak" regular files of a folder, in byte order of name.
Result<std::vector<std::string>> listArchives(const std::string& dir)
{
    std::error_code ec;
    std::filesystem::directory_iterator it(fsPath(dir), ec);
    if (ec)
        return fail("не удалось прочитать папку " + dir + ": " + ec.message());
    std::vector<std::string> names;
    // When increment fails it sets ec and leaves the iterator at the end, so the loop stops and
    // the check after it tells a failure from a finished listing.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::string name = utf8Name(it->path());
        std::error_code kindError;
        if (isArchiveName(name) && it->is_regular_file(kindError))
            names.push_back(std::move(name));
    }
    if (ec)
        return fail("не удалось прочитать папку " + dir + ": " + ec.message());
    std::sort(names.begin(), names.end());
    return names;
}

// Fills buffer from the current position; fewer bytes only at the end of the file.
Result<std::size_t> readBlock(File& file, std::span<std::byte> buffer)
{
    std::size_t filled = 0;
    // A single read may return less than asked, so reading goes on until the buffer is full or a
    // read gives 0. buildRuns needs this: two files of equal size then yield blocks of equal
    // length.
    while (filled < buffer.size()) {
        std::size_t n = TRY(file.read(buffer.subspan(filled)));
        if (n == 0)
            break;
        filled += n;
    }
    return filled;
}

std::string hex(Sha256& sha)
{
    return sha256Hex(sha.finish());
}

// --- one payload -------------------------------------------------------------------

struct PayloadJob {
    std::string variant;
    std::string archive;
    std::string originalPath;
    std::string voicedPath;
    std::string payloadPath;
    std::uint64_t size;
};

Result<ManifestEntry> buildWholeFile(const PayloadJob& job, std::size_t blockBytes)
{
    ManifestEntry entry{.name = job.archive, .mode = "full", .size = job.size};
    File voiced = TRY(File::openRead(job.voicedPath));
    File out = TRY(File::create(job.payloadPath));
    Sha256 sha;
    ZlibDeflater deflater([&](std::span<const std::byte> piece) -> Result<> {
        entry.payloadBytes += piece.size();
        return out.write(piece);
    });
    std::vector<std::byte> block(blockBytes);
    std::uint64_t total = 0;
    for (;;) {
        std::size_t n = TRY(readBlock(voiced, block));
        if (n == 0)
            break;
        total += n;
        sha.update(std::span(block).first(n));
        TRY(deflater.add(std::span(block).first(n)));
    }
    if (total != job.size)
        return fail("файл " + job.voicedPath + " изменился во время чтения");
    // finish may still emit the end of the stream through the lambda, so it must come before the
    // file is closed and payloadBytes is returned.
    TRY(deflater.finish());
    TRY(out.close());
    entry.shaNew = hex(sha);
    return entry;
}

Result<ManifestEntry> buildRuns(const PayloadJob& job, std::size_t blockBytes, const RunLimits& limits)
{
    ManifestEntry entry{.name = job.archive, .mode = "runs", .size = job.size};
    File original = TRY(File::openRead(job.originalPath));
    File voiced = TRY(File::openRead(job.voicedPath));
    Sha256 shaOrig;
    Sha256 shaNew;
    RunFinder finder(limits);
    std::vector<std::byte> a(blockBytes);
    std::vector<std::byte> b(blockBytes);
    std::uint64_t total = 0;
    for (;;) {
        std::size_t n = TRY(readBlock(original, a));
        std::size_t m = TRY(readBlock(voiced, b));
        // Sizes were equal when the job was made and readBlock fills its buffer up to the end of
        // the file, so unequal counts mean that a file changed meanwhile.
        if (n != m)
            return fail("файлы " + job.originalPath + " и " + job.voicedPath + " изменились во время чтения");
        if (n == 0)
            break;
        total += n;
        shaOrig.update(std::span(a).first(n));
        shaNew.update(std::span(b).first(n));
        TRY(finder.feed(std::span(a).first(n), std::span(b).first(n)));
    }
    if (total != job.size)
        return fail("файл " + job.originalPath + " изменился во время чтения");
    // Closes a run that reaches the end of the files or has fewer than minRunGap equal bytes after
    // it; without this call that run's record would be missing.
    TRY(finder.finish());

    const std::vector<run>& runs = finder.runs();
    // The header stands first but needs both totals, so nothing is written until the whole
    // comparison is over. The replacement bytes wait in memory until then.
    std::array<std::byte, 8> header = TRY(runsHeader(runs.size(), finder.replacement().size()));
    File out = TRY(File::create(job.payloadPath));
    TRY(out.write(header));
    entry.payloadBytes = header.size();
    ZlibDeflater deflater([&](std::span<const std::byte> piece) -> Result<> {
        entry.payloadBytes += piece.size();
        return out.write(piece);
    });
    TRY(deflateRunsContent(deflater, runs, [&](ZlibDeflater& d) -> Result<> {
        Result<> status;
        // forEach cannot be stopped from its callback, so the first error is kept in status and
        // the remaining pieces are skipped.
        finder.replacement().forEach([&](std::span<const std::byte> piece) {
            if (status)
                status = d.add(piece);
        });
        return status;
    }));
    TRY(out.close());

    entry.shaOrig = hex(shaOrig);
    entry.shaNew = hex(shaNew);
    entry.runs = runs.size();
    entry.replacementBytes = finder.replacement().size();
    return entry;
}

bool validVariantName(std::string_view name)
{
    if (name.empty())
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

} // namespace

// --- ChunkedBytes ------------------------------------------------------------------

void ChunkedBytes::append(std::span<const std::byte> data)
{
    while (!data.empty()) {
        // With size_ = 1048570 and 10 bytes to add, the first pass puts 6 into the current chunk
        // and the second opens a new chunk for the other 4. Bytes already stored stay where they
        // are.
        std::size_t used = static_cast<std::size_t>(size_ % chunkBytes);
        if (used == 0 && size_ / chunkBytes == chunks_.size())
            chunks_.push_back(std::make_unique_for_overwrite<std::byte[]>(chunkBytes));
        std::size_t n = std::min(chunkBytes - used, data.size());
        std::memcpy(chunks_.back().get() + used, data.data(), n);
        size_ += n;
        data = data.subspan(n);
    }
}

void ChunkedBytes::forEach(const std::function<void(std::span<const std::byte>)>& fn) const
{
    std::uint64_t left = size_;
    for (const auto& chunk : chunks_) {
        // Only the last chunk can be partly filled; its tail is uninitialised and must not reach
        // fn.
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunkBytes));
        fn(std::span<const std::byte>(chunk.get(), n));
        left -= n;
    }
}

std::vector<std::byte> ChunkedBytes::joined() const
{
    std::vector<std::byte> out;
    out.reserve(static_cast<std::size_t>(size_));
    forEach([&](std::span<const std::byte> piece) { out.insert(out.end(), piece.begin(), piece.end()); });
    return out;
}

// --- RunFinder ---------------------------------------------------------------------

RunFinder::RunFinder(RunLimits limits)
    : limits_(limits)
{
    gap_.reserve(minRunGap);
}

Result<> RunFinder::take(std::span<const std::byte> voicedBytes)
{
    // Checked before appending, so the store never exceeds the limit. Bytes arrive here before
    // their run has a record; closeRun adds that later.
    if (replacement_.size() + voicedBytes.size() > limits_.maxReplacementBytes)
        return fail("байтов замены больше " + decimal(static_cast<std::int64_t>(limits_.maxReplacementBytes)) +
                    ": столько не вмещает патч");
    replacement_.append(voicedBytes);
    return {};
}

Result<> RunFinder::closeRun()
{
    // At least 1, since a limit of 0 would divide by zero below and keep the loop from advancing.
    std::uint64_t pieceMax = std::max<std::uint64_t>(limits_.maxRunBytes, 1);
    std::uint64_t length = runEnd_ - runStart_;
    // Rounds up: 10 bytes with a limit of 4 make (10 + 3) / 4 = 3 pieces, of 4, 4 and 2 bytes.
    std::uint64_t pieces = (length + pieceMax - 1) / pieceMax;
    if (runs_.size() + pieces > limits_.maxRuns)
        return fail("участков замены больше " + decimal(static_cast<std::int64_t>(limits_.maxRuns)) +
                    ": столько не вмещает патч");
    for (std::uint64_t off = runStart_; off < runEnd_; off += pieceMax)
        runs_.push_back(run{static_cast<std::int64_t>(off), static_cast<std::int64_t>(std::min(pieceMax, runEnd_ - off))});
    open_ = false;
    // Equal bytes after the last difference were never taken, so dropping them leaves the
    // replacement bytes in step with the run's length.
    gap_.clear();
    return {};
}

Result<> RunFinder::feed(std::span<const std::byte> original, std::span<const std::byte> voiced)
{
    if (original.size() != voiced.size())
        return fail("блоки сравнения разной длины");
    const std::byte* a = original.data();
    const std::byte* b = voiced.data();
    std::size_t n = original.size();
    std::size_t i = 0;
    // Two states take turns. With open_ set, the loop measures the equal stretch behind the run;
    // otherwise it looks for the next difference. Differences at 10 and 76 have 65 equal bytes
    // between them and become one run of 67 bytes; at 10 and 77 there are 66, so the first run
    // closes with length 1.
    while (i < n) {
        if (open_) {
            // Look for the next difference among the bytes that would still keep the
            // gap short enough to merge.
            std::size_t window = std::min<std::size_t>(n - i, minRunGap - gap_.size());
            std::size_t d = firstDifference(a + i, b + i, window);
            if (d == window) {
                // With 20 equal bytes left in the block after a run, gap_ grows to 20 and the next
                // call looks at no more than 46 bytes; if those are equal too, the sum reaches 66
                // and the run closes.
                if (gap_.size() + window < minRunGap) {
                    // The block ended inside a short gap: the next block decides.
                    gap_.insert(gap_.end(), b + i, b + i + window);
                    i += window;
                } else {
                    TRY(closeRun());
                    i += window;
                }
                continue;
            }
            // Merge: the equal bytes of the gap become part of the run.
            TRY(take(gap_));
            gap_.clear();
            // Bytes kept from earlier blocks go first and this block's d equal bytes after them,
            // which keeps the replacement in file order.
            TRY(take({b + i, d}));
            i += d;
        } else {
            std::size_t d = firstDifference(a + i, b + i, n - i);
            if (d == n - i)
                break;
            i += d;
            open_ = true;
            // position_ still holds the offset of the block's first byte, so adding i gives the
            // offset in the whole file.
            runStart_ = position_ + i;
        }
        // On the merge path and on the opening path alike, i now stands at a differing byte, so e
        // is at least 1 and the loop advances.
        std::size_t e = firstAgreement(a + i, b + i, n - i);
        TRY(take({b + i, e}));
        i += e;
        runEnd_ = position_ + i;
    }
    position_ += n;
    return {};
}

Result<> RunFinder::finish()
{
    if (open_)
        TRY(closeRun());
    return {};
}

Result<std::vector<run>> findRuns(std::span<const std::byte> original, std::span<const std::byte> voiced, RunLimits limits)
{
    RunFinder finder(limits);
    TRY(finder.feed(original, voiced));
    TRY(finder.finish());
    return finder.runs();
}

Result<std::vector<std::byte>> encodeRunsPayload(std::span<const run> runs, std::span<const std::byte> replacement)
{
    std::array<std::byte, 8> header = TRY(runsHeader(runs.size(), replacement.size()));
    std::vector<std::byte> out(header.begin(), header.end());
    ZlibDeflater deflater([&](std::span<const std::byte> piece) -> Result<> {
        out.insert(out.end(), piece.begin(), piece.end());
        return {};
    });
    TRY(deflateRunsContent(deflater, runs, [&](ZlibDeflater& d) { return d.add(replacement); }));
    return out;
}

// --- manifest ----------------------------------------------------------------------

std::string manifestJson(std::span<const ManifestVariant> variants)
{
    std::string out = "{\n  \"version\": 2,\n  \"variants\": {";
    for (std::size_t v = 0; v < variants.size(); ++v) {
        out += v == 0 ? "\n    " : ",\n    ";
        appendJsonString(out, variants[v].name);
        out += ": [";
        const std::vector<ManifestEntry>& entries = variants[v].entries;
        for (std::size_t e = 0; e < entries.size(); ++e) {
            const ManifestEntry& entry = entries[e];
            out += e == 0 ? "\n      {" : ",\n      {";
            // last leaves out the comma that JSON forbids after the final member. The keys are
            // literals from below and go in unescaped; the values are escaped.
            auto text = [&](std::string_view key, std::string_view value, bool last = false) {
                out += "\n        \"";
                out += key;
                out += "\": ";
                appendJsonString(out, value);
                if (!last)
                    out += ',';
            };
            auto number = [&](std::string_view key, std::uint64_t value) {
                out += "\n        \"";
                out += key;
                out += "\": ";
                out += std::to_string(value);
                out += ',';
            };
            text("name", entry.name);
            text("mode", entry.mode);
            number("size", entry.size);
            text("sha_orig", entry.shaOrig);
            text("sha_new", entry.shaNew);
            number("runs", entry.runs);
            text("patch", entry.patch, true);
            out += "\n      }";
        }
        out += entries.empty() ? "]" : "\n    ]";
    }
    out += variants.empty() ? "}\n}\n" : "\n  }\n}\n";
    return out;
}

// --- the build ---------------------------------------------------------------------

Result<std::vector<std::string>> archiveNames(const std::string& originalDir)
{
    std::vector<std::string> names = TRY(listArchives(originalDir));
    auto marker = std::find(names.begin(), names.end(), markerArchive);
    if (marker == names.end())
        return fail("в папке " + originalDir + " нет архива-метки " + std::string(markerArchive));
    // Moves the marker to the front and shifts the names before it by one place: a, marker, z
    // becomes marker, a, z. The names after the first stay sorted, which buildPatchData's search
    // relies on.
    std::rotate(names.begin(), marker, marker + 1);
    return names;
}

Result<std::vector<ManifestVariant>> buildPatchData(const BuildOptions& options)
{
    if (options.variants.empty())
        return fail("не задан ни один вариант озвучки");
    // Names must be unique because payload names are built from them, and a repeated variant would
    // overwrite the first one's files.
    std::set<std::string> seen;
    for (const VariantSource& variant : options.variants) {
        if (!validVariantName(variant.name))
            return fail("недопустимое имя варианта \"" + variant.name + "\": только латиница, цифры, - и _");
        if (!seen.insert(variant.name).second)
            return fail("вариант " + variant.name + " задан дважды");
    }

    std::vector<std::string> names = TRY(archiveNames(options.originalDir));

    // Check every folder before the first byte is compared, so that a wrong folder
    // fails at once and not after an hour of work.
    std::vector<PayloadJob> jobs;
    for (const VariantSource& variant : options.variants) {
        std::vector<std::string> present = TRY(listArchives(variant.dir));
        // The marker stands out of order at names[0], so the search covers the sorted rest and the
        // marker is compared by itself. names is never empty here, as archiveNames fails without
        // the marker.
        for (const std::string& name : present)
            if (!std::binary_search(names.begin() + 1, names.end(), name) && name != markerArchive)
                return fail("в папке варианта " + variant.name + " есть " + name + ", которого нет в папке оригинала " +
                            options.originalDir);
        for (const std::string& name : names) {
            PayloadJob job{
                .variant = variant.name,
                .archive = name,
                .originalPath = joinPath(options.originalDir, name),
                .voicedPath = joinPath(variant.dir, name),
                .payloadPath = joinPath(options.outDir, variant.name + "_" + name + ".patch"),
                .size = 0,
            };
            std::int64_t originalSize = fileSize(job.originalPath);
            std::int64_t voicedSize = fileSize(job.voicedPath);
            if (originalSize < 0)
                return fail("не удалось узнать размер " + job.originalPath);
            if (!std::binary_search(present.begin(), present.end(), name) || voicedSize < 0)
                return fail("в папке варианта " + variant.name + " нет архива " + name + " (" + job.voicedPath + ")");
            // Runs replace bytes in place at fixed offsets, so a runs payload cannot express a
            // change of length.
            if (voicedSize != originalSize)
                return fail("архив " + name + " варианта " + variant.name + " размером " + decimal(voicedSize) +
                            " байт, а оригинал " + decimal(originalSize) + " байт: размеры должны совпадать");
            job.size = static_cast<std::uint64_t>(originalSize);
            jobs.push_back(std::move(job));
        }
    }

    TRY(createDirectories(options.outDir));
    std::vector<ManifestVariant> variants;
    for (const PayloadJob& job : jobs) {
        // Jobs lie grouped by variant in the order they were made, so comparing with the last
        // entry is enough.
        if (variants.empty() || variants.back().name != job.variant)
            variants.push_back(ManifestVariant{.name = job.variant, .entries = {}});
        Result<ManifestEntry> entry = job.size <= options.wholeFileMax
            ? buildWholeFile(job, options.blockBytes)
            : buildRuns(job, options.blockBytes, options.limits);
        if (!entry)
            return fail(job.variant + ", " + job.archive + ": " + entry.error().text);
        entry->patch = job.variant + "_" + job.archive + ".patch";
        if (options.progress) {
            std::string line = job.variant + " " + job.archive + ": ";
            if (entry->mode == "full")
                line += "целиком, ";
            else
                line += decimal(static_cast<std::int64_t>(entry->runs)) + " участков, " +
                    decimal(static_cast<std::int64_t>(entry->replacementBytes)) + " байт замены, ";
            line += "патч " + decimal(static_cast<std::int64_t>(entry->payloadBytes)) + " байт";
            options.progress(line);
        }
        variants.back().entries.push_back(std::move(*entry));
    }

    std::string json = manifestJson(variants);
    // Written last, so a failed build does not put a new manifest beside incomplete payloads.
    TRY(writeWholeFile(joinPath(options.outDir, "manifest.json"),
                       std::as_bytes(std::span(json.data(), json.size()))));
    return variants;
}
