// The uninstall record: "uninstall.json" of the backup set. The install writes it
// ahead of each archive it changes and once more at the end; the restore reads it back to find the game folder, the run lists and the whole-file
// backups.
//
// The text is fixed byte for byte (one blank of indentation per level, members
// in record order, map keys in ascending byte order, Go-style string escapes), so
// that a record written by any build of the installer reads the same way and a
// restore may be done by any of them.
// Thread-safe: no shared state.
#pragma once

#include "base/Error.h"
#include "patch/Payload.h"

#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <vector>

struct uninstallData {
    std::string GameDir;                          // "game_dir": folder the entry names are looked up in
    std::map<std::string, std::vector<run>> Runs; // "runs": entry name -> run list ({"o": Off, "l": Len})
    std::map<std::string, std::string> Full;      // "full": entry name -> orig_ file name
    std::map<std::string, std::string> Sha;       // "sha": entry name -> sha_new (written, never read)

    bool operator==(const uninstallData&) const = default;
};

// The exact text of uninstall.json (UTF-8, no trailing line break). Strings are
// escaped as Go's encoding/json does with HTML escaping on: \" \\ \n \r \t, other
// control characters and <, >, & as \u00xx, U+2028/U+2029 as \u2028/\u2029, and
// each byte that does not belong to valid UTF-8 as \ufffd; everything else raw.
std::string writeUninstallRecord(const uninstallData& record);

// Parses uninstall.json. Member names match exactly first, then ignoring letter
// case; other members are ignored; a missing member or null leaves the field
// empty; entry names (map keys) are taken exactly as written.
// Errors are the JSON reader's ("ошибка JSON: ...") and name the value at fault,
// e.g. runs["a.vpak"][0].l.
Result<uninstallData> parseUninstallRecord(std::span<const std::byte> text);
