// The SHA-NI block compressor. Only the functions here are compiled for the SHA and
// SSE4.1 instruction sets (the target attribute, not a flag for the whole file or
// library), so the rest of the program still runs on any x86-64; Sha256 calls in
// here only after cpuHasShaNi() says yes.
#include "patch/Sha256.h"
#include "patch/Sha256Rounds.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>
#include <utility>

#define SHA_NI_TARGET __attribute__((target("sha,sse4.1")))
#define SHA_NI_INLINE __attribute__((target("sha,sse4.1"), always_inline)) inline

namespace {


// Rounds 4q .. 4q+3 of one block. sha256rnds2 does two rounds, taking its two
// message-plus-constant words from the low half of its third operand, hence the
// shuffle that moves the high half down for the second pair.
//
// msg[q % 4] holds the schedule words of this quad. The words of later quads are
// built in the same four registers as soon as their inputs exist:
//   W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16].
// sha256msg1 adds the s0 term to the quad three ahead (its register still holds
// W[t-16]), and one quad ahead the W[t-7] words (straddling two quads, hence
// alignr) and finally sha256msg2's s1 term complete it.
template <int q>
SHA_NI_INLINE void quad(const std::byte* block, __m128i& abef, __m128i& cdgh, __m128i (&msg)[4],
                        __m128i byteSwap)
{
    __m128i& cur = msg[q % 4];
    __m128i& next = msg[(q + 1) % 4];
    __m128i& prev = msg[(q + 3) % 4];

    if constexpr (q < 4)
        cur = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * q)), byteSwap);

    __m128i wk = _mm_add_epi32(cur, _mm_load_si128(reinterpret_cast<const __m128i*>(sha256RoundConstants + 4 * q)));
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
    if constexpr (q >= 3 && q < 15) {
        next = _mm_add_epi32(next, _mm_alignr_epi8(cur, prev, 4));
        next = _mm_sha256msg2_epu32(next, cur);
    }
    wk = _mm_shuffle_epi32(wk, 0x0e);
    abef = _mm_sha256rnds2_epu32(abef, cdgh, wk);
    if constexpr (q >= 1 && q < 13)
        prev = _mm_sha256msg1_epu32(prev, cur);
}

template <int... q>
SHA_NI_INLINE void block(const std::byte* data, __m128i& abef, __m128i& cdgh, __m128i byteSwap,
                         std::integer_sequence<int, q...>)
{
    __m128i msg[4];
    (quad<q>(data, abef, cdgh, msg, byteSwap), ...);
}

} // namespace

SHA_NI_TARGET void sha256CompressNi(std::uint32_t state[8], const std::byte* blocks, std::size_t blockCount)
{
    // The message words are big-endian; this shuffle reverses the bytes of each
    // 32-bit lane.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);

    // sha256rnds2 wants the working variables as {A,B,E,F} and {C,D,G,H} (highest
    // lane first) rather than in state order {D,C,B,A} {H,G,F,E}.
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    __m128i cdab = _mm_shuffle_epi32(dcba, 0xb1);
    __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1b);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xf0);

    for (; blockCount > 0; --blockCount, blocks += 64) {
        __m128i abefBefore = abef;
        __m128i cdghBefore = cdgh;
        block(blocks, abef, cdgh, byteSwap, std::make_integer_sequence<int, 16>{});
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }

    // Back to state order.
    __m128i feba = _mm_shuffle_epi32(abef, 0x1b);
    __m128i dchg = _mm_shuffle_epi32(cdgh, 0xb1);
    dcba = _mm_blend_epi16(feba, dchg, 0xf0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}

#else

// Without x86 there are no SHA extensions: cpuHasShaNi() is false and this is never
// chosen, but it must still link and, if called anyway, still hash correctly.
void sha256CompressNi(std::uint32_t state[8], const std::byte* blocks, std::size_t blockCount)
{
    sha256CompressPortable(state, blocks, blockCount);
}

#endif
