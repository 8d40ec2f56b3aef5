// The SHA-256 of each run's bytes, taken from wherever the bytes pass by: the
// verification pass meets the runs in the archive's order, the backup's own
// reading in list order. Two readings whose digests agree read the same bytes,
// so a backup that had to read an archive again can prove that it saved exactly
// what the pass verified.
//
// One thread at a time; it may move between threads with the work it follows
// (the hashing thread of the pass, then the install's thread).
#pragma once

#include "patch/Payload.h"
#include "patch/Sha256.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

class RunDigests {
public:
    using Digest = std::array<std::byte, 32>;

    // Runs with a negative length count as empty.
    explicit RunDigests(std::span<const run> runs);

    // The next bytes of run i, in the run's own order; bytes beyond its length
    // are a reading fault and spoil its digest.
    void add(std::size_t i, std::span<const std::byte> piece);

    // The next bytes of the content: every run's bytes in list order.
    void addContent(std::span<const std::byte> piece);

    // Every run's digest, in list order, once each run has had all its bytes;
    // nothing where one has not (or had too many).
    std::optional<std::vector<Digest>> finish();

private:
    std::vector<std::uint64_t> lengths_;
    std::vector<std::uint64_t> got_;
    std::vector<Digest> digests_;
    std::unordered_map<std::size_t, Sha256> open_; // runs begun and not yet whole
    std::size_t cursor_ = 0;                       // addContent's run
    bool spoiled_ = false;
};
