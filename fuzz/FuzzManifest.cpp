// Fuzz target: the manifest reader.
#include "FuzzInput.h"
#include "patch/Manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    OneFileStore files("patchdata/manifest.json", inputBytes(data, size));
    auto manifest = loadManifest(files.store());
    if (manifest) {
        for (bool actors : {false, true}) {
            actorsOnly = actors;
            // Strictly shorter, since the name is only a part of the JSON text: its quotes and the
            // braces around it take bytes too.
            for (const VpakInfo& entry : manifest->vpaks())
                require(entry.Name.size() < size);
        }
    }
    return 0;
}
