// The store built into the executable: the manifest it carries reads, and every
// payload it names is there and decodes.
#include "patch/Manifest.h"
#include "patch/Payload.h"
#include "patch/Sha256.h"

#include <set>

#include <gtest/gtest.h>

TEST(EmbeddedStore, ManifestAndEveryPayloadDecode)
{
    const Store& store = embeddedStore();
    auto manifest = loadManifest(store);
    ASSERT_TRUE(manifest) << manifest.error().text;
    ASSERT_FALSE(manifest->Variants.empty());
    for (const auto& [variant, entries] : manifest->Variants) {
        for (const VpakInfo& entry : entries) {
            if (entry.Kind == PayloadKind::wholeFile) {
                auto content = readFull(store, entry.Patch);
                ASSERT_TRUE(content) << variant << ": " << content.error().text;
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

// The digest table that the build wrote beside the embedded files: one digest for
// each file, the SHA-256 of exactly the bytes the executable carries, and the
// table names the manifest and every payload it names, nothing else.
TEST(EmbeddedStore, DigestTableMatchesTheEmbeddedBytes)
{
    const Store& store = embeddedStore();
    std::set<std::string> named = {std::string(manifestFileName)};
    auto manifest = loadManifest(store);
    ASSERT_TRUE(manifest) << manifest.error().text;
    for (const auto& [variant, entries] : manifest->Variants) {
        for (const VpakInfo& entry : entries)
            named.insert("patchdata/" + entry.Patch);
    }
    std::set<std::string> inTable;
    for (const StoreFile& file : store.files()) {
        inTable.insert(std::string(file.name));
        ASSERT_EQ(file.sha256.size(), 64u) << file.name;
        Sha256 sha;
        sha.update(file.bytes);
        EXPECT_EQ(sha256Hex(sha.finish()), file.sha256) << file.name;
        EXPECT_TRUE(store.check(file.name)) << file.name;
    }
    EXPECT_EQ(inTable, named);
}
