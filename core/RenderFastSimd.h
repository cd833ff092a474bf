// Thin SIMD wrappers for the fast display passes: N doubles per vector, N
// bytes in and out, and 16-bit integer lanes for the exact binomial sums.
//
// Every wrapper does per lane exactly what the scalar code does per value:
// one IEEE double operation per operator, no fused multiply-add, integers
// converted to double exactly. The kernels are written once against this
// interface (RenderFastKernels.inc) and compiled once per instruction set.
//
// Only to be included by RenderFastIsa.cpp, after every standard header it
// needs: the x86 sections below are compiled for their own instruction set.
#pragma once
#include <cstdint>
#include <cstring>

// The wrappers are always inlined into kernels of the same instruction set,
// so the vector calling convention never matters.
#pragma GCC diagnostic ignored "-Wpsabi"
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 warns about the deliberately undefined vectors inside its own AVX-512
// intrinsics.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Inlining is forced even in unoptimised builds, so a wrapper takes on the instruction set of the
// kernel that calls it. GCC rejects the call if the caller's target lacks a feature the wrapper
// was compiled for, so AVX wrappers may only be called from the matching target sections.
#define PELMORA_SIMD_INLINE inline __attribute__((always_inline))

namespace renderfast {

// The to-byte rule on one double: below 0 and NaN give 0, above 255 gives
// 255, anything else is truncated toward zero.
PELMORA_SIMD_INLINE int ToByteInt(double x)
{
    // Written as a negated comparison because every comparison with NaN is false: NaN takes this
    // return, where a plain x < 0.0 would let it through to the cast below.
    if (!(x >= 0.0)) return 0;
    // Has to come before the cast, since converting a double outside the range of int is
    // undefined. With both tests, -3.7 gives 0, 254.9 gives 254 and 255.3 gives 255.
    if (x > 255.0) return 255;
    return static_cast<int>(x);
}

// One lane: the portable fallback, also used for the ends of rows.
struct SimdScalar {
    static constexpr bool kWideTaps = false;
    // N counts the double lanes and N16 the 16-bit lanes of one vector, so loops over D and loops
    // over W advance by different steps. LoadU8 takes N bytes, LoadW takes N16.
    static constexpr int N = 1;
    using D = double;
    using I = int;
    static constexpr int N16 = 1;
    using W = unsigned;

