/*
 * Feeds small JSON texts to loadManifest through an in-memory store and checks which are accepted,
 * how their members are read and what the errors mention. The parsed Manifest holds its variants
 * side by side, and vpaks() picks one by the process-wide actorsOnly flag. Absent or null members
 * read as empty or zero, while values of the wrong kind are errors that give the path to the
 * value.
 */
#include "patch/Manifest.h"

#include "TestStore.h"

#include <gtest/gtest.h>

namespace {

// Stores the text under the path that loadManifest reads, so each test goes through the same
// lookup as a real load.
Result<Manifest> load(std::string_view json)
{
    TestStore files;
    files.add("patchdata/manifest.json", json);
    return loadManifest(files.store());
}

// Restores the process-wide flag after a test that sets it.
struct ActorsOnly {
    // Being tied to a scope, the reset also happens when an ASSERT leaves the test early.
    explicit ActorsOnly(bool on) { actorsOnly = on; }
    ~ActorsOnly() { actorsOnly = false; }
};

} // namespace

TEST(Manifest, ReadsEveryFieldOfBothVariants)
{
    auto m = load(R"({"version": 2, "variants": {
        "full": [{"name": "DataPC_boot_sound_eng.vpak", "mode": "runs", "size": 1836711936,
                  "sha_orig": "aa", "sha_new": "bb", "runs": 21506, "patch": "full_boot.patch"},
                 {"name": "ui.vpak", "mode": "full", "size": 65536, "sha_orig": "", "sha_new": "cc",
                  "runs": 0, "patch": "full_ui.patch"}],
        "actors": [{"name": "DataPC_boot_sound_eng.vpak", "patch": "actors_boot.patch"}]}})");
    ASSERT_TRUE(m) << m.error().text;
    EXPECT_EQ(m->Version, 2);
    ASSERT_EQ(m->vpaks().size(), 2u);
    const VpakInfo& boot = m->vpaks()[0];
    EXPECT_EQ(boot.Name, "DataPC_boot_sound_eng.vpak");
    EXPECT_EQ(boot.Mode, "runs");
    EXPECT_EQ(boot.Size, 1836711936);
    EXPECT_EQ(boot.ShaOrig, "aa");
    EXPECT_EQ(boot.ShaNew, "bb");
    EXPECT_EQ(boot.Runs, 21506);
    EXPECT_EQ(boot.Patch, "full_boot.patch");
    EXPECT_EQ(m->vpaks()[1].Mode, "full");

    // The manifest was loaded before the flag is set, so the variant is chosen at each vpaks()
    // call and not while parsing.
    ActorsOnly actors(true);
    ASSERT_EQ(m->vpaks().size(), 1u);
    EXPECT_EQ(m->vpaks()[0].Patch, "actors_boot.patch");
    EXPECT_EQ(m->vpaks()[0].ShaOrig, "") << "a missing member reads as empty";
}

TEST(Manifest, KeysMatchExactlyFirstThenIgnoringCase)
{
    // In the second entry neither "Patch" nor "PATCH" is the exact key, so both match only by
    // ignoring case.
    auto m = load(R"({"VERSION": 7, "Variants": {"full": [
        {"NAME": "upper.vpak", "Size": 5, "name": "exact.vpak", "Sha_New": "x"},
        {"Patch": "P", "PATCH": "Q"}]}})");
    ASSERT_TRUE(m) << m.error().text;
    EXPECT_EQ(m->Version, 7);
    ASSERT_EQ(m->vpaks().size(), 2u);
    EXPECT_EQ(m->vpaks()[0].Name, "exact.vpak");
    EXPECT_EQ(m->vpaks()[0].Size, 5);
    EXPECT_EQ(m->vpaks()[0].ShaNew, "x");
    EXPECT_EQ(m->vpaks()[1].Patch, "Q") << "of several case-folded matches the last one counts";
}

