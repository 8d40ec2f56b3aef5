// Fuzz target: the runs payload reader (header, zlib stream, run records).
#include "FuzzInput.h"
#include "patch/Payload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    OneFileStore files("patchdata/p", inputBytes(data, size));
    auto payload = readPatch(files.store(), "p");
    if (!payload)
        return 0;
    // What the reader promises: N records, then exactly D replacement bytes.
    require(size >= 8);
    require(payload->runs.size() == le32(reinterpret_cast<const std::byte*>(data)));
    require(payload->replacement().size() == le32(reinterpret_cast<const std::byte*>(data) + 4));
    for (const run& r : payload->runs)
        require(r.Len >= 0 && r.Len <= 0xFFFFFFFF);
    return 0;
}
