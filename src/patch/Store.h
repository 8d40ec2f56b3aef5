// The payload store: a fixed set of named, read-only files. The executable carries
// one built in (embeddedStore); tests build small ones of their own. Names are
// "patchdata/" plus a file name, as the manifest names them.
//
// The store vouches for itself: the build records the check value of every file
// it embeds beside the file (StoreDigest.h), so a damaged download or a bad
// sector under the executable is found before the install or the restore changes
// anything, and the player is told to download the installer again instead of
// getting a decoder's or a JSON reader's words.
//
// Any thread may read a store at any time; nothing ever writes to one.
#pragma once

#include "base/Error.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct StoreFile {
    std::string_view name;
    std::span<const std::byte> bytes;
    // The check value of bytes (storeDigest) as the build recorded it; none for a
    // store that a program makes in its own memory (tests, benchmarks), which
    // has nothing to vouch for.
    std::optional<std::uint32_t> digest = {};
};

// The manifest's name in every store.
inline constexpr std::string_view manifestFileName = "patchdata/manifest.json";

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

    // Computes the file's check value and compares it with the recorded one: the
    // check of one file, for every reader that must know a payload is whole
    // before it acts on it. A file without a recorded value passes, and so does
    // a name the store lacks (read reports that, in the words of whoever reads
    // it). Error: damagedStoreText (Texts.h). Memory speed: about 20 ms for the
    // 240 MB of a variant's payloads on one core, their pages read once.
    Result<> check(std::string_view name) const;

    // read, once check has passed.
    Result<std::span<const std::byte>> readChecked(std::string_view name) const;

    std::span<const StoreFile> files() const { return files_; }

private:
    std::span<const StoreFile> files_;
};

// check over every name in turn; the first error in list order.
Result<> checkStoreFiles(const Store& store, std::span<const std::string> names);

// Whether the store holds every one of names (store names, "patchdata/..."),
// each with a recorded digest where the store's manifest has one. The names come
// from a manifest that passed its check, so a name the store lacks is the store's
// damage (a bit flipped in its table of names), never a missing payload to be
// reported when an install is half done. Looks at names only, whatever digest
// the store records. Error: damagedStoreText naming the first such file.
Result<> checkStoreHolds(const Store& store, std::span<const std::string> names);

// The store built into this executable from the patch-data folder; defined by the
// generated code that embeds the files.
const Store& embeddedStore();
