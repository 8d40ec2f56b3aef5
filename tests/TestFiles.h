// Files for tests: a fresh folder that is removed afterwards, the working folder
// moved for a while, and byte helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Bytes that look random and are the same for the same seed.
inline std::vector<std::byte> noise(std::size_t size, std::uint64_t seed)
{
    std::vector<std::byte> out(size);
    for (auto& b : out) {
        // Unsigned arithmetic wraps modulo 2^64, so the sequence is well defined and equal on
        // every platform.
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // Takes the top byte because the low bits of such a generator repeat quickly: the lowest
        // byte alone has a period of at most 256.
        b = static_cast<std::byte>(seed >> 56);
    }
    return out;
}

inline std::vector<std::byte> bytesOf(std::string_view text)
{
    auto begin = reinterpret_cast<const std::byte*>(text.data());
    return {begin, begin + text.size()};
}

inline std::string textOf(std::span<const std::byte> bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

inline std::filesystem::path fsPath(const std::string& utf8)
{
    // A path built from plain char would be read in the ANSI code page on Windows and garble
    // Cyrillic; char8_t is read as UTF-8.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8Path(const std::filesystem::path& path)
{
    std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

class TempDir {
public:
    // The folder's name holds blanks, Cyrillic letters, & and %, as players' do.
    explicit TempDir(std::string_view tag = "rus test папка & 100%")
    {
        std::random_device seed;
        std::string name = std::string(tag) + " " + std::to_string(seed());
        path_ = utf8Path(std::filesystem::temp_directory_path() / fsPath(name));
        std::filesystem::create_directories(fsPath(path_));
    }
    ~TempDir()
    {
        // With an error_code, remove_all reports a file still in use here instead of throwing,
        // which in a destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(fsPath(path_), ignored);
    }
    // A copy would remove the folder while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(std::string_view name) const
    {
        return utf8Path(fsPath(path_) / fsPath(std::string(name)));
    }

private:
    std::string path_;
};

// The process works in folder while this lives, then where it worked before.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& folder)
        : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(fsPath(folder));
    }
    ~WorkingFolder() { std::filesystem::current_path(previous_); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path previous_;
};
