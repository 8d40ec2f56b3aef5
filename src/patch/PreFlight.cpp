#include "patch/PreFlight.h"

#include "base/Text.h"
#include "patch/Install.h"
#include "patch/ParallelDeflate.h"
#include "patch/Payload.h"
#include "patch/PayloadFormat.h"
#include "platform/File.h"
#include "platform/Path.h"

namespace {

constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20;

// The bytes of replacement data that a runs payload's header announces, which is
// what its runs back up; 0 when the header cannot be read (decoding it fails later).
std::uint64_t announcedRunBytes(const Store& store, const VpakInfo& entry)
{
    auto stored = store.read(payloadStoreName(entry.Patch));
    std::optional<RunsHeader> header = stored ? readRunsHeader(*stored) : std::nullopt;
    return header ? header->replacementBytes : 0;
}

// The most that zlib's deflate can make of `bytes` bytes, with room for the sync
// marks between the blocks of the parallel compressor.
std::uint64_t deflatedBound(std::uint64_t bytes)
{
    return bytes + (bytes >> 12) + (bytes >> 14) + (bytes >> 25) + 13 + 6 * (bytes / deflateBlockBytes + 1);
}

} // namespace

Result<std::vector<File>> checkChangesCanStart(const Store& store, const Survey& survey,
                                               const std::vector<VpakInfo>& entries, std::uint64_t extraBytes,
                                               std::uint64_t freedBytes)
{
    std::vector<File> archives;
    archives.reserve(entries.size());
    std::uint64_t need = mebibyte + extraBytes;
    for (std::size_t j = 0; j < entries.size(); ++j) {
        const VpakInfo& entry = entries[j];
        std::string path = joinPath(survey.game, entry.Name);
        auto opened = File::openReadWrite(path);
        if (!opened)
            return std::unexpected(writingRefused(entry.Name, opened.error()));
        archives.push_back(std::move(*opened));
        const auto size = static_cast<std::uint64_t>(entry.Size);
        bool freshBackup = survey.keepSet && survey.verified[j].backup == Backup::fresh;
        if (entry.Kind == PayloadKind::wholeFile) {
            auto swap = ReplacingFile::create(path);
            if (!swap)
                return std::unexpected(writingRefused(entry.Name, swap.error()));
            need += size + (freshBackup ? size : 0);
        } else if (freshBackup) {
            need += deflatedBound(announcedRunBytes(store, entry));
        }
    }
    // A volume that cannot tell its free space is left to the writes themselves.
    auto free = freeDiskBytes(survey.game);
    if (!free)
        return archives;
    std::uint64_t needMiB = (need + mebibyte - 1) / mebibyte;
    std::uint64_t freeMiB = (*free + freedBytes) / mebibyte;
    if (needMiB > freeMiB)
        return fail(noDiskSpace(needMiB, freeMiB));
    return archives;
}

