#pragma once

#include "base/Error.h"
#include "patch/BackupSet.h"
#include "patch/UninstallRecord.h"

#include <string>
#include <string_view>

// The record on disk while the install runs: the earlier record with this
// install's entries replaced as they are reached. An entry's orig_ file is on
// stable storage before the record names it; the record written just before an
// archive changes has no "sha" member for it, and its "sha_new" comes only in a
// record written after the archive is flushed. Each write replaces the file in
// one step, so a stop leaves the old record or the new one.
class RecordAhead {
public:
    RecordAhead(std::string folder, uninstallData record)
        : folder_(std::move(folder))
        , record_(std::move(record))
    {
    }

    uninstallData& record() { return record_; }

    // Drops every member that names the archive; whether there was one.
    bool forget(std::string_view archive)
    {
        auto names = [&](const auto& member) { return sameArchiveName(member.first, archive); };
        return std::erase_if(record_.Runs, names) + std::erase_if(record_.Full, names) +
            std::erase_if(record_.Sha, names) > 0;
    }

    // Replaces "uninstall.json" in the folder by the record. Errors: the system's.
    Result<> write() const;

private:
    std::string folder_;
    uninstallData record_;
};

