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
    // Through a temporary file renamed at the end, so that a failed copy leaves no
    // part of a file under the destination's name, and a destination that is the
    // source itself is never cut short before it is read.
    const std::string partial = destination + ".tmp";
    File out = TRY(File::create(partial, 0755));
    auto copied = copyContent(in, out);
    (void)in.close(); // Windows renames nothing over a file that is open
    if (copied)
        copied = out.close();
    if (copied)
        copied = replaceFile(partial, destination);
    if (!copied) {
        (void)out.close();
        (void)removeFile(partial);
    }
    return copied;
}
