// A payload store made in a test: named files whose bytes the fixture owns, each
// with its digest recorded as the build records it, so that damage() can flip a
// byte afterwards as a bad download would.
#pragma once

#include "patch/Store.h"
#include "patch/StoreDigest.h"
#include "patch/Zlib.h"

#include <cstdint>
#include <deque>
#include <string>
#include <type_traits>
#include <vector>

class TestStore {
public:
    TestStore& add(std::string name, std::vector<std::byte> bytes)
    {
        std::uint32_t digest = storeDigest(bytes);
        names_.push_back(std::move(name));
        contents_.push_back(std::move(bytes));
        files_.push_back({names_.back(), contents_.back(), digest});
        return *this;
    }
    // Which part of a store file a damage flips: its bytes, or in the table that
    // the build writes beside them, its name or its recorded digest.
    enum class Part { bytes, name, digest };

    // Flips one bit of the file's byte at `at` (from its end when negative) in
    // `part`; the other parts stay. False when the store has no such file or byte.
    bool damage(std::string_view name, std::ptrdiff_t at = 0, Part part = Part::bytes)
    {
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (names_[i] != name)
                continue;
            switch (part) {
            case Part::bytes:
                return flip(contents_[i], at);
            case Part::name:
                return flip(names_[i], at);
            case Part::digest:
                return flipDigest(files_[i], at);
            }
        }
        return false;
    }
    TestStore& add(std::string name, std::string_view text)
    {
        auto begin = reinterpret_cast<const std::byte*>(text.data());
        return add(std::move(name), std::vector<std::byte>(begin, begin + text.size()));
    }
    Store store() const { return Store(files_); }

private:
    // The views in files_ stay valid: a flip changes a byte in place.
    template <class Bytes>
    static bool flip(Bytes& bytes, std::ptrdiff_t at)
    {
        auto size = static_cast<std::ptrdiff_t>(bytes.size());
        std::ptrdiff_t k = at < 0 ? size + at : at;
        if (k < 0 || k >= size)
            return false;
        auto& byte = bytes[static_cast<std::size_t>(k)];
        byte = static_cast<std::remove_reference_t<decltype(byte)>>(static_cast<unsigned char>(byte) ^ 0x01);
        return true;
    }

    // Flips one bit of the recorded digest's byte at `at` (little-endian order).
    static bool flipDigest(StoreFile& file, std::ptrdiff_t at)
    {
        constexpr std::ptrdiff_t size = sizeof(std::uint32_t);
        std::ptrdiff_t k = at < 0 ? size + at : at;
        if (!file.digest || k < 0 || k >= size)
            return false;
        *file.digest ^= std::uint32_t{1} << (8 * k);
        return true;
    }

    std::deque<std::string> names_;
    std::deque<std::vector<std::byte>> contents_;
    std::vector<StoreFile> files_;
};

inline void appendLe(std::vector<std::byte>& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::byte>(value >> (8 * i)));
}

struct TestRun {
    std::int64_t off;
    std::uint32_t len;
};

// The decoded content of a runs payload: the records, then the replacement bytes.
inline std::vector<std::byte> runsContent(const std::vector<TestRun>& runs, std::string_view data)
{
    std::vector<std::byte> content;
    for (const TestRun& r : runs) {
        appendLe(content, static_cast<std::uint64_t>(r.off), 8);
        appendLe(content, r.len, 4);
    }
    for (char c : data)
        content.push_back(static_cast<std::byte>(c));
    return content;
}

// A stored runs payload: N and D as given, then the zlib stream of content.
inline std::vector<std::byte> runsPayload(std::uint32_t n, std::uint32_t d, const std::vector<std::byte>& content)
{
    std::vector<std::byte> stored;
    appendLe(stored, n, 4);
    appendLe(stored, d, 4);
    Bytes z = deflateZlib(content);
    stored.insert(stored.end(), z.begin(), z.end());
    return stored;
}

// A store whose manifest names no archive: a restore with it knows no original and
// writes what the backup set holds.
inline const Store& unknownArchives()
{
    static const TestStore files = [] {
        TestStore made;
        made.add("patchdata/manifest.json", std::string_view(R"({"version": 2, "variants": {}})"));
        return made;
    }();
    static const Store store = files.store();
    return store;
}
