// Fuzz target: the reader of "uninstall.json", which anyone can place beside the
// program. A record that reads is written and read back: the written text must
// read as the same record and write as the same text again.
#include "FuzzInput.h"
#include "patch/UninstallRecord.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto record = parseUninstallRecord(inputBytes(data, size));
    if (!record)
        return 0;
    std::string text = writeUninstallRecord(*record);
    auto again = parseUninstallRecord(std::as_bytes(std::span(text)));
    require(again.has_value());
    require(writeUninstallRecord(*again) == text);
    return 0;
}
