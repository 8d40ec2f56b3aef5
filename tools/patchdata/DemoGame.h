// The demo game: stand-in archives shaped like the real release, made bit for bit
// the same from a seed on every system (a splitmix64 generator and integer
// arithmetic only), so that the repository can carry patch data built from them and
// anyone can regenerate the archives it applies to.
//
// generateDemoGame writes, below outDir:
//   game/            the original archives and a small dummy "MTGrimsail.exe"
//   voiced-full/     the archives as the "full" variant leaves them
//   voiced-actors/   the archives as the "actors" variant leaves them
// Files are written streaming in blocks of 1 MiB: no archive is ever whole in
// memory, so the same code makes the full-scale data set of several gigabytes.
#pragma once

#include "base/Error.h"
#include "patch/Payload.h"

#include <cstdint>
#include <string>
#include <vector>

// One archive of the demo game.
struct DemoArchiveShape {
    std::string name;
    // Size in bytes of the original and of both voiced archives.
    std::uint64_t size = 0;
    // The voiced archive is new content from the first byte to the last, the same
    // in both variants: meant for an archive small enough for a whole-file payload.
    // The run fields below are then ignored.
    bool wholeFile = false;
    // Runs of the "full" variant. Each run's voiced bytes differ from the original
    // at its first and last byte; inside some runs lies a stretch of 1 to 65
    // original bytes, so the builder has closer differing ranges to merge. Between
    // runs lie at least 66 untouched bytes, between some exactly 66.
    std::uint32_t runs = 0;
    // Share of those runs, in thousandths, that "actors" voices too (with the same
    // bytes); the others stay original there. 0 leaves the archive unchanged in
    // "actors", 1000 makes it the same as in "full".
    std::uint32_t actorsPerMille = 0;
    // Run lengths: one run is exactly minRunBytes long and one exactly maxRunBytes
    // (when there are at least two); the others spread evenly over the powers of two
    // from minRunBytes up to a cap chosen so their mean comes near meanRunBytes.
    // minRunBytes is at least 2 (a run edge differs on both ends).
    std::uint32_t minRunBytes = 2;
    std::uint32_t maxRunBytes = 0;
    std::uint32_t meanRunBytes = 0;
};

struct DemoGameShape {
    std::uint64_t seed = 0;
    std::uint32_t exeBytes = 0; // size of the dummy "MTGrimsail.exe"
    std::vector<DemoArchiveShape> archives;
};

// What `rus-patchdata demo` writes and the repository's patch data comes from: the
// five archives of the real game at a few MB in all. The marker
// "DataPC_boot_sound_eng.vpak" has runs; "DataPC_ui_sound_eng.vpak" is 65,536 bytes
// and whole-file; "DataPC_dlc_voice_eng.vpak" is unchanged in "actors".
DemoGameShape smallDemoShape();

// The same five archives at the real release's scale, for benchmarks: 2.6 GB of
// originals, the largest 1,836,711,936 bytes with 21,506 runs of 2 to 1,959,557
// bytes and about 228 MB of replacement bytes. Generating it writes three times
// that to disk.
DemoGameShape fullScaleDemoShape();

// The same five archives at a tenth of that scale (about 260 MB of originals), for
// tests that kill the installer at random moments.
DemoGameShape tenthScaleDemoShape();

// Where one archive's runs lie: exactly the runs that the builder finds when it
// compares the voiced archive with the original.
struct DemoArchiveLayout {
    std::string name;
    std::uint64_t size = 0;
    bool wholeFile = false;
    std::vector<run> fullRuns;   // empty for a whole-file archive
    std::vector<run> actorsRuns; // empty for a whole-file archive and where "actors" leaves it unchanged
};

// The layout a shape produces, without writing anything.
// Errors: an archive too small for its runs and the gaps between them, a shape
// whose run lengths are out of order (min < 2, min > max) or too long for a run.
Result<std::vector<DemoArchiveLayout>> planDemoGame(const DemoGameShape& shape);

// Writes the demo game below outDir (creating the folders; files of the same names
// are replaced) and returns its layout. Errors: those of planDemoGame; file errors.
Result<std::vector<DemoArchiveLayout>> generateDemoGame(const DemoGameShape& shape, const std::string& outDir);