    static PELMORA_SIMD_INLINE D Zero() { return 0.0; }
    static PELMORA_SIMD_INLINE D Set1(double x) { return x; }
    static PELMORA_SIMD_INLINE D Load(const double* p) { return *p; }
    static PELMORA_SIMD_INLINE void Store(double* p, D x) { *p = x; }
    static PELMORA_SIMD_INLINE D LoadU8(const unsigned char* p) { return static_cast<double>(p[0]); }
    static PELMORA_SIMD_INLINE I LoadI8(const unsigned char* p) { return p[0]; }
    static PELMORA_SIMD_INLINE I LoadI32(const std::int32_t* p) { return p[0]; }
    static PELMORA_SIMD_INLINE I ToInt(D x) { return ToByteInt(x); }
    // Exact for every int, because a double holds 53 significant bits.
    static PELMORA_SIMD_INLINE D FromInt(I x) { return static_cast<double>(x); }
    // Expects a value already limited to 0 to 255, as ToInt returns. Outside that range the
    // instruction sets differ: this cast keeps the low eight bits, while the SSE2 and AVX2
    // versions saturate.
    static PELMORA_SIMD_INLINE void StoreU8(unsigned char* p, I x) { p[0] = static_cast<unsigned char>(x); }
    // N pixels of blue, green, red bytes <-> one vector per component.
    static PELMORA_SIMD_INLINE void LoadBGR(const unsigned char* p, D& r, D& g, D& b)
    {
        // Memory order is blue, green, red, but the parameters run r, g, b. Swapping arguments at
        // a call compiles without complaint and exchanges red and blue.
        b = p[0];
        g = p[1];
        r = p[2];
    }
    static PELMORA_SIMD_INLINE void StoreBGR(unsigned char* p, I r, I g, I b)
    {
        p[0] = static_cast<unsigned char>(b);
        p[1] = static_cast<unsigned char>(g);
        p[2] = static_cast<unsigned char>(r);
    }
    static PELMORA_SIMD_INLINE W LoadW(const unsigned char* p) { return p[0]; }
    // The sets agree only for lanes of 0 to 255, so sums must be scaled down before they are
    // stored. For 300 this cast gives 44, whereas the saturating pack of SSE2 and AVX2 gives 255.
    static PELMORA_SIMD_INLINE void StoreW(unsigned char* p, W x) { p[0] = static_cast<unsigned char>(x); }
    // Byte k of N consecutive 32-bit records, one per lane.
    static PELMORA_SIMD_INLINE I TapInt(const std::uint32_t* q, int k) { return static_cast<int>((q[0] >> (8 * k)) & 0xFF); }
    // Four pixels from p (12 bytes read exactly) as one record per
    // component: pixel t in byte t.
    static PELMORA_SIMD_INLINE void Records4(const unsigned char* p, std::uint32_t& b, std::uint32_t& g, std::uint32_t& r)
    {
        // The three components of a pixel are adjacent, so the same component of the next pixel is
        // 3 bytes on: 0, 3, 6, 9 are the blues of pixels 0 to 3.
        b = Pack4(p[0], p[3], p[6], p[9]);
        g = Pack4(p[1], p[4], p[7], p[10]);
        r = Pack4(p[2], p[5], p[8], p[11]);
    }
    static PELMORA_SIMD_INLINE std::uint32_t Pack4(unsigned a, unsigned b, unsigned c, unsigned d)
    {
        // The parameters are unsigned so that a byte of 128 or more can be shifted into the top
        // eight bits without overflowing a signed int. Bytes 1, 2, 3, 4 become 0x04030201, from
        // which TapInt with k = 2 gets 3 back.
        return a | (b << 8) | (c << 16) | (d << 24);
    }
    // Records4 for RC columns whose pixels start at p[0 .. RC); the records
    // go to b, g, r [0 .. RC). 16 bytes may be read from each p.
    static constexpr int RC = 4;
    static PELMORA_SIMD_INLINE void RecordsCols(const unsigned char* const* p, std::uint32_t* b, std::uint32_t* g,
                                                std::uint32_t* r)
    {
        // Reads only 12 of the 16 bytes allowed per column; the AVX versions do read all 16, so
        // callers must honour the larger figure.
        for (int c = 0; c < RC; ++c) Records4(p[c], b[c], g[c], r[c]);
    }
    // RC records of one component as taps: byte k of record c to out[k * step + c].
    static PELMORA_SIMD_INLINE void RecordsToTaps(const std::uint32_t* rec, std::int32_t* out, std::size_t step)
    {
        // The step is in 32-bit words and separates the four runs of RC values. With a step of 16,
        // the spacing of successive taps in TapRecords::TapWord, byte 2 of record 1 goes to
        // out[33].
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < RC; ++c) out[k * step + c] = static_cast<std::int32_t>((rec[c] >> (8 * k)) & 0xFF);
    }
    // The to-byte rule, the result as a double.
    static PELMORA_SIMD_INLINE D ToByteD(D x) { return static_cast<double>(ToByteInt(x)); }
    // Pixels of blue, green, red bytes as words 0xffRRGGBB, as many as the
    // vectors take; returns how many (the caller does the rest).
    static PELMORA_SIMD_INLINE int ToXrgb(const unsigned char*, int, std::uint32_t*) { return 0; }
    // 16 pixels from p (48 bytes) into 16 bytes of each component.
    static PELMORA_SIMD_INLINE void SplitBGR16(const unsigned char* p, unsigned char* b, unsigned char* g,
                                               unsigned char* r)
    {
        // Reads exactly 48 bytes and writes exactly 16 to each plane, so no slack is needed after
        // either.
        for (int k = 0; k < 16; ++k) {
            b[k] = p[3 * k];
            g[k] = p[3 * k + 1];
            r[k] = p[3 * k + 2];
        }
    }
};

} // namespace renderfast

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
// Set only when the compiler already targets SSE2, which is why Supported in RenderFastIsa.cpp can
// accept that level without asking the processor. The same macro decides whether the sse2 kernels
// are compiled at all.
#define PELMORA_SIMD_X86 1
#include <immintrin.h>