TEST(Manifest, VariantNamesAreMapKeysAndMatchExactly)
{
    // Member names may differ in case, variant names may not. A null variant and an absent one
    // both give an empty list, not an error.
    auto m = load(R"({"variants": {"Full": [{"name": "a"}], "extra": [], "actors": null}})");
    ASSERT_TRUE(m) << m.error().text;
    EXPECT_TRUE(m->vpaks().empty()) << "\"Full\" is not \"full\"";
    ActorsOnly actors(true);
    EXPECT_TRUE(m->vpaks().empty());
}

TEST(Manifest, UnknownMembersNullsAndOtherVersionsAreAccepted)
{
    // An unknown mode is kept as text here; the loader does not judge it.
    auto m = load(R"({"version": 3, "comment": {"deep": [1, 2, {"x": "y"}]}, "variants": {"full": [
        {"name": "a.vpak", "size": null, "extra": {"nested": true}, "runs": 99, "mode": "delta"}]}})");
    ASSERT_TRUE(m) << m.error().text;
    EXPECT_EQ(m->Version, 3);
    ASSERT_EQ(m->vpaks().size(), 1u);
    EXPECT_EQ(m->vpaks()[0].Size, 0);
    EXPECT_EQ(m->vpaks()[0].Mode, "delta");
}

TEST(Manifest, ValuesOfTheWrongKindAreErrors)
{
    struct Case {
        std::string_view json;
        // A piece of the error text: the path to the bad value, with the array index, or
        // "manifest" for the top level itself.
        std::string_view mentions;
    };
    // Sizes must be written as plain integers: 1e3 is refused although it equals 1000.
    // 9223372036854775808 is one more than a signed 64-bit number can hold, and the 20-digit value
    // does not fit an unsigned one either.
    const Case cases[] = {
        {R"({"variants": {"full": [{"size": "65536"}]}})", "variants.full[0].size"},
        {R"({"variants": {"full": [{"size": 1.5}]}})", "variants.full[0].size"},
        {R"({"variants": {"full": [{"size": 1e3}]}})", "variants.full[0].size"},
        {R"({"variants": {"full": [{"size": 9223372036854775808}]}})", "variants.full[0].size"},
        {R"({"variants": {"full": [{"size": 99999999999999999999}]}})", "variants.full[0].size"},
        {R"({"variants": {"full": [{"name": 5}]}})", "variants.full[0].name"},
        {R"({"version": "2"})", "version"},
        {R"({"variants": []})", "variants"},
        {R"({"variants": {"full": {"name": "a"}}})", "variants.full"},
        {R"({"variants": {"full": ["a"]}})", "variants.full[0]"},
        {R"([1, 2])", "manifest"},
    };
    for (const Case& c : cases) {
        auto m = load(c.json);
        ASSERT_FALSE(m) << c.json;
        EXPECT_NE(m.error().text.find(c.mentions), std::string::npos) << m.error().text;
    }
}

TEST(Manifest, LimitsOfSigned64BitAreRead)
{
    // The two ends of the range must come through exactly, which a detour through double would not
    // manage for the upper one.
    auto m = load(R"({"variants": {"full": [{"size": 9223372036854775807, "runs": -9223372036854775808}]}})");
    ASSERT_TRUE(m) << m.error().text;
    EXPECT_EQ(m->vpaks()[0].Size, INT64_MAX);
    EXPECT_EQ(m->vpaks()[0].Runs, INT64_MIN);
}

TEST(Manifest, TextThatIsNotJsonIsTheReadersError)
{
    // Empty text, an unclosed object, a trailing comma, bare words and a string with a byte that
    // is not UTF-8 are all refused with the JSON prefix.
    for (std::string_view json : {"", "{", R"({"version": 2,})", "not json", "{\"a\": \"\xFF\"}"}) {
        auto m = load(json);
        ASSERT_FALSE(m) << json;
        EXPECT_TRUE(m.error().text.starts_with("ошибка JSON")) << m.error().text;
    }
}

TEST(Manifest, MissingManifestIsTheStoresError)
{
    // Nothing is added to the store, so the lookup itself fails, and its message has to name the
    // path.
    TestStore files;
    auto m = loadManifest(files.store());
    ASSERT_FALSE(m);
    EXPECT_NE(m.error().text.find("patchdata/manifest.json"), std::string::npos);
}
