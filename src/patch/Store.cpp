/*
 * Looks up stored files by exact, case-sensitive name.
 */
#include "patch/Store.h"

#include "base/Text.h"

Result<std::span<const std::byte>> Store::read(std::string_view name) const
{
    // A linear scan, so the first of duplicate names wins.
    for (const StoreFile& file : files_) {
        if (file.name == name)
            return file.bytes;
    }
    return fail(fill("нет файла %s во встроенных данных", {name}));
}