namespace renderfast {

// Arithmetic operators on these types work lane by lane and wrap at 65536, unlike the unsigned int
// of the scalar W. The weights of a 5 by 5 binomial filter add up to 256, so its largest sum, 256
// * 255 = 65280, still fits a lane.
typedef std::uint16_t U16x8 __attribute__((vector_size(16)));
// The compiler accepts the 32 and 64 byte types without AVX being enabled, so they can stand
// outside the target sections. Operations on them become wide instructions only within those
// sections.
typedef std::uint16_t U16x16 __attribute__((vector_size(32)));
typedef std::uint16_t U16x32 __attribute__((vector_size(64)));

PELMORA_SIMD_INLINE std::uint32_t Load32(const unsigned char* p)
{
    // Copying through memcpy permits any address and breaks no aliasing rule; pixels are 3 bytes
    // apart, so most of these reads are not aligned to 4.
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Two lanes: the baseline of every x86-64 processor and of the 32-bit build
// with -msse2.
struct SimdSse2 {
    static constexpr bool kWideTaps = true;
    static constexpr int N = 2;
    using D = __m128d;
    using I = __m128i; // lanes 0 and 1
    static constexpr int N16 = 8;
    using W = U16x8;

    static PELMORA_SIMD_INLINE D Zero() { return _mm_setzero_pd(); }
    static PELMORA_SIMD_INLINE D Set1(double x) { return _mm_set1_pd(x); }
    // The unaligned forms are used for all loads and stores, so a kernel may start at any column
    // and buffers need no special alignment.
    static PELMORA_SIMD_INLINE D Load(const double* p) { return _mm_loadu_pd(p); }
    static PELMORA_SIMD_INLINE void Store(double* p, D x) { _mm_storeu_pd(p, x); }
    static PELMORA_SIMD_INLINE I LoadI32(const std::int32_t* p)
    {
        // Reads just 8 bytes, the two ints in use; a full 16-byte load could run past the end of
        // the array.
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    }
    static PELMORA_SIMD_INLINE I LoadI8(const unsigned char* p)
    {
        std::uint16_t v;
        // Takes exactly 2 bytes, so the last pair of a row can be loaded without touching what
        // follows.
        std::memcpy(&v, p, 2);
        const __m128i z = _mm_setzero_si128();
        // Interleaving with zeros twice widens 8 bits to 16 and then to 32, since SSE2 has no
        // direct zero-extending load. Bytes 7 and 200 become the ints 7 and 200, with no sign
        // extension.
        return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), z), z);
    }
    static PELMORA_SIMD_INLINE D LoadU8(const unsigned char* p) { return _mm_cvtepi32_pd(LoadI8(p)); }
    static PELMORA_SIMD_INLINE I ToInt(D x)
    {
        // max(x, 0) gives 0 for NaN (the second operand wins when unordered).
        x = _mm_max_pd(x, _mm_setzero_pd());
        // The upper limit must be applied before the conversion: a double too large for an int,
        // such as 1e10, converts to the most negative int, which StoreU8 would then saturate to 0
        // instead of 255.
        x = _mm_min_pd(x, _mm_set1_pd(255.0));
        // This is the truncating conversion; the similarly named _mm_cvtpd_epi32 rounds by the
        // current mode and would turn 254.9 into 255.
        return _mm_cvttpd_epi32(x);
    }
    static PELMORA_SIMD_INLINE D FromInt(I x) { return _mm_cvtepi32_pd(x); }
    static PELMORA_SIMD_INLINE void StoreU8(unsigned char* p, I x)
    {
        // Narrows from 32 to 16 to 8 bits with saturation, which leaves values of 0 to 255
        // unchanged. The two results end up in the lowest 16 bits, and only those 2 bytes are
        // written.
        const __m128i b = _mm_packus_epi16(_mm_packs_epi32(x, x), _mm_setzero_si128());
        const std::uint16_t v = static_cast<std::uint16_t>(_mm_cvtsi128_si32(b));
        std::memcpy(p, &v, 2);
    }
    static PELMORA_SIMD_INLINE void LoadBGR(const unsigned char* p, D& r, D& g, D& b)
    {
        // _mm_set_pd takes the high lane first, so the second pixel is named before the first.
        // Lane 0 must hold the first pixel, as StoreBGR writes it back from there.
        b = _mm_set_pd(p[3], p[0]);
        g = _mm_set_pd(p[4], p[1]);
        r = _mm_set_pd(p[5], p[2]);
    }
    static PELMORA_SIMD_INLINE void StoreBGR(unsigned char* p, I r, I g, I b)
    {
        p[0] = static_cast<unsigned char>(_mm_cvtsi128_si32(b));
        p[1] = static_cast<unsigned char>(_mm_cvtsi128_si32(g));
        p[2] = static_cast<unsigned char>(_mm_cvtsi128_si32(r));
        // Shifting right by 4 bytes brings lane 1 down to where it can be read, because SSE2 has
        // no instruction to extract a 32-bit lane. Exactly 6 bytes are written.
        p[3] = static_cast<unsigned char>(_mm_cvtsi128_si32(_mm_srli_si128(b, 4)));
        p[4] = static_cast<unsigned char>(_mm_cvtsi128_si32(_mm_srli_si128(g, 4)));
        p[5] = static_cast<unsigned char>(_mm_cvtsi128_si32(_mm_srli_si128(r, 4)));
    }
    static PELMORA_SIMD_INLINE W LoadW(const unsigned char* p)
    {
        return (W)_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
    }
    static PELMORA_SIMD_INLINE void StoreW(unsigned char* p, W x)
    {
        // The pack reads its input as signed 16-bit, so a lane of 32768 or more would come out as
        // 0, not 255.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16((__m128i)x, (__m128i)x));
    }
    static PELMORA_SIMD_INLINE I TapInt(const std::uint32_t* q, int k)
    {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q));
        // The shift brings in zeros and the mask clears the bytes above, so a tap of 128 or more
        // stays positive. From 0xC8030201, k = 3 gives 200.
        return _mm_and_si128(_mm_srli_epi32(v, 8 * k), _mm_set1_epi32(0xFF));
    }
    static PELMORA_SIMD_INLINE void Records4(const unsigned char* p, std::uint32_t& b, std::uint32_t& g, std::uint32_t& r)
    {
        SimdScalar::Records4(p, b, g, r);
    }
    static constexpr int RC = 4;
    static PELMORA_SIMD_INLINE void RecordsCols(const unsigned char* const* p, std::uint32_t* b, std::uint32_t* g,
                                                std::uint32_t* r)
    {
        SimdScalar::RecordsCols(p, b, g, r);
    }
    static PELMORA_SIMD_INLINE void RecordsToTaps(const std::uint32_t* rec, std::int32_t* out, std::size_t step)
    {
        // Works on four records at a time although N is 2: the number of columns per call is RC,
        // which is independent of the double lanes.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rec));
        const __m128i m = _mm_set1_epi32(0xFF);
        for (int k = 0; k < 4; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k * step), _mm_and_si128(_mm_srli_epi32(v, 8 * k), m));
    }
    // Goes through int because rounding doubles in place needs SSE4.1. Values limited to 0 to 255
    // survive the round trip exactly.
    static PELMORA_SIMD_INLINE D ToByteD(D x) { return FromInt(ToInt(x)); }
    static PELMORA_SIMD_INLINE void SplitBGR16(const unsigned char* p, unsigned char* b, unsigned char* g,
                                               unsigned char* r)
    {
        SimdScalar::SplitBGR16(p, b, g, r);
    }
    // No byte shuffle before SSSE3: the scalar loop does it.
    static PELMORA_SIMD_INLINE int ToXrgb(const unsigned char*, int, std::uint32_t*) { return 0; }
};

} // namespace renderfast

