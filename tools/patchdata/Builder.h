// Builds a release's patch data: from the folder of the original archives and one
// folder of voiced archives per variant, writes "manifest.json" and one payload per
// variant and archive, in the formats that readPatch and readFull take.
//
// Archives are compared streaming, block by block, so an archive of gigabytes costs
// no more memory than the replacement bytes of its runs. Paths are UTF-8 text.
//
// Nothing here keeps global state; separate builds may run on separate threads.
#pragma once

#include "base/Error.h"
#include "patch/Manifest.h"
#include "patch/Payload.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Equal bytes that must lie between two runs: differing ranges closer than this are
// merged into one run together with the equal bytes between them, since a run
// record (12 bytes) and its compression cost more than carrying those bytes.
inline constexpr std::uint64_t minRunGap = 66;

// Upper bounds of a runs payload. The payload's fields are 32-bit, so these are
// the real limits; tests lower them to reach the refusals and the split cheaply.
struct RunLimits {
    std::uint64_t maxRunBytes = 0xFFFFFFFFu;         // a longer run is split into pieces
    std::uint64_t maxRuns = 0xFFFFFFFFu;             // N
    std::uint64_t maxReplacementBytes = 0xFFFFFFFFu; // D
};

// Replacement bytes held in fixed-size chunks, so that collecting a few hundred MB
// never copies what was already collected.
class ChunkedBytes {
public:
    void append(std::span<const std::byte> data);
    std::uint64_t size() const { return size_; }
    // Calls fn with each stored piece in order; the pieces together are the content.
    void forEach(const std::function<void(std::span<const std::byte>)>& fn) const;
    std::vector<std::byte> joined() const;

private:
    static constexpr std::size_t chunkBytes = std::size_t{1} << 20;
    std::vector<std::unique_ptr<std::byte[]>> chunks_;
    std::uint64_t size_ = 0;
};

// Finds the runs of a voiced archive against its original. Feed both files' bytes
// in order, in blocks of any size (the two blocks of one call have equal length),
// then call finish(). Runs come out in ascending order with at least minRunGap
// equal bytes between them (except between the pieces of a split run), and the
// replacement bytes are the voiced bytes of all runs back to back.
class RunFinder {
public:
    explicit RunFinder(RunLimits limits = {});

    // Errors: more runs or more replacement bytes than the limits allow, reported
    // as soon as it happens, so a runaway comparison stops early.
    Result<> feed(std::span<const std::byte> original, std::span<const std::byte> voiced);
    Result<> finish();

    const std::vector<run>& runs() const { return runs_; }
    const ChunkedBytes& replacement() const { return replacement_; }

private:
    Result<> closeRun();
    Result<> take(std::span<const std::byte> voicedBytes);

    RunLimits limits_;
    std::uint64_t position_ = 0;  // offset of the next byte to be fed
    bool open_ = false;           // a run has started and may still grow
    std::uint64_t runStart_ = 0;
    std::uint64_t runEnd_ = 0;    // one past its last differing byte
    std::vector<std::byte> gap_;  // equal bytes seen since runEnd_ (fewer than minRunGap)
    std::vector<run> runs_;
    ChunkedBytes replacement_;
};

// The runs of two equally long byte sequences, in memory: a convenience over RunFinder.
Result<std::vector<run>> findRuns(std::span<const std::byte> original, std::span<const std::byte> voiced,
                                  RunLimits limits = {});

// The stored runs payload: N and D (u32 LE), then one zlib stream (level 6) of the
// 12-byte records followed by the replacement bytes. Errors when N or D exceed u32.
Result<std::vector<std::byte>> encodeRunsPayload(std::span<const run> runs, std::span<const std::byte> replacement);

// One entry of the manifest, as written.
struct ManifestEntry {
    std::string name;
    std::string mode;    // "full" (whole-file payload) or "runs"
    std::uint64_t size = 0;
    std::string shaOrig; // empty for a whole-file entry
    std::string shaNew;
    std::uint64_t runs = 0;
    std::string patch;
    std::uint64_t payloadBytes = 0; // size of the payload file (not written to the manifest)
    std::uint64_t replacementBytes = 0; // D of a runs payload (not written)
};

struct ManifestVariant {
    std::string name;
    std::vector<ManifestEntry> entries;
};

// The manifest text: {"version": 2, "variants": {...}} with the variants in the
// given order and each entry's members in the order name, mode, size, sha_orig,
// sha_new, runs, patch; two-space indentation, a final newline. Strings escape '"',
// '\' and control characters; other UTF-8 passes through.
std::string manifestJson(std::span<const ManifestVariant> variants);

struct VariantSource {
    std::string name; // letters, digits, '-' and '_' only: it becomes part of file names
    std::string dir;
};

struct BuildOptions {
    std::string originalDir;
    std::vector<VariantSource> variants;
    std::string outDir;
    // Archives of at most this many bytes get a whole-file payload, larger ones runs.
    std::uint64_t wholeFileMax = 65536;
    RunLimits limits;
    std::size_t blockBytes = std::size_t{1} << 20; // comparison block
    // Told one line per finished payload; may be empty.
    std::function<void(const std::string&)> progress;
};

// The archives of the original folder that a build covers: every "*.vpak" (the
// extension in any letter case), the marker first, then the others in byte order
// of name. Errors: the folder cannot be listed; it lacks the marker.
Result<std::vector<std::string>> archiveNames(const std::string& originalDir);

// Writes outDir/manifest.json and the payloads "<variant>_<archive>.patch",
// creating outDir when needed; existing files of those names are replaced, others
// are left alone. Returns what the manifest says.
// Errors: no variant, a repeated or malformed variant name; an archive missing from
// a variant folder, or of another size there; a variant folder with a "*.vpak" that
// the original folder lacks; a payload beyond the u32 limits; any file error.
Result<std::vector<ManifestVariant>> buildPatchData(const BuildOptions& options);
