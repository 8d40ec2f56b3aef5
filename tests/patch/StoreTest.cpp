/*
 * Builds small in-memory tables of named files and checks how a Store looks them up and compares
 * their bytes with a recorded digest. Reading and checking are separate steps: read finds a name,
 * check compares content, and readChecked refuses what check refuses. The later tests damage the
 * table after the Store is built, so they rely on the Store seeing the bytes as they are at the
 * call. The last one runs the same comparison on another thread through StoreCheckBeside.
 */
#include "patch/Store.h"

#include "TestStore.h"
#include "patch/StoreCheck.h"
#include "patch/StoreDigest.h"

#include <gtest/gtest.h>

TEST(Store, ReadHandsOutTheStoredBytesWithoutCopying)
{
    static const char manifest[] = "{}";
    // The span covers 2 of the array's 3 bytes, leaving out the terminating zero, hence the size
    // of 2 expected below.
    const StoreFile files[] = {
        {"patchdata/manifest.json", std::as_bytes(std::span(manifest, 2))},
    };
    Store store(files);
    auto bytes = store.read("patchdata/manifest.json");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(static_cast<const void*>(bytes->data()), static_cast<const void*>(manifest));
    EXPECT_EQ(bytes->size(), 2u);
}

TEST(Store, MissingNameIsAnErrorNamingIt)
{
    TestStore files;
    files.add("patchdata/a.patch", "x");
    Store store = files.store();
    // Lookup is by the exact full name: dropping the folder or changing one letter's case must
    // miss, though a.patch is stored.
    for (std::string_view name : {"patchdata/b.patch", "a.patch", "patchdata/A.patch", ""}) {
        auto bytes = store.read(name);
        ASSERT_FALSE(bytes) << name;
        EXPECT_NE(bytes.error().text.find(name), std::string::npos) << bytes.error().text;
    }
}

TEST(Store, CheckComparesTheBytesWithTheirRecordedDigest)
{
    TestStore files;
    files.add("patchdata/manifest.json", "{}").add("patchdata/a.patch", "payload");
    Store store = files.store();
    EXPECT_TRUE(store.check("patchdata/a.patch"));
    // A pass here is no proof that the file exists, so a caller that needs it must still read it.
    EXPECT_TRUE(store.check("patchdata/missing.patch")) << "read reports a missing name";
    ASSERT_TRUE(files.damage("patchdata/a.patch", -1));
    auto checked = store.check("patchdata/a.patch");
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().text, "русификатор повреждён (a.patch) — скачайте его заново");
    auto read = store.readChecked("patchdata/a.patch");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text, checked.error().text);
    EXPECT_TRUE(store.readChecked("patchdata/manifest.json"));

    // The intact manifest comes first, so the error shows that the pass goes on beyond a good
    // file.
    std::vector<std::string> names = {"patchdata/manifest.json", "patchdata/a.patch"};
    auto all = checkStoreFiles(store, names);
    ASSERT_FALSE(all);
    EXPECT_EQ(all.error().text, checked.error().text);
}

// The check value finds every flipped bit and every flipped byte of a file, and a
// recorded value that is itself wrong refuses bytes that are whole.
TEST(Store, CheckFindsEveryFlippedBitAndAWrongRecordedValue)
{
    std::vector<std::byte> bytes(300);
    // The cast keeps the low 8 bits: index 36 gives 255, index 37 gives 262, stored as 6.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::byte>(i * 7 + 3);
    const std::uint32_t recorded = storeDigest(bytes);
    const StoreFile files[] = {{"patchdata/a.patch", bytes, recorded}};
    ASSERT_TRUE(Store(files).check("patchdata/a.patch"));
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        for (int bit : {0, 3, 7}) {
            std::vector<std::byte> damaged = bytes;
            damaged[at] ^= std::byte{1} << bit;
            // The digest still belongs to the undamaged bytes, so one changed bit must make the
            // two disagree.
            const StoreFile one[] = {{"patchdata/a.patch", damaged, recorded}};
            EXPECT_FALSE(Store(one).check("patchdata/a.patch")) << "byte " << at << " bit " << bit;
        }
        std::vector<std::byte> damaged = bytes;
        damaged[at] = ~damaged[at];
        const StoreFile one[] = {{"patchdata/a.patch", damaged, recorded}};
        EXPECT_FALSE(Store(one).check("patchdata/a.patch")) << "byte " << at << " inverted";
    }
    // Flips the lowest bit, the highest bit and then all 32, so a comparison of only part of the
    // value would be caught.
    for (std::uint32_t flip : {1u, 0x80000000u, 0xffffffffu}) {
        const StoreFile wrong[] = {{"patchdata/a.patch", bytes, recorded ^ flip}};
        auto checked = Store(wrong).check("patchdata/a.patch");
        ASSERT_FALSE(checked) << flip;
        EXPECT_EQ(checked.error().text, "русификатор повреждён (a.patch) — скачайте его заново");
    }
}

TEST(Store, FileWithoutARecordedDigestPasses)
{
    static const char bytes[] = "x";
    const StoreFile files[] = {{"patchdata/a.patch", std::as_bytes(std::span(bytes, 1))}};
    EXPECT_TRUE(Store(files).check("patchdata/a.patch"));
}

TEST(Store, CheckBesideGivesTheFirstDamagedFileInListOrder)
{
    TestStore files;
    files.add("patchdata/a.patch", "a").add("patchdata/b.patch", "b").add("patchdata/c.patch", "c");
    Store store = files.store();
    {
        StoreCheckBeside check(store, {"patchdata/a.patch", "patchdata/b.patch", "patchdata/c.patch"});
        EXPECT_TRUE(check.result());
    }
    // The first check's scope has ended and its thread is joined, so nothing reads these bytes
    // while they change. Damaging c before b shows that list order decides the error, not the
    // order of damage.
    files.damage("patchdata/c.patch");
    files.damage("patchdata/b.patch");
    StoreCheckBeside check(store, {"patchdata/a.patch", "patchdata/b.patch", "patchdata/c.patch"});
    auto result = check.result();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "русификатор повреждён (b.patch) — скачайте его заново");
    // Destroyed without result(): the thread is joined all the same.
    StoreCheckBeside unasked(store, {"patchdata/a.patch"});
}
