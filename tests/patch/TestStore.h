// A payload store made in a test: named files whose bytes the fixture owns.
#pragma once

#include "patch/Store.h"
#include "patch/Zlib.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class TestStore {
public:
    TestStore& add(std::string name, std::vector<std::byte> bytes)
    {
        names_.push_back(std::move(name));
        contents_.push_back(std::move(bytes));
        files_.push_back({names_.back(), contents_.back()});
        return *this;
    }
    TestStore& add(std::string name, std::string_view text)
    {
        auto begin = reinterpret_cast<const std::byte*>(text.data());
        return add(std::move(name), std::vector<std::byte>(begin, begin + text.size()));
    }
    Store store() const { return Store(files_); }

private:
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
