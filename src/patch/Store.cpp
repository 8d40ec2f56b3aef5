#include "patch/Store.h"

#include "patch/StoreDigest.h"
#include "patch/Texts.h"

namespace {

const StoreFile* findFile(std::span<const StoreFile> files, std::string_view name)
{
    for (const StoreFile& file : files) {
        if (file.name == name)
            return &file;
    }
    return nullptr;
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
    std::string_view shown = name;
    if (shown.starts_with("patchdata/"))
        shown.remove_prefix(std::string_view("patchdata/").size());
    return fail(damagedStore(shown));
}

Result<std::span<const std::byte>> Store::readChecked(std::string_view name) const
{
    TRY(check(name));
    return read(name);
}

Result<> checkStoreFiles(const Store& store, std::span<const std::string> names)
{
    for (const std::string& name : names)
        TRY(store.check(name));
    return {};
}
