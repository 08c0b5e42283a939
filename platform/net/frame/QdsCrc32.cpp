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

// Below this many bytes the 16-byte folding does as well as the 64-byte one.
constexpr std::size_t kWideFoldFrom = 512;

QDS_FOLD_TARGET inline __m128i Load(const unsigned char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x times k (both halves), plus the next 16 bytes.
QDS_FOLD_TARGET inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

// The four 16-byte lanes, folded into one, then the remaining 16-byte blocks, then reduced to 32
// bits.
QDS_FOLD_TARGET uint32_t FinishFold(__m128i x1, __m128i x2, __m128i x3, __m128i x4,
                                    const unsigned char* p, std::size_t size) {
    // x^(128+32) and x^(128-32) mod P, x^64, and the polynomial with its Barrett constant, all
    // bit-reflected.
    alignas(16) static const uint64_t kFold1[2] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) static const uint64_t kFold64[2] = {0x0163cd6124, 0};
    alignas(16) static const uint64_t kBarrett[2] = {0x01db710641, 0x01f7011641};
    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold1));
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

// Folding by carry-less multiplication (the bit-reflected method of Gopal et al., "Fast CRC
// computation for generic polynomials using PCLMULQDQ", Intel 2009), on the raw register (not
// inverted). `size` is a multiple of 16 and at least 64.
QDS_FOLD_TARGET uint32_t FoldCrc32(uint32_t reg, const unsigned char* p, std::size_t size) {
    // x^(4*128+32) and x^(4*128-32) mod P, bit-reflected: a fold over 64 bytes.
    alignas(16) static const uint64_t kFold4[2] = {0x0154442bd4, 0x01c6e41596};
    __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x2 = Load(p + 16);
    __m128i x3 = Load(p + 32);
    __m128i x4 = Load(p + 48);
    p += 64;
    size -= 64;
    const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold4));
    for (; size >= 64; p += 64, size -= 64) {
        x1 = Fold(x1, k, Load(p));
        x2 = Fold(x2, k, Load(p + 16));
        x3 = Fold(x3, k, Load(p + 32));
        x4 = Fold(x4, k, Load(p + 48));
    }
    return FinishFold(x1, x2, x3, x4, p, size);
}

#define QDS_WIDE_FOLD_TARGET __attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1")))

QDS_WIDE_FOLD_TARGET inline __m512i WideLoad(const unsigned char* at) {
    return _mm512_loadu_si512(at);
}

// The four lanes of x times k, plus the next 64 bytes.
QDS_WIDE_FOLD_TARGET inline __m512i WideFold(__m512i x, __m512i k, __m512i next) {
    const __m512i low = _mm512_clmulepi64_epi128(x, k, 0x00);
    const __m512i high = _mm512_clmulepi64_epi128(x, k, 0x11);
    return _mm512_ternarylogic_epi64(high, low, next, 0x96);  // high ^ low ^ next
}

// The same folding, four 16-byte lanes to a 64-byte register and four registers at a time: 256
// bytes per step, then 64, then FinishFold. `size` is a multiple of 16 and at least 256.
QDS_WIDE_FOLD_TARGET uint32_t WideFoldCrc32(uint32_t reg, const unsigned char* p,
                                            std::size_t size) {
    // Folds over 256 bytes (x^(2048+32), x^(2048-32)) and over 64 (x^(512+32), x^(512-32)), mod
    // P and bit-reflected, in every lane.
    constexpr long long k256Low = 0x011542778a, k256High = 0x01322d1430;
    constexpr long long k64Low = 0x0154442bd4, k64High = 0x01c6e41596;
    const __m512i k256 = _mm512_set_epi64(k256High, k256Low, k256High, k256Low, k256High, k256Low,
                                          k256High, k256Low);
    const __m512i k64 =
        _mm512_set_epi64(k64High, k64Low, k64High, k64Low, k64High, k64Low, k64High, k64Low);
    const __m512i start = _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, reg);
    __m512i z0 = _mm512_xor_si512(WideLoad(p), start);
    __m512i z1 = WideLoad(p + 64);
    __m512i z2 = WideLoad(p + 128);
    __m512i z3 = WideLoad(p + 192);
    p += 256;
    size -= 256;
    for (; size >= 256; p += 256, size -= 256) {
        z0 = WideFold(z0, k256, WideLoad(p));
        z1 = WideFold(z1, k256, WideLoad(p + 64));
        z2 = WideFold(z2, k256, WideLoad(p + 128));
        z3 = WideFold(z3, k256, WideLoad(p + 192));
    }
    z0 = WideFold(z0, k64, z1);
    z0 = WideFold(z0, k64, z2);
    z0 = WideFold(z0, k64, z3);
    for (; size >= 64; p += 64, size -= 64) z0 = WideFold(z0, k64, WideLoad(p));
    alignas(64) __m128i lanes[4];
    _mm512_store_si512(lanes, z0);
    return FinishFold(lanes[0], lanes[1], lanes[2], lanes[3], p, size);
}

bool CanFoldWide() {
    static const bool can = __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("vpclmulqdq") &&
                            __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return can;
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
        crc = ~(bulk >= kWideFoldFrom && CanFoldWide() ? WideFoldCrc32(~crc, p, bulk)
                                                       : FoldCrc32(~crc, p, bulk));
        p += bulk;
        size -= bulk;
    }
#endif
    return ZlibCrc32(crc, p, size);
}

}  // namespace platform::net
