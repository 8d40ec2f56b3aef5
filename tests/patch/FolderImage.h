// A folder's files held in memory: compared before and after an operation to show
// that it changed nothing, or written back to try the next thing from the same
// state.
#pragma once

#include "TestFiles.h"
#include "platform/File.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// Relative name → content; a folder is an empty entry whose name ends in "/".
using FolderImage = std::map<std::string, std::vector<std::byte>>;

// Whether the image holds the ".tmp" files that a stopped write leaves behind. A
// comparison of what the player's files hold passes them over; an image that must
// show every stray file, or bring the folder back exactly, keeps them.
enum class TempFiles { skipped, kept };

inline FolderImage imageOf(const std::string& folder, TempFiles temps = TempFiles::skipped)
{
    FolderImage image;
    const std::filesystem::path root = fsPath(folder);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string name = utf8Path(std::filesystem::relative(entry.path(), root));
        if (temps == TempFiles::skipped && name.ends_with(".tmp"))
            continue;
        if (entry.is_directory()) {
            image[name + "/"];
            continue;
        }
        auto bytes = readWholeFile(utf8Path(entry.path()));
        image[name] = bytes ? *bytes : bytesOf("<unreadable>");
    }
    return image;
}

// Makes folder hold exactly what the image holds, and nothing else.
inline void putBack(const std::string& folder, const FolderImage& image)
{
    const std::filesystem::path root = fsPath(folder);
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    for (const auto& [name, bytes] : image) {
        std::filesystem::path path = root / fsPath(name);
        if (name.ends_with("/"))
            std::filesystem::create_directories(path);
        else
            (void)writeWholeFile(utf8Path(path), bytes);
    }
}
