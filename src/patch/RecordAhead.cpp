/*
 * Serialises the current record and replaces the one on disk.
 */
#include "patch/RecordAhead.h"

#include "patch/JsonWrite.h"
#include "platform/File.h"
#include "platform/Path.h"

#include <span>

Result<> RecordAhead::write() const
{
    // Kept in a local because the span below only views its bytes.
    std::string text = writeUninstallRecord(record_);
    return replaceWholeFile(joinPath(folder_, uninstallRecordName), std::as_bytes(std::span(text)));
}
