#include "steps/SelfRemoval.h"

#include "platform/File.h"

#include <vector>

namespace {

// Copies what `in` holds from its position to its end into `out`.
Result<> copyContent(File& in, File& out)
{
    std::vector<std::byte> buffer(std::size_t{1} << 20);
    for (;;) {
        std::size_t n = TRY(in.read(buffer));
        if (n == 0)
            return {};
        TRY(out.write(std::span<const std::byte>(buffer).first(n)));
    }
}

} // namespace

Result<> copyFile(const std::string& source, const std::string& destination)
{
    File in = TRY(File::openRead(source));
    // Through a temporary file that is flushed and then renamed, so that neither a
    // failed copy nor a power cut leaves a part of a file under the destination's
    // name, and a destination that is the source itself is never cut short before
    // it is read. The temporary file goes when the copy fails.
    ReplacingFile out = TRY(ReplacingFile::create(destination, 0755));
    TRY(copyContent(in, out.file()));
    (void)in.close(); // Windows renames nothing over a file that is open
    return out.commit();
}
