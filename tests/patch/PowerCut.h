// What a power cut can leave on disk of a run whose disk changes were recorded
// (platform/DiskRecord.h), under the storage's rules as a journalling file system
// keeps them, and as the program's durability contract (platform/File.h) assumes:
//   - a file's data (its creation over an old file, every write into it) is on
//     stable storage up to its last flush; a flush covers the file as it is,
//     whatever names it had meanwhile;
//   - a name (a file created, renamed or removed, a folder made or removed) is
//     on stable storage once its folder has been synced;
//   - anything else may be lost, or, for the last write, torn at a 4 KiB page;
//     a change into a folder whose own making was lost is lost with it.
// The states built after the first `at` changes (a cut right after them):
//   every change that is not on stable storage lost, or all of them kept; each
//   of them lost on its own; the last write torn at each 4 KiB page inside it;
//   every name kept while the data that is not on stable storage is lost, for all
//   files at once and for each file alone.
// Paths of the record are taken relative to one root folder, the one whose image
// the states are; a change outside it is not the test's and is left out.
#pragma once

#include "FolderImage.h"
#include "platform/DiskRecord.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// A folder's image with every name written with '/' (as FolderImage keeps them on
// POSIX), so that the record's paths and the image's names compare.
inline FolderImage slashedImageOf(const std::string& folder)
{
    FolderImage image;
    for (auto& [name, bytes] : imageOf(folder, TempFiles::kept)) {
        std::string slashed = name;
        std::ranges::replace(slashed, '\\', '/');
        image[slashed] = std::move(bytes);
    }
    return image;
}

struct CutState {
    std::size_t at = 0;   // the changes made before the cut
    std::string what;     // which of the model's states it is
    FolderImage image;
};

class PowerCuts {
public:
    PowerCuts(const std::string& root, FolderImage before, const std::vector<DiskChange>& record)
        : before_(std::move(before))
    {
        std::string prefix = root;
        std::ranges::replace(prefix, '\\', '/');
        for (const DiskChange& change : record) {
            Change c{change.kind, relative(prefix, change.path), relative(prefix, change.to), change.offset,
                     change.data};
            if (c.path && (change.kind != DiskChange::Kind::rename || c.to))
                changes_.push_back(std::move(c));
        }
        judgeDurability();
    }

    // The number of changes in the record: cuts lie after 0 ... changes().
    std::size_t changes() const { return changes_.size(); }

    std::string describe(std::size_t i) const
    {
        const Change& c = changes_[i];
        const char* kinds[] = {"create", "write", "flush", "rename", "remove", "mkdir", "rmdir", "sync folder"};
        std::string text = std::string(kinds[static_cast<int>(c.kind)]) + " " + *c.path;
        if (c.kind == DiskChange::Kind::rename)
            text += " -> " + *c.to;
        if (c.kind == DiskChange::Kind::write)
            text += " [" + std::to_string(c.offset) + ", +" + std::to_string(c.data.size()) + "]";
        return text;
    }

    // Every state that a cut after the first `at` changes can leave, each once.
    std::vector<CutState> statesAt(std::size_t at) const
    {
        std::vector<CutState> states;
        std::set<FolderImage> seen;
        auto add = [&](std::string what, const std::function<Keep(std::size_t)>& keep) {
            FolderImage image = replay(at, keep);
            if (seen.insert(image).second)
                states.push_back({at, std::move(what), std::move(image)});
        };
        auto durable = [&](std::size_t i) { return durableAt_[i] < at; };
        add("every change kept", [](std::size_t) { return Keep::whole; });
        add("every change not on stable storage lost",
            [&](std::size_t i) { return durable(i) ? Keep::whole : Keep::none; });
        std::optional<std::size_t> lastWrite;
        std::set<int> filesWithLostData;
        for (std::size_t i = 0; i < at; ++i) {
            if (durable(i) || !touchesFiles(changes_[i]))
                continue;
            add("lost: " + describe(i), [i](std::size_t j) { return j == i ? Keep::none : Keep::whole; });
            if (changes_[i].kind == DiskChange::Kind::write)
                lastWrite = i;
            if (isData(i))
                filesWithLostData.insert(file_[i]);
        }
        if (lastWrite && *lastWrite == lastChangeBefore(at)) {
            const Change& w = changes_[*lastWrite];
            auto end = w.offset + static_cast<std::int64_t>(w.data.size());
            for (std::int64_t page = (w.offset / pageBytes + 1) * pageBytes; page < end; page += pageBytes) {
                tornAt_ = static_cast<std::size_t>(page - w.offset);
                add("torn at byte " + std::to_string(page) + ": " + describe(*lastWrite),
                    [&](std::size_t j) { return j == *lastWrite ? Keep::torn : Keep::whole; });
            }
        }
        add("every name kept, data not on stable storage lost",
            [&](std::size_t i) { return durable(i) || !isData(i) ? Keep::whole : Keep::none; });
        for (int file : filesWithLostData) {
            add("names kept, data of one file lost", [&, file](std::size_t i) {
                return durable(i) || !isData(i) || file_[i] != file ? Keep::whole : Keep::none;
            });
        }
        return states;
    }

private:
    static constexpr std::int64_t pageBytes = 4096;
    enum class Keep { none, whole, torn };

    struct Change {
        DiskChange::Kind kind;
        std::optional<std::string> path;
        std::optional<std::string> to;
        std::int64_t offset;
        std::vector<std::byte> data;
    };

