// The payload store: a fixed set of named, read-only files. The executable carries
// one built in (embeddedStore); tests build small ones of their own. Names are
// "patchdata/" plus a file name, as the manifest names them.
//
// Any thread may read a store at any time; nothing ever writes to one.
#pragma once

#include "base/Error.h"

#include <cstddef>
#include <span>
#include <string_view>

struct StoreFile {
    std::string_view name;
    std::span<const std::byte> bytes;
};

class Store {
public:
    // The store refers to files and to the bytes they name; both must outlive it.
    explicit Store(std::span<const StoreFile> files)
        : files_(files)
    {
    }

    // The whole file as a read-only view of the stored bytes (nothing is copied),
    // or the error "нет файла %s во встроенных данных" when the store lacks the name.
    Result<std::span<const std::byte>> read(std::string_view name) const;

    std::span<const StoreFile> files() const { return files_; }

private:
    std::span<const StoreFile> files_;
};

// The store built into this executable from the patch-data folder; defined by the
// generated code that embeds the files.
const Store& embeddedStore();
