#include "patch/Store.h"

#include "patch/Texts.h"

Result<std::span<const std::byte>> Store::read(std::string_view name) const
{
    for (const StoreFile& file : files_) {
        if (file.name == name)
            return file.bytes;
    }
    return fail(storeMissing(name));
}