    static std::optional<std::string> relative(const std::string& root, std::string path)
    {
        std::ranges::replace(path, '\\', '/');
        if (path == root)
            return std::string();
        if (!path.starts_with(root + "/"))
            return std::nullopt;
        return path.substr(root.size() + 1);
    }

    static std::string folderOf(const std::string& name)
    {
        auto slash = name.rfind('/');
        return slash == std::string::npos ? std::string() : name.substr(0, slash);
    }

    // Whether the change does anything to the files (flushes and syncs only make
    // earlier changes durable).
    static bool touchesFiles(const Change& c)
    {
        return c.kind != DiskChange::Kind::flush && c.kind != DiskChange::Kind::syncFolder;
    }

    bool isData(std::size_t i) const { return data_[i]; }

    std::size_t lastChangeBefore(std::size_t at) const
    {
        for (std::size_t i = at; i-- > 0;) {
            if (touchesFiles(changes_[i]))
                return i;
        }
        return changes_.size();
    }

    // Which file each change touches, whether it is a change of data or of a
    // name, and after which change it is on stable storage.
    void judgeDurability()
    {
        const std::size_t n = changes_.size();
        file_.assign(n, -1);
        data_.assign(n, false);
        durableAt_.assign(n, n);
        std::map<std::string, int> files; // name -> file, as the record goes
        int next = 0;
        for (const auto& [name, bytes] : before_) {
            if (!name.ends_with("/"))
                files[name] = next++;
        }
        std::vector<std::string> folders(n); // the folder whose sync makes a name change durable
        for (std::size_t i = 0; i < n; ++i) {
            const Change& c = changes_[i];
            const std::string& path = *c.path;
            switch (c.kind) {
            case DiskChange::Kind::create:
                if (auto known = files.find(path); known != files.end()) {
                    file_[i] = known->second;
                    data_[i] = true; // the old file cut to nothing
                } else {
                    file_[i] = files[path] = next++;
                    folders[i] = folderOf(path);
                }
                break;
            case DiskChange::Kind::write:
            case DiskChange::Kind::flush:
                file_[i] = files.contains(path) ? files[path] : (files[path] = next++);
                data_[i] = c.kind == DiskChange::Kind::write;
                break;
            case DiskChange::Kind::rename:
                if (auto known = files.find(path); known != files.end()) {
                    file_[i] = known->second;
                    files.erase(known);
                    files[*c.to] = file_[i];
                }
                folders[i] = folderOf(*c.to);
                break;
            case DiskChange::Kind::remove:
                files.erase(path);
                folders[i] = folderOf(path);
                break;
            case DiskChange::Kind::makeFolder:
            case DiskChange::Kind::dropFolder:
                folders[i] = folderOf(path);
                break;
            case DiskChange::Kind::syncFolder:
                break;
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (!touchesFiles(changes_[i]))
                continue;
            for (std::size_t j = i + 1; j < n && durableAt_[i] == n; ++j) {
                const Change& later = changes_[j];
                bool covers = data_[i] ? later.kind == DiskChange::Kind::flush && file_[j] == file_[i]
                                       : later.kind == DiskChange::Kind::syncFolder && *later.path == folders[i];
                if (covers)
                    durableAt_[i] = j;
            }
        }
    }

    static bool hasFolder(const FolderImage& image, const std::string& folder)
    {
        return folder.empty() || image.contains(folder + "/");
    }

    // The image before the record with the first `at` changes applied as keep says.
    FolderImage replay(std::size_t at, const std::function<Keep(std::size_t)>& keep) const
    {
        FolderImage image = before_;
        for (std::size_t i = 0; i < at; ++i) {
            Keep how = keep(i);
            if (how == Keep::none)
                continue;
            const Change& c = changes_[i];
            const std::string& path = *c.path;
            switch (c.kind) {
            case DiskChange::Kind::create:
                if (hasFolder(image, folderOf(path)) && !image.contains(path + "/"))
                    image[path].clear();
                break;
            case DiskChange::Kind::write: {
                auto file = image.find(path);
                if (file == image.end())
                    break;
                std::size_t length = how == Keep::torn ? std::min(tornAt_, c.data.size()) : c.data.size();
                auto offset = static_cast<std::size_t>(c.offset);
                if (file->second.size() < offset + length)
                    file->second.resize(offset + length);
                std::copy_n(c.data.begin(), length, file->second.begin() + static_cast<std::ptrdiff_t>(offset));
                break;
            }
            case DiskChange::Kind::rename: {
                auto file = image.find(path);
                if (file == image.end() || !hasFolder(image, folderOf(*c.to)))
                    break;
                std::vector<std::byte> bytes = std::move(file->second);
                image.erase(file);
                image[*c.to] = std::move(bytes);
                break;
            }
            case DiskChange::Kind::remove:
                image.erase(path);
                break;
            case DiskChange::Kind::makeFolder:
                if (hasFolder(image, folderOf(path)))
                    image[path + "/"];
                break;
            case DiskChange::Kind::dropFolder: {
                auto inside = image.lower_bound(path + "/");
                if (inside != image.end() && inside->first == path + "/" &&
                    (std::next(inside) == image.end() || !std::next(inside)->first.starts_with(path + "/")))
                    image.erase(inside);
                break;
            }
            case DiskChange::Kind::flush:
            case DiskChange::Kind::syncFolder:
                break;
            }
        }
        return image;
    }

    FolderImage before_;
    std::vector<Change> changes_;
    std::vector<int> file_;
    std::vector<bool> data_;
    std::vector<std::size_t> durableAt_; // the change that puts it on stable storage; changes() when none
    mutable std::size_t tornAt_ = 0;     // the bytes a torn write keeps
};
