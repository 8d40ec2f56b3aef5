/*
 * Reads the embedded manifest into one list of archive entries per variant and picks the list in
 * force. loadManifest parses the checked bytes and walks the variants, and readEntry fills each
 * entry, passing down a path such as "variants.full[0].size" for errors to name. Absent or null
 * members keep their defaults, so a user of an entry may meet empty text or zero.
 */
#include "patch/Manifest.h"

#include "patch/JsonRead.h"

std::atomic<bool> actorsOnly{false};

namespace {

Result<VpakInfo> readEntry(const Json& value, const std::string& where)
{
    VpakInfo entry;
    if (!TRY(expectObject(&value, where)))
        return entry;
    TRY(readText(findMember(value, "name"), where + ".name", entry.Name));
    TRY(readText(findMember(value, "mode"), where + ".mode", entry.Mode));
    // Must follow the reading of Mode; an absent mode is empty text and so means runs.
    entry.Kind = entry.Mode == wholeFileModeText ? PayloadKind::wholeFile : PayloadKind::runs;
    TRY(readInt64(findMember(value, "size"), where + ".size", entry.Size));
    TRY(readText(findMember(value, "sha_orig"), where + ".sha_orig", entry.ShaOrig));
    TRY(readText(findMember(value, "sha_new"), where + ".sha_new", entry.ShaNew));
    TRY(readInt64(findMember(value, "runs"), where + ".runs", entry.Runs));
    TRY(readText(findMember(value, "patch"), where + ".patch", entry.Patch));
    return entry;
}

} // namespace

const std::vector<VpakInfo>& Manifest::vpaks() const
{
    // Static, so that the reference returned for a missing variant outlives the call.
    static const std::vector<VpakInfo> none;
    auto it = Variants.find(actorsOnly ? "actors" : "full");
    return it == Variants.end() ? none : it->second;
}

Result<Manifest> loadManifest(const Store& store)
{
    std::span<const std::byte> text = TRY(store.readChecked(manifestFileName));
    Json root = TRY(parseJson(text));

    Manifest manifest;
    if (!TRY(expectObject(&root, "manifest")))
        return manifest;
    TRY(readInt64(findMember(root, "version"), "version", manifest.Version));
    const Json* variants = findMember(root, "variants");
    // A missing or null "variants" yields a manifest with its version alone, not an error.
    if (!TRY(expectObject(variants, "variants")))
        return manifest;
    for (auto it = variants->begin(); it != variants->end(); ++it) {
        std::string where = "variants." + it.key();
        // The variant is created before its value is looked at, so a null one exists with no
        // entries.
        std::vector<VpakInfo>& entries = manifest.Variants[it.key()];
        if (!TRY(expectArray(&it.value(), where)))
            continue;
        for (std::size_t i = 0; i < it.value().size(); ++i)
            entries.push_back(TRY(readEntry(it.value()[i], where + "[" + std::to_string(i) + "]")));
    }
    return manifest;
}
