// The install's pre-flight: every change must be able to start before the first
// one does. Internal to the install, on its thread.
#pragma once

#include "base/Error.h"
#include "patch/InstallSurvey.h"
#include "platform/File.h"

#include <vector>

// Every change must be able to start before the first one does: each archive
// opens for writing (a running game holds them against it), a whole-file archive's
// swap can make its temporary file, and the volume has room for the orig_ files,
// the swaps and the caller's last writes (extraBytes, the uninstaller copy), beside
// freedBytes that go before the first change (the old set that a replace removes).
// Nothing on disk changes, but for the temporary file made and removed again. Returns every entry's archive, open for writing, in entry order:
// held until the entry is patched, so what was checked stays true. Errors:
// writingRefused's for an archive, the free space's sentence (Install.h).
Result<std::vector<File>> checkChangesCanStart(const Store& store, const Survey& survey,
                                               const std::vector<VpakInfo>& entries, std::uint64_t extraBytes = 0,
                                               std::uint64_t freedBytes = 0);
