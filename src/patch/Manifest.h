// The embedded manifest: for each variant of the voice-over ("full", "actors"),
// the target archives it changes, what each must look like before and after, and
// which payload carries the change.
#pragma once

#include "base/Error.h"
#include "patch/Store.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// How a payload carries its change: the archive's whole new content, or runs.
enum class PayloadKind { runs, wholeFile };

// The "mode" member's text that names a whole-file payload; any other names runs.
inline constexpr std::string_view wholeFileModeText = "full";

// One target archive within one variant.
struct VpakInfo {
    std::string Name;    // file name inside the game folder, no folder part
    std::string Mode;    // the "mode" member as written
    PayloadKind Kind = PayloadKind::runs; // what Mode names, read once with it
    std::int64_t Size = 0;  // exact size in bytes, before and after patching
    std::string ShaOrig; // SHA-256 of the unpatched archive, 64 lower-case hex digits, or empty
    std::string ShaNew;  // SHA-256 of the patched archive
    std::int64_t Runs = 0;  // run count as written; the payload's own header is what counts
    std::string Patch;   // payload file name inside "patchdata/"
};

// The archive whose presence marks a game folder; the first entry of every variant.
inline constexpr std::string_view markerArchive = "DataPC_boot_sound_eng.vpak";

// Set by the caller of the install before it starts and read by the install; any
// thread.
extern std::atomic<bool> actorsOnly;

struct Manifest {
    std::int64_t Version = 0;
    std::map<std::string, std::vector<VpakInfo>> Variants;

    // The entries of the variant that actorsOnly selects ("actors" when set, else
    // "full"), in install order; empty when the manifest lacks that variant.
    const std::vector<VpakInfo>& vpaks() const;
};

// Reads and parses "patchdata/manifest.json" of store afresh on every call, once
// its bytes have passed Store::check. Errors: the store's error for a missing
// manifest; damagedStoreText; the JSON reader's error for
// text that is not JSON or a value of the wrong kind. Thread-safe.
Result<Manifest> loadManifest(const Store& store);