// The wider sets are compiled with GCC's target pragmas, for functions in
// these sections only; the processor is asked before any of them runs.
#if defined(__GNUC__) && !defined(__clang__)
#define PELMORA_SIMD_AVX 1

#pragma GCC push_options
#pragma GCC target("avx2")
namespace renderfast {

// Four lanes.
struct SimdAvx2 {
    static constexpr bool kWideTaps = true;
    static constexpr int N = 4;
    using D = __m256d;
    using I = __m128i;
    static constexpr int N16 = 16;
    using W = U16x16;

    static PELMORA_SIMD_INLINE D Zero() { return _mm256_setzero_pd(); }
    static PELMORA_SIMD_INLINE D Set1(double x) { return _mm256_set1_pd(x); }
    static PELMORA_SIMD_INLINE D Load(const double* p) { return _mm256_loadu_pd(p); }
    static PELMORA_SIMD_INLINE void Store(double* p, D x) { _mm256_storeu_pd(p, x); }
    static PELMORA_SIMD_INLINE I LoadI32(const std::int32_t* p)
    {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static PELMORA_SIMD_INLINE I LoadI8(const unsigned char* p)
    {
        // Reads exactly 4 bytes; loading a full register would reach beyond the end of a row.
        return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(Load32(p))));
    }
    static PELMORA_SIMD_INLINE D LoadU8(const unsigned char* p) { return _mm256_cvtepi32_pd(LoadI8(p)); }
    static PELMORA_SIMD_INLINE I ToInt(D x)
    {
        x = _mm256_max_pd(x, _mm256_setzero_pd()); // NaN -> 0
        x = _mm256_min_pd(x, _mm256_set1_pd(255.0));
        return _mm256_cvttpd_epi32(x);
    }
    static PELMORA_SIMD_INLINE D FromInt(I x) { return _mm256_cvtepi32_pd(x); }
    static PELMORA_SIMD_INLINE void StoreU8(unsigned char* p, I x)
    {
        // Only the lowest 4 bytes of the result are stored, so the second operands of both packs
        // are mere filler.
        const __m128i b = _mm_packus_epi16(_mm_packs_epi32(x, x), x);
        const std::uint32_t v = static_cast<std::uint32_t>(_mm_cvtsi128_si32(b));
        std::memcpy(p, &v, 4);
    }
    // 12 bytes read exactly: blue, green, red of 4 pixels.
    static PELMORA_SIMD_INLINE void LoadBGR(const unsigned char* p, D& r, D& g, D& b)
    {
        // The 8-byte and 4-byte loads together cover the four pixels and nothing more, so this is
        // usable on the last pixels of a buffer.
        __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        v = _mm_insert_epi32(v, static_cast<int>(Load32(p + 8)), 2);
        // Gathers blue into bytes 0 to 3, green into 4 to 7 and red into 8 to 11. An index of -1
        // has its top bit set, which makes the shuffle write a zero.
        const __m128i planar = _mm_shuffle_epi8(v, _mm_setr_epi8(0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1));
        b = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(planar));
        // The widening takes the lowest 4 bytes only, so green, and then red, is shifted down to
        // them first.
        g = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_srli_si128(planar, 4)));
        r = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_srli_si128(planar, 8)));
    }
    // 12 bytes written exactly.
    static PELMORA_SIMD_INLINE void StoreBGR(unsigned char* p, I r, I g, I b)
    {
        // After the packs, bytes 0 to 3 are blue, 4 to 7 green and 8 to 11 red; the repeated red
        // above them is not used. The shuffle then picks 0, 4, 8 for the first pixel, 1, 5, 9 for
        // the second, and so on.
        const __m128i planar = _mm_packus_epi16(_mm_packs_epi32(b, g), _mm_packs_epi32(r, r));
        const __m128i v = _mm_shuffle_epi8(planar, _mm_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1));
        // Stored as 8 bytes and 4 bytes, since a full 16-byte store would overwrite the pixel that
        // follows the four.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
        const std::uint32_t hi = static_cast<std::uint32_t>(_mm_extract_epi32(v, 2));
        std::memcpy(p + 8, &hi, 4);
    }
    static PELMORA_SIMD_INLINE W LoadW(const unsigned char* p)
    {
        return (W)_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    static PELMORA_SIMD_INLINE void StoreW(unsigned char* p, W x)
    {
        const __m256i v = (__m256i)x;
        // The halves are packed as two 128-bit operands because the 256-bit pack works within each
        // half separately and would leave the sixteen bytes out of order.
        const __m128i b = _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), b);
    }
    // Byte k of each 32-bit lane, zero-extended: one byte shuffle.
    static PELMORA_SIMD_INLINE __m128i TapMask128(int k)
    {
        const char z = -1;
        const char a = static_cast<char>(k), b = static_cast<char>(k + 4), c = static_cast<char>(k + 8),
                   d = static_cast<char>(k + 12);
        // Each 32-bit lane takes its byte k and three zeros. For k = 2 the source bytes are 2, 6,
        // 10 and 14. The valid range of k is 0 to 3.
        return _mm_setr_epi8(a, z, z, z, b, z, z, z, c, z, z, z, d, z, z, z);
    }
    static PELMORA_SIMD_INLINE I TapInt(const std::uint32_t* q, int k)
    {
        return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), TapMask128(k));
    }
    static PELMORA_SIMD_INLINE __m128i PixelsToRecords(__m128i v)
    {
        // The result holds the blue, green and red records in 32-bit lanes 0, 1 and 2, with lane 3
        // zero. Both Records4 and RecordsCols rely on that order.
        return _mm_shuffle_epi8(v, _mm_setr_epi8(0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1));
    }
    static PELMORA_SIMD_INLINE void Records4(const unsigned char* p, std::uint32_t& b, std::uint32_t& g, std::uint32_t& r)
    {
        __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        // Loads 12 bytes in two parts, so unlike RecordsCols it can be used where fewer than 16
        // bytes remain.
        v = PixelsToRecords(_mm_insert_epi32(v, static_cast<int>(Load32(p + 8)), 2));
        b = static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
        g = static_cast<std::uint32_t>(_mm_extract_epi32(v, 1));
        r = static_cast<std::uint32_t>(_mm_extract_epi32(v, 2));
    }
    static constexpr int RC = 4;
    static PELMORA_SIMD_INLINE void RecordsCols(const unsigned char* const* p, std::uint32_t* b, std::uint32_t* g,
                                                std::uint32_t* r)
    {
        __m128i v[4];
        // Loads 16 bytes per column for 12 bytes of pixels. This is why TapRecords limits its
        // whole columns to those with 16 bytes inside the source row.
        for (int c = 0; c < 4; ++c) v[c] = PixelsToRecords(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p[c])));
        // A transposition of four columns of (blue, green, red, 0) into one row per component. The
        // low unpack yields B0 B1 G0 G1 and B2 B3 G2 G3; joining their low halves gives B0 to B3,
        // and their high halves G0 to G3. Red comes the same way from the high unpacks.
        const __m128i bg01 = _mm_unpacklo_epi32(v[0], v[1]), bg23 = _mm_unpacklo_epi32(v[2], v[3]);
        const __m128i r01 = _mm_unpackhi_epi32(v[0], v[1]), r23 = _mm_unpackhi_epi32(v[2], v[3]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b), _mm_unpacklo_epi64(bg01, bg23));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(g), _mm_unpackhi_epi64(bg01, bg23));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r), _mm_unpacklo_epi64(r01, r23));
    }
    // Four records as taps: one byte shuffle per tap.
    static PELMORA_SIMD_INLINE void RecordsToTaps(const std::uint32_t* rec, std::int32_t* out, std::size_t step)
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rec));
        for (int k = 0; k < 4; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k * step), _mm_shuffle_epi8(v, TapMask128(k)));
    }
    // The to-byte rule, truncated in place: the same value as through int.
    static PELMORA_SIMD_INLINE D ToByteD(D x)
    {
        // The maximum has to come first with x as its first operand: for NaN it returns the second
        // operand, 0, and the minimum then sees an ordinary number.
        x = _mm256_min_pd(_mm256_max_pd(x, _mm256_setzero_pd()), _mm256_set1_pd(255.0));
        return _mm256_round_pd(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    }
    // 16 pixels: three 16-byte loads, three byte shuffles per component.
    static PELMORA_SIMD_INLINE void SplitBGR16(const unsigned char* p, unsigned char* b, unsigned char* g,
                                               unsigned char* r)
    {
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        const char z = -1;
        // Blue lies at every third byte from 0. The first load holds pixels 0 to 5, the second 6
        // to 10 (its byte 2 is byte 18 of the run) and the third 11 to 15. Each shuffle leaves
        // zeros in the slots of the others, so OR merges them.
        const __m128i vb = _mm_or_si128(
            _mm_or_si128(_mm_shuffle_epi8(a0, _mm_setr_epi8(0, 3, 6, 9, 12, 15, z, z, z, z, z, z, z, z, z, z)),
                         _mm_shuffle_epi8(a1, _mm_setr_epi8(z, z, z, z, z, z, 2, 5, 8, 11, 14, z, z, z, z, z))),
            _mm_shuffle_epi8(a2, _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, z, 1, 4, 7, 10, 13)));
        // Green starts one byte later, which moves the split between the loads: pixels 0 to 4, 5
        // to 10 and 11 to 15.
        const __m128i vg = _mm_or_si128(
            _mm_or_si128(_mm_shuffle_epi8(a0, _mm_setr_epi8(1, 4, 7, 10, 13, z, z, z, z, z, z, z, z, z, z, z)),
                         _mm_shuffle_epi8(a1, _mm_setr_epi8(z, z, z, z, z, 0, 3, 6, 9, 12, 15, z, z, z, z, z))),
            _mm_shuffle_epi8(a2, _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, z, 2, 5, 8, 11, 14)));
        // For red the split is pixels 0 to 4, 5 to 9 and 10 to 15.
        const __m128i vr = _mm_or_si128(
            _mm_or_si128(_mm_shuffle_epi8(a0, _mm_setr_epi8(2, 5, 8, 11, 14, z, z, z, z, z, z, z, z, z, z, z)),
                         _mm_shuffle_epi8(a1, _mm_setr_epi8(z, z, z, z, z, 1, 4, 7, 10, 13, z, z, z, z, z, z))),
            _mm_shuffle_epi8(a2, _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, 0, 3, 6, 9, 12, 15)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b), vb);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(g), vg);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r), vr);
    }
    // Eight pixels a step: two runs of four (12 bytes, 16 read) widened by
    // one shuffle, the alpha byte set.
    static PELMORA_SIMD_INLINE int ToXrgb(const unsigned char* p, int count, std::uint32_t* out)
    {
        // The 256-bit shuffle cannot move bytes across its two halves, so the pattern is repeated
        // and each half is loaded with its own four pixels.
        const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3,
                                                4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
        // The shuffle leaves a zero in the fourth byte of each pixel, so OR sets it to 255. Blue,
        // green, red, 255 in memory reads as 0xffRRGGBB on this little-endian processor.
        const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xff000000u));
        int j = 0;
        // The second run reads 4 bytes past its 12: stop while 6 pixels remain.
        for (; j + 8 + 2 <= count; j += 8) {
            const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3 * j));
            // Reads up to byte 28 of the step, counted from 3 * j. Nine pixels are only 27 bytes,
            // hence the loop's demand for ten.
            const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3 * j + 12));
            const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), _mm256_or_si256(_mm256_shuffle_epi8(v, spread), alpha));
        }
        // A multiple of 8, and 0 for fewer than 10 pixels. For 20 pixels it is 16; for 17 it is 8,
        // leaving 9 to the caller.
        return j;
    }
};

} // namespace renderfast
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512bw,avx512dq,avx512vl")
namespace renderfast {

// Eight lanes.
struct SimdAvx512 {
    static constexpr bool kWideTaps = false;
    // Eight doubles fill a 512-bit register and their ints a 256-bit one.
    static constexpr int N = 8;
    using D = __m512d;
    using I = __m256i;
    static constexpr int N16 = 32;
    using W = U16x32;

