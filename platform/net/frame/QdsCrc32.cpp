#include "platform/net/frame/QdsCrc32.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QDS_CRC32_FOLD 1
#endif

namespace platform::net {
namespace {

uint32_t ZlibCrc32(uint32_t crc, const unsigned char* p, std::size_t size) {
    while (size > 0) {  // zlib takes at most a uInt at a time
        const std::size_t n = std::min<std::size_t>(size, UINT_MAX);
        crc = static_cast<uint32_t>(::crc32(crc, p, static_cast<uInt>(n)));
        p += n;
        size -= n;
    }
    return crc;
}

#ifdef QDS_CRC32_FOLD

#define QDS_FOLD_TARGET __attribute__((target("pclmul,sse4.1")))

QDS_FOLD_TARGET inline __m128i Load(const unsigned char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x times k (both halves), plus the next 16 bytes.
QDS_FOLD_TARGET inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

// Folding by carry-less multiplication (the bit-reflected method of Gopal et al., "Fast CRC
// computation for generic polynomials using PCLMULQDQ", Intel 2009), on the raw register (not
// inverted). `size` is a multiple of 16 and at least 64.
QDS_FOLD_TARGET uint32_t FoldCrc32(uint32_t reg, const unsigned char* p, std::size_t size) {
    // x^(4*128+32) and x^(4*128-32) mod P, then x^(128+32) and x^(128-32), x^64, and the
    // polynomial with its Barrett constant, all bit-reflected.
    alignas(16) static const uint64_t kFold4[2] = {0x0154442bd4, 0x01c6e41596};
    alignas(16) static const uint64_t kFold1[2] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) static const uint64_t kFold64[2] = {0x0163cd6124, 0};
    alignas(16) static const uint64_t kBarrett[2] = {0x01db710641, 0x01f7011641};
    __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x2 = Load(p + 16);
    __m128i x3 = Load(p + 32);
    __m128i x4 = Load(p + 48);
    p += 64;
    size -= 64;
    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold4));
    for (; size >= 64; p += 64, size -= 64) {
        x1 = Fold(x1, k, Load(p));
        x2 = Fold(x2, k, Load(p + 16));
        x3 = Fold(x3, k, Load(p + 32));
        x4 = Fold(x4, k, Load(p + 48));
    }
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold1));
    x1 = Fold(x1, k, x2);
    x1 = Fold(x1, k, x3);
    x1 = Fold(x1, k, x4);
    for (; size >= 16; p += 16, size -= 16) x1 = Fold(x1, k, Load(p));

    // 128 bits to 64, then Barrett reduction to 32.
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    __m128i x2r = _mm_clmulepi64_si128(x1, k, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2r);
    k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kFold64));
    x2r = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x00), x2r);
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(kBarrett));
    x2r = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x10);
    x2r = _mm_clmulepi64_si128(_mm_and_si128(x2r, low32), k, 0x00);
    x1 = _mm_xor_si128(x1, x2r);
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

bool CanFold() {
    static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return can;
}

#endif

}  // namespace

uint32_t QdsCrc32(uint32_t crc, const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
#ifdef QDS_CRC32_FOLD
    if (size >= 64 && CanFold()) {
        const std::size_t bulk = size & ~std::size_t{15};
        crc = ~FoldCrc32(~crc, p, bulk);
        p += bulk;
        size -= bulk;
    }
#endif
    return ZlibCrc32(crc, p, size);
}

}  // namespace platform::net
