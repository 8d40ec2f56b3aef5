/*
 * Looks names up in the store's list and turns an absent name or a mismatched digest into an
 * error. Single lookups scan the list, while checkStoreHolds, which takes many names, builds a
 * hash map first. Both settle on the first of two entries with the same name.
 */
#include "patch/Store.h"

#include "patch/StoreDigest.h"
#include "patch/Texts.h"

#include <unordered_map>

namespace {

const StoreFile* findFile(std::span<const StoreFile> files, std::string_view name)
{
    for (const StoreFile& file : files) {
        if (file.name == name)
            return &file;
    }
    return nullptr;
}

// The name of a store file as the player is shown it: inside "patchdata/".
std::string_view shownName(std::string_view name)
{
    // "patchdata/manifest.json" becomes "manifest.json"; a name without the prefix comes back
    // whole.
    if (name.starts_with("patchdata/"))
        name.remove_prefix(std::string_view("patchdata/").size());
    return name;
}

} // namespace

Result<std::span<const std::byte>> Store::read(std::string_view name) const
{
    if (const StoreFile* file = findFile(files_, name))
        return file->bytes;
    return fail(storeMissing(name));
}

Result<> Store::check(std::string_view name) const
{
    const StoreFile* file = findFile(files_, name);
    if (!file || !file->digest)
        return {};
    if (storeDigest(file->bytes) == *file->digest)
        return {};
    return fail(damagedStore(shownName(name)));
}

Result<std::span<const std::byte>> Store::readChecked(std::string_view name) const
{
    // An absent name passes here, so it is read that reports it, as storeMissing rather than as
    // damage.
    TRY(check(name));
    return read(name);
}

Result<> checkStoreFiles(const Store& store, std::span<const std::string> names)
{
    for (const std::string& name : names)
        TRY(store.check(name));
    return {};
}

Result<> checkStoreHolds(const Store& store, std::span<const std::string> names)
{
    std::unordered_map<std::string_view, const StoreFile*> byName;
    // try_emplace keeps the earlier entry of a duplicate name, matching findFile.
    for (const StoreFile& file : store.files())
        byName.try_emplace(file.name, &file);
    auto manifest = byName.find(manifestFileName);
    const bool vouches = manifest != byName.end() && manifest->second->digest.has_value();
    for (const std::string& name : names) {
        auto file = byName.find(name);
        // check would pass a file without a digest unhashed, so a vouching store must not hold one
        // under these names.
        if (file == byName.end() || (vouches && !file->second->digest))
            return fail(damagedStore(shownName(name)));
    }
    return {};
}
