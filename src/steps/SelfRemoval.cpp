#include "steps/SelfRemoval.h"

#include "platform/File.h"

#include <algorithm>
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

// Whether a and b hold the same bytes from their positions to their ends.
Result<bool> sameContent(File& a, File& b)
{
    std::vector<std::byte> left(std::size_t{1} << 20);
    std::vector<std::byte> right(left.size());
    for (;;) {
        std::size_t n = TRY(a.read(left));
        std::size_t filled = 0;
        while (filled < n) {
            std::size_t m = TRY(b.read(std::span(right).subspan(filled, n - filled)));
            if (m == 0)
                return false;
            filled += m;
        }
        if (!std::equal(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(n), right.begin()))
            return false;
        if (n == 0)
            return TRY(b.read(std::span(right).first(1))) == 0;
    }
}

} // namespace

bool isCopyOf(const std::string& source, const std::string& destination)
{
    auto in = File::openRead(source);
    auto copy = File::openRegular(destination);
    if (!in || !copy || in->size() <= 0 || in->size() != copy->size())
        return false;
    auto same = sameContent(*in, *copy);
    return same && *same;
}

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
