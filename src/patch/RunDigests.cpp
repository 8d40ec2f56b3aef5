/*
 * Hashes each run separately as its bytes arrive in pieces; addContent cuts a continuous stream at
 * run boundaries and feeds add. One surplus byte spoils the whole result, not just that run's
 * digest.
 */
#include "patch/RunDigests.h"

#include <algorithm>

RunDigests::RunDigests(std::span<const run> runs)
    : lengths_(runs.size())
    , got_(runs.size())
    , digests_(runs.size())
{
    for (std::size_t i = 0; i < runs.size(); ++i)
        lengths_[i] = static_cast<std::uint64_t>(std::max<std::int64_t>(runs[i].Len, 0));
}

void RunDigests::add(std::size_t i, std::span<const std::byte> piece)
{
    // got_ never passes lengths_, so the subtraction cannot wrap.
    if (i >= lengths_.size() || piece.size() > lengths_[i] - got_[i]) {
        spoiled_ = true;
        return;
    }
    // An empty piece for a finished run would otherwise open a new hash and overwrite its digest.
    if (piece.empty())
        return;
    Sha256& sha = open_[i];
    sha.update(piece);
    got_[i] += piece.size();
    if (got_[i] == lengths_[i]) {
        digests_[i] = sha.finish();
        open_.erase(i);
    }
}

void RunDigests::addContent(std::span<const std::byte> piece)
{
    while (!piece.empty()) {
        // With lengths 4, 0, 3 and a piece of 6, run 0 takes 4 bytes, run 1 is skipped and run 2
        // takes 2.
        while (cursor_ < lengths_.size() && got_[cursor_] == lengths_[cursor_])
            ++cursor_;
        if (cursor_ == lengths_.size()) {
            spoiled_ = true;
            return;
        }
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), lengths_[cursor_] - got_[cursor_]));
        add(cursor_, piece.first(n));
        piece = piece.subspan(n);
    }
}

std::optional<std::vector<RunDigests::Digest>> RunDigests::finish()
{
    if (spoiled_)
        return std::nullopt;
    Sha256 empty;
    const Digest none = empty.finish();
    for (std::size_t i = 0; i < lengths_.size(); ++i) {
        if (got_[i] != lengths_[i])
            return std::nullopt;
        if (lengths_[i] == 0)
            digests_[i] = none;
    }
    // Moves the digests out, so finish serves one call.
    return std::move(digests_);
}
