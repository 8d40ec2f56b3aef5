#include "patch/Sha256.h"
#include "patch/Sha256Rounds.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

constexpr std::uint32_t kInitialState[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

} // namespace

alignas(16) const std::uint32_t sha256RoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

namespace {

inline std::uint32_t loadBigEndian(const std::byte* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::little)
        v = std::byteswap(v);
    return v;
}

inline void storeBigEndian(std::byte* p, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = std::byte(v >> (8 * (bytes - 1 - i)));
}

inline std::uint32_t bigSigma0(std::uint32_t x) { return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22); }
inline std::uint32_t bigSigma1(std::uint32_t x) { return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25); }
inline std::uint32_t smallSigma0(std::uint32_t x) { return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3); }
inline std::uint32_t smallSigma1(std::uint32_t x) { return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10); }

// The schedule is kept as a ring of 16 words: round t >= 16 overwrites the word of
// round t - 16, which no later round needs. Since t is a literal in every expansion,
// the branch and all ring indices fold away.
#define SHA256_WORD(t)                                                                        \
    ((t) < 16 ? (w[(t)] = loadBigEndian(block + 4 * (t)))                                     \
              : (w[(t) & 15] += smallSigma1(w[((t) - 2) & 15]) + w[((t) - 7) & 15]           \
                                + smallSigma0(w[((t) - 15) & 15])))

// Instead of shifting the eight working variables every round, each round names
// them in rotated order; only d and h receive new values.
#define SHA256_ROUND(a, b, c, d, e, f, g, h, t)                                               \
    do {                                                                                      \
        std::uint32_t t1 = h + bigSigma1(e) + (g ^ (e & (f ^ g))) + sha256RoundConstants[(t)] + SHA256_WORD(t); \
        std::uint32_t t2 = bigSigma0(a) + ((a & b) | (c & (a | b)));                          \
        d += t1;                                                                              \
        h = t1 + t2;                                                                          \
    } while (0)

#define SHA256_EIGHT_ROUNDS(t)                          \
    SHA256_ROUND(a, b, c, d, e, f, g, h, (t) + 0);      \
    SHA256_ROUND(h, a, b, c, d, e, f, g, (t) + 1);      \
    SHA256_ROUND(g, h, a, b, c, d, e, f, (t) + 2);      \
    SHA256_ROUND(f, g, h, a, b, c, d, e, (t) + 3);      \
    SHA256_ROUND(e, f, g, h, a, b, c, d, (t) + 4);      \
    SHA256_ROUND(d, e, f, g, h, a, b, c, (t) + 5);      \
    SHA256_ROUND(c, d, e, f, g, h, a, b, (t) + 6);      \
    SHA256_ROUND(b, c, d, e, f, g, h, a, (t) + 7)

} // namespace

void sha256CompressPortable(std::uint32_t state[8], const std::byte* blocks, std::size_t blockCount)
{
    std::uint32_t w[16];
    for (; blockCount > 0; --blockCount, blocks += 64) {
        const std::byte* block = blocks;
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];

        SHA256_EIGHT_ROUNDS(0);
        SHA256_EIGHT_ROUNDS(8);
        SHA256_EIGHT_ROUNDS(16);
        SHA256_EIGHT_ROUNDS(24);
        SHA256_EIGHT_ROUNDS(32);
        SHA256_EIGHT_ROUNDS(40);
        SHA256_EIGHT_ROUNDS(48);
        SHA256_EIGHT_ROUNDS(56);

        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#undef SHA256_EIGHT_ROUNDS
#undef SHA256_ROUND
#undef SHA256_WORD

bool cpuHasShaNi()
{
#if defined(__x86_64__) || defined(__i386__)
    // Asked once: cpuid is slow (it traps under some hypervisors), and the answer
    // cannot change while the program runs.
    static const bool has = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
            return false;
        if (!(ecx & bit_SSSE3) || !(ecx & bit_SSE4_1))
            return false;
        // __get_cpuid_count checks that leaf 7 exists before asking for it.
        if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
            return false;
        return (ebx & bit_SHA) != 0;
    }();
    return has;
#else
    return false;
#endif
}

Sha256::Sha256()
    : Sha256(cpuHasShaNi() ? sha256CompressNi : sha256CompressPortable)
{
}

Sha256::Sha256(Sha256Compress compress)
    : compress_(compress)
{
    reset();
}

void Sha256::reset()
{
    std::memcpy(state_, kInitialState, sizeof state_);
    totalBytes_ = 0;
    buffered_ = 0;
}

void Sha256::update(std::span<const std::byte> data)
{
    // Also keeps memcpy away from the null pointer of an empty span.
    if (data.empty())
        return;
    totalBytes_ += data.size();

    if (buffered_ > 0) {
        std::size_t take = std::min(sizeof buffer_ - buffered_, data.size());
        std::memcpy(buffer_ + buffered_, data.data(), take);
        buffered_ += take;
        data = data.subspan(take);
        if (buffered_ < sizeof buffer_)
            return;
        compress_(state_, buffer_, 1);
        buffered_ = 0;
    }

    std::size_t blocks = data.size() / 64;
    if (blocks > 0) {
        compress_(state_, data.data(), blocks);
        data = data.subspan(blocks * 64);
    }

    if (!data.empty()) {
        std::memcpy(buffer_, data.data(), data.size());
        buffered_ = data.size();
    }
}

std::array<std::byte, 32> Sha256::finish()
{
    // Padding: one 1 bit, zeros up to 8 bytes short of a block boundary, then the
    // message length in bits as a big-endian 64-bit number. When fewer than 9 bytes
    // of the last block are free, the padding spills into one more block.
    std::uint64_t bits = totalBytes_ * 8;
    buffer_[buffered_++] = std::byte{0x80};
    if (buffered_ > 56) {
        std::memset(buffer_ + buffered_, 0, sizeof buffer_ - buffered_);
        compress_(state_, buffer_, 1);
        buffered_ = 0;
    }
    std::memset(buffer_ + buffered_, 0, 56 - buffered_);
    storeBigEndian(buffer_ + 56, bits, 8);
    compress_(state_, buffer_, 1);

    std::array<std::byte, 32> digest;
    for (int i = 0; i < 8; ++i)
        storeBigEndian(digest.data() + 4 * i, state_[i], 4);
    reset();
    return digest;
}

std::string sha256Hex(const std::array<std::byte, 32>& digest)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex(64, '0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        auto v = std::to_integer<unsigned>(digest[i]);
        hex[2 * i] = kDigits[v >> 4];
        hex[2 * i + 1] = kDigits[v & 15];
    }
    return hex;
}
