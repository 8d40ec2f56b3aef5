/*
 * Looks up files by name in a Store and checks that a hit gives a view of the registered bytes and
 * a miss an error quoting the name.
 */
#include "patch/Store.h"

#include "TestStore.h"

#include <gtest/gtest.h>

TEST(Store, ReadHandsOutTheStoredBytesWithoutCopying)
{
    static const char manifest[] = "{}";
    // The length 2 leaves out the literal's terminating zero.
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
    // The empty name is found in any text, so for it only the failed read counts.
    for (std::string_view name : {"patchdata/b.patch", "a.patch", "patchdata/A.patch", ""}) {
        auto bytes = store.read(name);
        ASSERT_FALSE(bytes) << name;
        EXPECT_NE(bytes.error().text.find(name), std::string::npos) << bytes.error().text;
    }
}