    static PELMORA_SIMD_INLINE D Zero() { return _mm512_setzero_pd(); }
    static PELMORA_SIMD_INLINE D Set1(double x) { return _mm512_set1_pd(x); }
    static PELMORA_SIMD_INLINE D Load(const double* p) { return _mm512_loadu_pd(p); }
    static PELMORA_SIMD_INLINE void Store(double* p, D x) { _mm512_storeu_pd(p, x); }
    static PELMORA_SIMD_INLINE I LoadI32(const std::int32_t* p)
    {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    static PELMORA_SIMD_INLINE I LoadI8(const unsigned char* p)
    {
        return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    }
    static PELMORA_SIMD_INLINE D LoadU8(const unsigned char* p) { return _mm512_cvtepi32_pd(LoadI8(p)); }
    static PELMORA_SIMD_INLINE I ToInt(D x)
    {
        x = _mm512_max_pd(x, _mm512_setzero_pd()); // NaN -> 0
        x = _mm512_min_pd(x, _mm512_set1_pd(255.0));
        return _mm512_cvttpd_epi32(x);
    }
    static PELMORA_SIMD_INLINE D FromInt(I x) { return _mm512_cvtepi32_pd(x); }
    static PELMORA_SIMD_INLINE void StoreU8(unsigned char* p, I x)
    {
        // This narrowing keeps the low byte of each lane without saturating, so it depends on the
        // limits already applied in ToInt.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm256_cvtepi32_epi8(x));
    }
    // 24 bytes read exactly: blue, green, red of 8 pixels.
    static PELMORA_SIMD_INLINE void LoadBGR(const unsigned char* p, D& r, D& g, D& b)
    {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16));
        // Blue goes to the low 8 bytes and green to the high 8. Pixels 0 to 5 of blue but only 0
        // to 4 of green come from the first load; the rest come from the second, whose byte 0 is
        // byte 16 of the run.
        const __m128i bg = _mm_or_si128(
            _mm_shuffle_epi8(lo, _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1)),
            _mm_shuffle_epi8(hi, _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, -1, -1, -1, -1, -1, 0, 3, 6)));
        const __m128i rr = _mm_or_si128(
            _mm_shuffle_epi8(lo, _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
            _mm_shuffle_epi8(hi, _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, -1, -1, -1, -1, -1, -1, -1, -1)));
        b = _mm512_cvtepi32_pd(_mm256_cvtepu8_epi32(bg));
        g = _mm512_cvtepi32_pd(_mm256_cvtepu8_epi32(_mm_srli_si128(bg, 8)));
        r = _mm512_cvtepi32_pd(_mm256_cvtepu8_epi32(rr));
    }
    // 24 bytes written exactly.
    static PELMORA_SIMD_INLINE void StoreBGR(unsigned char* p, I r, I g, I b)
    {
        const __m128i bg = _mm_unpacklo_epi64(_mm256_cvtepi32_epi8(b), _mm256_cvtepi32_epi8(g));
        const __m128i rr = _mm256_cvtepi32_epi8(r);
        // The first 16 bytes hold pixels 0 to 4 and the blue of pixel 5. The remaining 8, built
        // next, therefore begin with that pixel's green, index 13.
        const __m128i v0 = _mm_or_si128(
            _mm_shuffle_epi8(bg, _mm_setr_epi8(0, 8, -1, 1, 9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5)),
            _mm_shuffle_epi8(rr, _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1)));
        const __m128i v1 = _mm_or_si128(
            _mm_shuffle_epi8(bg, _mm_setr_epi8(13, -1, 6, 14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
            _mm_shuffle_epi8(rr, _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v0);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), v1);
    }
    static PELMORA_SIMD_INLINE W LoadW(const unsigned char* p)
    {
        return (W)_mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    }
    static PELMORA_SIMD_INLINE void StoreW(unsigned char* p, W x)
    {
        // Narrows the whole register in order, so no halves need joining as in the AVX2 version,
        // but it drops high bits instead of saturating.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_cvtepi16_epi8((__m512i)x));
    }
    static PELMORA_SIMD_INLINE I TapInt(const std::uint32_t* q, int k)
    {
        const __m128i m = SimdAvx2::TapMask128(k);
        // The mask is repeated for both halves because the shuffle's indexes count from the start
        // of each 128-bit half. Eight records, 32 bytes, are read.
        return _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)), _mm256_set_m128i(m, m));
    }
    static PELMORA_SIMD_INLINE void Records4(const unsigned char* p, std::uint32_t& b, std::uint32_t& g, std::uint32_t& r)
    {
        // Borrowing the AVX2 wrappers is possible because this section's target includes avx2, and
        // Supported requires avx2 along with the AVX-512 features.
        SimdAvx2::Records4(p, b, g, r);
    }
    // Eight columns: four 16-byte loads per 512-bit register, one byte
    // shuffle per register, then one dword permutation per component.
    static constexpr int RC = 8;
    static PELMORA_SIMD_INLINE void RecordsCols(const unsigned char* const* p, std::uint32_t* b, std::uint32_t* g,
                                                std::uint32_t* r)
    {
        __m512i v[2];
        const __m128i m = _mm_setr_epi8(0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1);
        const __m512i mask = _mm512_broadcast_i32x4(m);
        for (int h = 0; h < 2; ++h) {
            // Columns 0 to 3 go into v[0] and 4 to 7 into v[1], one column per 128-bit part, so
            // the shared shuffle turns each into its three records and a zero.
            __m512i x = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p[4 * h])));
            x = _mm512_inserti32x4(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[4 * h + 1])), 1);
            x = _mm512_inserti32x4(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[4 * h + 2])), 2);
            x = _mm512_inserti32x4(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[4 * h + 3])), 3);
            v[h] = _mm512_shuffle_epi8(x, mask);
        }
        // Indexes 0 to 15 select from v[0] and 16 to 31 from v[1]. Blue is the first of every four
        // lanes, so 0, 4, 8, 12 are columns 0 to 3 and 16 to 28 columns 4 to 7. Adding 1 gives
        // green, adding 2 red. The upper eight entries do not matter, as only the low half is
        // stored.
        const __m512i ib = _mm512_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28, 0, 0, 0, 0, 0, 0, 0, 0);
        const __m512i one = _mm512_set1_epi32(1);
        const __m512i ig = _mm512_add_epi32(ib, one), ir = _mm512_add_epi32(ig, one);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(b), _mm512_castsi512_si256(_mm512_permutex2var_epi32(v[0], ib, v[1])));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(g), _mm512_castsi512_si256(_mm512_permutex2var_epi32(v[0], ig, v[1])));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r), _mm512_castsi512_si256(_mm512_permutex2var_epi32(v[0], ir, v[1])));
    }
    static PELMORA_SIMD_INLINE void RecordsToTaps(const std::uint32_t* rec, std::int32_t* out, std::size_t step)
    {
        SimdAvx2::RecordsToTaps(rec, out, step);
        // The second four records land right after the first four in every tap's run, so each run
        // holds eight consecutive columns. The step must therefore be at least 8.
        SimdAvx2::RecordsToTaps(rec + 4, out + 4, step);
    }
    static PELMORA_SIMD_INLINE D ToByteD(D x)
    {
        x = _mm512_min_pd(_mm512_max_pd(x, _mm512_setzero_pd()), _mm512_set1_pd(255.0));
        // The upper bits of the control value are zero, which means no fraction bits are kept: the
        // result is a whole number, truncated as in the AVX2 version.
        return _mm512_roundscale_pd(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    }
    static PELMORA_SIMD_INLINE void SplitBGR16(const unsigned char* p, unsigned char* b, unsigned char* g,
                                               unsigned char* r)
    {
        SimdAvx2::SplitBGR16(p, b, g, r);
    }
    static PELMORA_SIMD_INLINE int ToXrgb(const unsigned char* p, int count, std::uint32_t* out)
    {
        return SimdAvx2::ToXrgb(p, count, out);
    }
};

} // namespace renderfast
#pragma GCC pop_options

#endif // PELMORA_SIMD_AVX

#endif // PELMORA_SIMD_X86
