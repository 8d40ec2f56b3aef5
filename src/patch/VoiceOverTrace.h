// Whether an archive still holds any of the voice-over. The restore asks it of
// every archive that the set cannot bring back: one that holds none of it (a game
// update or another program replaced it) is left as it is (Uninstall.h), so a
// wrong "none" would delete the set of an archive that is still Russian. The game
// check asks the restore's own question through the same function.
//
// An archive holds the voice-over of a variant when any of these is true:
// - it is the variant's whole content ("sha_new"; only a whole-file variant's
//   needs its digest: a runs variant's whole content has every run in place);
// - a run of the variant counts as ours at its offsets. A run's voiced bytes are
//   the payload's bytes that differ from the saved originals (where the set holds
//   them; elsewhere every byte of the run); it counts as ours when at least half
//   of them stand at their offsets (ourShareNumerator / ourShareDenominator).
//   Half lies far above chance, a random byte matching one time in 256, and far
//   below all, so a run that an update or a tool put back in part (its last
//   byte, or most of it) still counts. A run with fewer than pooledBelowVoiced
//   voiced bytes says too little alone (with one voiced byte, random data matches
//   one time in 256), so such runs of a variant are judged together, their voiced
//   bytes pooled, by the same share: random data over thousands of tiny runs
//   matches about 1 in 256 of them, while one byte put back in each leaves half
//   or more of the two- and three-byte ones;
// - one of the variant's sample blocks stands anywhere in the archive: up to
//   maxSampleBlocks blocks of sampleBlockBytes voiced bytes (each at least
//   sampleDistinctBytes distinct values, so no stretch of silence or padding),
//   one from each of as many runs, spread over them. That finds the content
//   shifted by an insertion or moved about, in one pass over the archive with a
//   rolling (gear) hash; a block of 64 voiced bytes does not turn up by chance.
//
// Saved originals (the record's runs for the archive and its orig_ file) are
// trusted only where they look like originals, since an orig_ written over a
// patched archive holds our own bytes: a run whose saved bytes equal the payload
// wherever they cover it counts every byte as voiced, and so does every run
// where the saved bytes equal the payload over half of all they cover. (Our
// payloads keep an original byte here and there inside a run, a small share of
// the whole; a run may be mostly such bytes, so one run alone cannot tell.) An
// orig_ that stops decoding leaves the rest of the runs without saved
// originals. Every doubt thus leans to "holds": the restore then fails and keeps
// the set.
//
// Cost: the archive's runs read once in place for each variant, then, unless a
// run counted, the whole archive read once (the blocks, or a whole-file
// variant's digest); the payloads and the orig_ file are decoded in pieces. Memory: a fixed few MiB, plus 16
// bytes a run for the run records. Reads files only; thread-safe (no shared
// state).
#pragma once

#include "base/Error.h"
#include "patch/Manifest.h"
#include "patch/Payload.h"
#include "patch/Store.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::uint64_t ourShareNumerator = 1;
inline constexpr std::uint64_t ourShareDenominator = 2;
inline constexpr std::uint64_t pooledBelowVoiced = 8;
inline constexpr std::size_t sampleBlockBytes = 64;
inline constexpr std::size_t sampleDistinctBytes = 16;
inline constexpr std::size_t maxSampleBlocks = 1024;

// The payloads that the judgement of one archive reads, each checked against
// the build's digest before anything decodes it: the "sha_new" of every
// variant that replaces the archive whole, and the stored runs payload of every
// variant that patches it by runs.
class VoiceOverPayloads {
public:
    // Errors: damagedStoreText (Store::check) for a payload that differs from its
    // digest; storeMissingText for a payload that the store lacks.
    static Result<VoiceOverPayloads> check(const Store& store, const Manifest& manifest, std::string_view name);

    struct RunsPayload {
        std::string name; // as the manifest names it
        std::span<const std::byte> stored;
    };
    const std::vector<std::string>& shaNews() const { return shaNews_; }
    const std::vector<RunsPayload>& runsPayloads() const { return runsPayloads_; }

private:
    std::vector<std::string> shaNews_;
    std::vector<RunsPayload> runsPayloads_;
};

// The originals that the set saved for one runs archive: the record's runs and
// the orig_ file that holds their bytes back to back. No runs: nothing saved.
struct SavedOriginals {
    std::span<const run> runs;
    std::string origPath;
};

// Whether the archive at path holds any of the voice-over of the checked
// payloads (the rules above). Errors: the system's open and read errors of the
// archive; "патч %s повреждён" and the decoder's error for a payload whose content
// does not hold what its header says (a caller that cannot tell takes the archive
// as holding).
Result<bool> holdsVoiceOver(const VoiceOverPayloads& payloads, const std::string& path,
                            const SavedOriginals& saved = {});
