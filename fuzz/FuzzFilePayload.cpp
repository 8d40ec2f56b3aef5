// Fuzz target: the whole-file payload reader (one zlib stream).
#include "FuzzInput.h"
#include "patch/Payload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    OneFileStore files("patchdata/p", inputBytes(data, size));
    auto content = readFull(files.store(), "p");
    if (content) {
        // A stream that decodes is one that the compressor could have made: the
        // content compresses and decodes back to itself.
        auto again = inflateZlib(deflateZlib(*content));
        require(again && *again == *content);
    }
    return 0;
}
