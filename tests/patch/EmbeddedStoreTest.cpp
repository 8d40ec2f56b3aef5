// The store built into the executable: the manifest it carries reads, and every
// payload it names is there and decodes.
#include "patch/Manifest.h"
#include "patch/Payload.h"

#include <gtest/gtest.h>

TEST(EmbeddedStore, ManifestAndEveryPayloadDecode)
{
    const Store& store = embeddedStore();
    auto manifest = loadManifest(store);
    ASSERT_TRUE(manifest) << manifest.error().text;
    // Without this check, a manifest with no variants would skip the loops below and pass with
    // nothing decoded.
    ASSERT_FALSE(manifest->Variants.empty());
    for (const auto& [variant, entries] : manifest->Variants) {
        for (const VpakInfo& entry : entries) {
            // Any mode other than "full" is read as a run patch, whose manifest figure is a count
            // of runs, not bytes.
            if (entry.Mode == "full") {
                auto content = readFull(store, entry.Patch);
                ASSERT_TRUE(content) << variant << ": " << content.error().text;
                // A wrong size is reported and the loop goes on, whereas a payload that fails to
                // decode ends the test.
                EXPECT_EQ(static_cast<std::int64_t>(content->size()), entry.Size) << entry.Patch;
            } else {
                auto payload = readPatch(store, entry.Patch);
                ASSERT_TRUE(payload) << variant << ": " << payload.error().text;
                EXPECT_EQ(static_cast<std::int64_t>(payload->runs.size()), entry.Runs) << entry.Patch;
            }
        }
    }
}

TEST(EmbeddedStore, IdenticalPayloadsShareTheirBytes)
{
    const Store& store = embeddedStore();
    for (const StoreFile& a : store.files()) {
        for (const StoreFile& b : store.files()) {
            // Sizes are compared first because this form of std::equal would read past the end of
            // a shorter b.
            bool same = a.bytes.size() == b.bytes.size() &&
                std::equal(a.bytes.begin(), a.bytes.end(), b.bytes.begin());
            if (same) {
                // Compares addresses, not contents; a file paired with itself passes trivially.
                EXPECT_EQ(a.bytes.data(), b.bytes.data()) << a.name << " and " << b.name;
            }
        }
    }
}
