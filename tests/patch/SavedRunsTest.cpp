// The saved bytes of a runs backup decoded on one thread while the archive with
// them written is hashed on others must give exactly what decoding first and
// hashing after gives: the same bytes, the same digest, the same first error, and
// no call that waits for bytes that never come.
#include "patch/BackupSet.h"
#include "patch/SavedRuns.h"

#include "TestFiles.h"
#include "patch/Zlib.h"
#include "platform/File.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Case {
    const char* what;
    std::vector<run> runs;
    std::int64_t savedBytes;   // content of the orig_ stream; -1: exactly what the runs need
    const char* origFile = ""; // "missing", "cut" (stream cut short), "garbage", or a whole stream
    bool archiveMissing = false;
};

} // namespace

TEST(SavedRuns, DecodedAlongsideTheHashingAsIfOneAfterTheOther)
{
    // Archives of 5 MiB, so that the hashing goes over several blocks and has to
    // wait for bytes the decoder has not reached yet.
    constexpr std::int64_t size = 5 << 20;
    constexpr std::int64_t mib = 1 << 20;
    const Case cases[] = {
        {"ascending runs, as an install writes them", {{10, 100}, {mib, 3 * mib}, {size - 7, 7}}, -1},
        {"runs far out of order, overlapping: the hashing waits for bytes far ahead",
         {{4 * mib, mib}, {0, 2 * mib}, {mib + 5, 1000}, {3 * mib, 10}},
         -1},
        {"no runs", {}, -1},
        {"a stream longer than the runs need", {{0, mib}, {2 * mib, mib}}, 3 * mib},
        {"a stream shorter than the runs need", {{0, mib}, {2 * mib, mib}}, 2 * mib - 1},
        {"an empty stream", {{0, 10}}, 0},
        {"a stream cut short", {{0, mib}, {2 * mib, 2 * mib}}, -1, "cut"},
        {"bytes that are no stream", {{0, mib}}, -1, "garbage"},
        {"no orig_ file", {{0, mib}}, -1, "missing"},
        {"runs outside the archive", {{size - 5, 10}}, -1},
        {"no archive to hash", {{0, mib}}, -1, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string archive = dir / "архив.vpak";
        const std::string orig = dir / "orig_архив.vpak.bin";
        std::uint64_t needed = 0;
        for (const run& r : c.runs)
            needed += static_cast<std::uint64_t>(r.Len);
        if (!c.archiveMissing) {
            ASSERT_TRUE(writeWholeFile(archive, noise(size, 1)));
        }
        Bytes stream = deflateZlib(noise(c.savedBytes < 0 ? needed : static_cast<std::size_t>(c.savedBytes), 2));
        if (std::string(c.origFile) == "cut")
            stream.resize(stream.size() / 2);
        if (std::string(c.origFile) == "garbage")
            stream = noise(5000, 3);
        if (std::string(c.origFile) != "missing") {
            ASSERT_TRUE(writeWholeFile(orig, stream));
        }

        auto serial = readSavedRuns(orig, "архив.vpak", c.runs, size);
        SavedRunsChecked together = readSavedRunsHashed(archive, orig, "архив.vpak", c.runs, size);
        ASSERT_EQ(bool(together.saved), bool(serial));
        if (!serial) {
            EXPECT_EQ(together.saved.error().text, serial.error().text);
            continue;
        }
        EXPECT_TRUE(together.saved->bytes == serial->bytes);
        auto digest = shaWithRunsWritten(archive, c.runs, serial->bytes);
        ASSERT_EQ(bool(together.sha), bool(digest));
        if (digest)
            EXPECT_EQ(*together.sha, *digest);
        else
            EXPECT_EQ(together.sha.error().text, digest.error().text);
    }
}
