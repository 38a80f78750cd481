// The colour conversion: one MCU row of the three components, upsampled by replication, into the
// picture's RGB or BGR pixels.
#include "jpeg/decoder_local.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace zelk {
namespace {

// Colour conversion. With the single-precision constants every product and sum of the conversion is
// exact in double precision (24-bit constants times 8-bit integers), so truncating toward zero and
// clamping equals clamping Y + floor(chroma term); the G term is exact in units of 2^-25.
struct ColourTables {
    int crToR[256];
    int cbToB[256];
    int64_t cbToG[256];  // -0.34414f (Cb - 128), times 2^25 (exact)
    int64_t crToG[256];  // -0.71414f (Cr - 128), times 2^25 (exact)

    ColourTables()
    {
        const double scale = 33554432.0;  // 2^25
        for (int i = 0; i < 256; ++i) {
            int d = i - 128;
            crToR[i] = static_cast<int>(std::floor(static_cast<double>(1.402f) * d));
            cbToB[i] = static_cast<int>(std::floor(static_cast<double>(1.772f) * d));
            cbToG[i] = static_cast<int64_t>(-static_cast<double>(0.34414f) * d * scale);
            crToG[i] = static_cast<int64_t>(-static_cast<double>(0.71414f) * d * scale);
        }
    }
};

const ColourTables& colourTables()
{
    static const ColourTables tables;
    return tables;
}

}  // namespace

void JpegDecoder::chromaTermsOf(int cb, int cr, int terms[3])
{
    const ColourTables& t = colourTables();
    terms[0] = t.crToR[cr];
    terms[1] = static_cast<int>((t.cbToG[cb] + t.crToG[cr]) >> 25);
    terms[2] = t.cbToB[cb];
}

namespace {

// 16-byte vectors (the vector extensions of GCC and Clang; without SIMD the compiler lowers them to
// scalar code).
using U8x8 = uint8_t __attribute__((vector_size(8)));
using I16x8 = int16_t __attribute__((vector_size(16)));
using U16x8 = uint16_t __attribute__((vector_size(16)));
using U64x2 = uint64_t __attribute__((vector_size(16)));

// The conversion's constants are floats, each an integer times a power of two: 1.402f = kR 2^-23,
// 1.772f = kB 2^-23, 0.34414f = kGb 2^-25, 0.71414f = kGr 2^-25. So a floored term is a floored
// integer product, which termsOfEight works out exactly in 16-bit lanes: with K = k2 2^16 + k1 2^8 + k0
// every piece times a chroma difference (-128..128) fits, and floor(floor(n / 2^8) / 2^8) =
// floor(n / 2^16) takes the floors one piece at a time; G sums two products, so it goes in 7-bit
// pieces, a piece of the sum with the carry of those below still fitting 16 bits.
constexpr int32_t kR = static_cast<int32_t>(1.402f * 0x1p23f);
constexpr int32_t kB = static_cast<int32_t>(1.772f * 0x1p23f);
constexpr int32_t kGb = static_cast<int32_t>(0.34414f * 0x1p25f);
constexpr int32_t kGr = static_cast<int32_t>(0.71414f * 0x1p25f);
static_assert(kR == 1.402f * 0x1p23f && kB == 1.772f * 0x1p23f && kGb == 0.34414f * 0x1p25f && kGr == 0.71414f * 0x1p25f);
static_assert(kR < (1 << 24) && kB < (1 << 24) && kGb < (1 << 28) && kGr < (1 << 28));

// The pieces as vectors. They are read from memory, so that they stay multiplications instead of
// becoming chains of shifts and additions (bench/jpeg_bench).
struct TermPieces {
    I16x8 r[3], b[3], gb[4], gr[4];
};

TermPieces makeTermPieces()
{
    TermPieces p;
    auto splat = [](int v) {
        const int16_t c = static_cast<int16_t>(v);
        return I16x8{c, c, c, c, c, c, c, c};
    };
    for (int i = 0; i < 3; ++i) {
        p.r[i] = splat((kR >> (8 * i)) & 255);
        p.b[i] = splat((kB >> (8 * i)) & 255);
    }
    for (int i = 0; i < 4; ++i) {
        p.gb[i] = splat((kGb >> (7 * i)) & 127);
        p.gr[i] = splat((kGr >> (7 * i)) & 127);
    }
    return p;
}

const TermPieces& termPieces()
{
    static const TermPieces pieces = makeTermPieces();
    return pieces;
}

// floor(K d / 2^Shift) from the 8-bit pieces of K.
template <int Shift>
inline I16x8 floorProduct(const I16x8& d, const I16x8* k)
{
    I16x8 t = d * k[1] + ((d * k[0]) >> 8);
    t = d * k[2] + (t >> 8);
    return t >> (Shift - 16);
}

// The terms of eight chroma pairs, in the order R, G, B.
inline void termsOfEight(U8x8 cb8, U8x8 cr8, I16x8 terms[3])
{
    const TermPieces& k = termPieces();
    const I16x8 cb = __builtin_convertvector(cb8, I16x8), cr = __builtin_convertvector(cr8, I16x8);
    terms[0] = floorProduct<23>(cr - 128, k.r);
    terms[2] = floorProduct<23>(cb - 128, k.b);
    const I16x8 eb = 128 - cb, er = 128 - cr;
    I16x8 t = eb * k.gb[1] + er * k.gr[1] + ((eb * k.gb[0] + er * k.gr[0]) >> 7);
    t = eb * k.gb[2] + er * k.gr[2] + (t >> 7);
    t = eb * k.gb[3] + er * k.gr[3] + (t >> 7);
    terms[1] = t >> 4;
}

// The chroma terms of one chroma row, per output column.
// F = 0: any factor, divided at run time; 1 compiles to plain indexing.
template <int FCB, int FCR>
void chromaTerms(const unsigned char* rowCb, const unsigned char* rowCr, const int fh[3], int width,
                 int16_t* toR, int16_t* toG, int16_t* toB)
{
    const ColourTables& t = colourTables();
    for (int x = 0; x < width; ++x) {
        int cb = rowCb[x / (FCB == 0 ? fh[1] : FCB)];
        int cr = rowCr[x / (FCR == 0 ? fh[2] : FCR)];
        toR[x] = static_cast<int16_t>(t.crToR[cr]);
        toG[x] = static_cast<int16_t>((t.cbToG[cb] + t.crToG[cr]) >> 25);
        toB[x] = static_cast<int16_t>(t.cbToB[cb]);
    }
}

inline unsigned char clampSample(int v) { return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// first and third are the terms of the first and third byte of each pixel: R and B, or B and R. The
// row goes in chunks: a planar pass the compiler vectorises, then the interleaving stores.
template <int FY>
void convertRow(const unsigned char* __restrict rowY, int fhY, const int16_t* __restrict first,
                const int16_t* __restrict toG, const int16_t* __restrict third, int width, unsigned char* __restrict o)
{
    constexpr int kChunk = 64;
    uint16_t low[kChunk];   // first byte | second byte << 8
    uint16_t high[kChunk];  // third byte
    uint32_t packed[kChunk];
    for (int start = 0; start < width; start += kChunk) {
        int n = width - start < kChunk ? width - start : kChunk;
        // 16-bit lanes: Y + term lies within -227..480. Both loops vectorise.
        for (int i = 0; i < n; ++i) {
            int x = start + i;
            int16_t luma = rowY[x / (FY == 0 ? fhY : FY)];
            uint16_t c0 = static_cast<uint16_t>(std::clamp<int16_t>(static_cast<int16_t>(luma + first[x]), 0, 255));
            uint16_t c1 = static_cast<uint16_t>(std::clamp<int16_t>(static_cast<int16_t>(luma + toG[x]), 0, 255));
            low[i] = static_cast<uint16_t>(c0 | (c1 << 8));
            high[i] = static_cast<uint16_t>(std::clamp<int16_t>(static_cast<int16_t>(luma + third[x]), 0, 255));
        }
        for (int i = 0; i < n; ++i) packed[i] = low[i] | (static_cast<uint32_t>(high[i]) << 16);
        // Eight pixels go out as three 8-byte words, which takes fewer stores than a 4-byte store
        // per pixel (bench/jpeg_bench); then four-byte stores, each overlapping the next pixel's
        // first byte, except for the row's last.
        unsigned char* p = o + 3 * start;
        int whole = start + n < width ? n : n - 1;
        int i = 0;
        if constexpr (std::endian::native == std::endian::little) {
            for (; i + 8 <= n; i += 8) {
                const uint32_t* q = packed + i;
                uint64_t w0 = q[0] | static_cast<uint64_t>(q[1]) << 24 | static_cast<uint64_t>(q[2]) << 48;
                uint64_t w1 = q[2] >> 16 | static_cast<uint64_t>(q[3]) << 8 | static_cast<uint64_t>(q[4]) << 32 |
                              static_cast<uint64_t>(q[5]) << 56;
                uint64_t w2 = q[5] >> 8 | static_cast<uint64_t>(q[6]) << 16 | static_cast<uint64_t>(q[7]) << 40;
                std::memcpy(p + 3 * i, &w0, 8);
                std::memcpy(p + 3 * i + 8, &w1, 8);
                std::memcpy(p + 3 * i + 16, &w2, 8);
            }
            for (; i + 4 <= whole; i += 4) {
                std::memcpy(p + 3 * i, &packed[i], 4);
                std::memcpy(p + 3 * i + 3, &packed[i + 1], 4);
                std::memcpy(p + 3 * i + 6, &packed[i + 2], 4);
                std::memcpy(p + 3 * i + 9, &packed[i + 3], 4);
            }
        }
        for (; i < whole; ++i) {
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(p + 3 * i, &packed[i], 4);
            } else {
                p[3 * i] = static_cast<unsigned char>(packed[i]);
                p[3 * i + 1] = static_cast<unsigned char>(packed[i] >> 8);
                p[3 * i + 2] = static_cast<unsigned char>(packed[i] >> 16);
            }
        }
        for (i = whole; i < n; ++i) {
            p[3 * i] = static_cast<unsigned char>(packed[i]);
            p[3 * i + 1] = static_cast<unsigned char>(packed[i] >> 8);
            p[3 * i + 2] = static_cast<unsigned char>(packed[i] >> 16);
        }
    }
}

// Eight pixels, luma plus the terms of their first, second and third bytes clamped to 0..255, as 24
// bytes at p (little-endian only). Each store writes two bytes past its pixel pair, which the next
// pair overwrites: the caller leaves at least one pixel after these to the rest of the row.
inline void storeEightPixels(I16x8 luma, const I16x8 terms[3], unsigned char* p)
{
    const I16x8 low = {}, high = low + 255;
    I16x8 c[3];
    for (int k = 0; k < 3; ++k) {
        I16x8 sum = luma + terms[k];
        sum = sum > low ? sum : low;
        c[k] = sum < high ? sum : high;
    }
    U16x8 firstTwo = (U16x8)c[0] | ((U16x8)c[1] << 8);
    U16x8 lastOne = (U16x8)c[2];
    // Pixels as 32-bit words (byte 0, 1, 2), then pairs of them as 48 bits in 64-bit lanes.
    U16x8 words[2] = {__builtin_shufflevector(firstTwo, lastOne, 0, 8, 1, 9, 2, 10, 3, 11),
                      __builtin_shufflevector(firstTwo, lastOne, 4, 12, 5, 13, 6, 14, 7, 15)};
    for (int w = 0; w < 2; ++w) {
        U64x2 v = (U64x2)words[w];
        U64x2 pairs = (v & 0xFFFFFF) | ((v >> 8) & 0xFFFFFF000000ull);
        const uint64_t pair[2] = {pairs[0], pairs[1]};
        std::memcpy(p + 12 * w, &pair[0], 8);
        std::memcpy(p + 12 * w + 6, &pair[1], 8);
    }
}

// Y at full and chroma at half horizontal resolution (4:2:0, 4:2:2), sixteen pixels at a time, their
// eight chroma pairs' terms worked out instead of looked up and each doubled to two pixels. Rows: 2 for
// two rows that share their chroma (4:2:0), which then share the terms too. The pass the compiler made
// of convertRow took about twice the instructions per pixel, and the terms once per chroma row in
// arrays cost more than working them out here (bench/jpeg_bench).
template <int Rows>
void convertRowHalfChroma(const unsigned char* const* rowsY, const unsigned char* __restrict rowCb,
                          const unsigned char* __restrict rowCr, bool bgr, int width, unsigned char* const* rowsOut)
{
    int x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; x + 17 <= width; x += 16) {
            U8x8 cb8, cr8;
            std::memcpy(&cb8, rowCb + x / 2, 8);
            std::memcpy(&cr8, rowCr + x / 2, 8);
            I16x8 terms[3], doubled[2][3];
            termsOfEight(cb8, cr8, terms);
            if (bgr) std::swap(terms[0], terms[2]);
            for (int k = 0; k < 3; ++k) {
                doubled[0][k] = __builtin_shufflevector(terms[k], terms[k], 0, 0, 1, 1, 2, 2, 3, 3);
                doubled[1][k] = __builtin_shufflevector(terms[k], terms[k], 4, 4, 5, 5, 6, 6, 7, 7);
            }
            for (int row = 0; row < Rows; ++row) {
                U8x8 y0, y1;
                std::memcpy(&y0, rowsY[row] + x, 8);
                std::memcpy(&y1, rowsY[row] + x + 8, 8);
                storeEightPixels(__builtin_convertvector(y0, I16x8), doubled[0], rowsOut[row] + 3 * x);
                storeEightPixels(__builtin_convertvector(y1, I16x8), doubled[1], rowsOut[row] + 3 * x + 24);
            }
        }
    }
    for (int i = x; i < width; ++i) {
        int terms[3];
        JpegDecoder::chromaTermsOf(rowCb[i / 2], rowCr[i / 2], terms);
        for (int row = 0; row < Rows; ++row) {
            int luma = rowsY[row][i];
            unsigned char* o = rowsOut[row] + 3 * i;
            o[0] = clampSample(luma + terms[bgr ? 2 : 0]);
            o[1] = clampSample(luma + terms[1]);
            o[2] = clampSample(luma + terms[bgr ? 0 : 2]);
        }
    }
}

// Y and chroma at the same horizontal resolution (4:4:4, 4:4:0), eight pixels at a time, the terms
// worked out instead of looked up (bench/jpeg_bench).
void convertRowFullChroma(const unsigned char* __restrict rowY, const unsigned char* __restrict rowCb,
                          const unsigned char* __restrict rowCr, bool bgr, int width, unsigned char* __restrict o)
{
    int x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; x + 9 <= width; x += 8) {
            U8x8 y8, cb8, cr8;
            std::memcpy(&y8, rowY + x, 8);
            std::memcpy(&cb8, rowCb + x, 8);
            std::memcpy(&cr8, rowCr + x, 8);
            I16x8 terms[3];
            termsOfEight(cb8, cr8, terms);
            if (bgr) std::swap(terms[0], terms[2]);
            storeEightPixels(__builtin_convertvector(y8, I16x8), terms, o + 3 * x);
        }
    }
    for (; x < width; ++x) {
        int terms[3];
        JpegDecoder::chromaTermsOf(rowCb[x], rowCr[x], terms);
        int luma = rowY[x];
        o[3 * x] = clampSample(luma + terms[bgr ? 2 : 0]);
        o[3 * x + 1] = clampSample(luma + terms[1]);
        o[3 * x + 2] = clampSample(luma + terms[bgr ? 0 : 2]);
    }
}

// Sixteen-lane variants for processors with 256-bit vectors (x86 AVX2, chosen at run time): the terms of sixteen
// chroma pairs at once, and the pixels interleaved by byte shuffles instead of word arithmetic: a
// tenth off the whole decode of the 4000x3000 cases (bench/jpeg_bench). Integer arithmetic only, to the
// same values as the portable code.
#if defined(__x86_64__) || defined(__i386__)
using U8x16 = uint8_t __attribute__((vector_size(16)));
using I16x16 = int16_t __attribute__((vector_size(32)));

#define ZELK_WIDE inline __attribute__((always_inline, target("avx2")))

struct WideTermPieces {
    I16x16 r[3], b[3], gb[4], gr[4];
};

WideTermPieces makeWideTermPieces()
{
    const TermPieces& narrow = termPieces();
    WideTermPieces p;
    auto widen = [](const I16x8& v) { return __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7); };
    for (int i = 0; i < 3; ++i) {
        p.r[i] = widen(narrow.r[i]);
        p.b[i] = widen(narrow.b[i]);
    }
    for (int i = 0; i < 4; ++i) {
        p.gb[i] = widen(narrow.gb[i]);
        p.gr[i] = widen(narrow.gr[i]);
    }
    return p;
}

const WideTermPieces& wideTermPieces()
{
    static const WideTermPieces pieces = makeWideTermPieces();
    return pieces;
}

template <int Shift>
ZELK_WIDE void floorProductWide(const I16x16& d, const I16x16* k, I16x16* out)
{
    I16x16 t = d * k[1] + ((d * k[0]) >> 8);
    t = d * k[2] + (t >> 8);
    *out = t >> (Shift - 16);
}

// termsOfEight on sixteen pairs.
ZELK_WIDE void termsOfSixteen(const U8x16& cb8, const U8x16& cr8, const WideTermPieces& k, I16x16 terms[3])
{
    const I16x16 cb = __builtin_convertvector(cb8, I16x16), cr = __builtin_convertvector(cr8, I16x16);
    floorProductWide<23>(cr - 128, k.r, &terms[0]);
    floorProductWide<23>(cb - 128, k.b, &terms[2]);
    const I16x16 eb = 128 - cb, er = 128 - cr;
    I16x16 t = eb * k.gb[1] + er * k.gr[1] + ((eb * k.gb[0] + er * k.gr[0]) >> 7);
    t = eb * k.gb[2] + er * k.gr[2] + (t >> 7);
    t = eb * k.gb[3] + er * k.gr[3] + (t >> 7);
    terms[1] = t >> 4;
}

// Thirty-two pixels take 96 bytes, sixteen pixels each half: byte j of a half is channel j % 3 of its
// pixel j / 3. The byte shuffle picks within 128-bit lanes, so the first half's channel stands in the low
// lane and the second half's in the high one, and blocks[channel][b] takes the channel's bytes into
// their places in the 16-byte block b of each half and zero into the others.
struct InterleaveMasks {
    alignas(32) signed char blocks[3][3][32];
};

constexpr InterleaveMasks makeInterleaveMasks()
{
    InterleaveMasks m{};
    for (int channel = 0; channel < 3; ++channel) {
        for (int j = 0; j < 48; ++j) {
            const signed char pick = j % 3 == channel ? static_cast<signed char>(j / 3) : -128;
            m.blocks[channel][j / 16][j % 16] = m.blocks[channel][j / 16][16 + j % 16] = pick;
        }
    }
    return m;
}

constexpr InterleaveMasks kInterleaveMasks = makeInterleaveMasks();

// Thirty-two pixels, luma plus the terms of their first, second and third bytes clamped to 0..255, as
// exactly 96 bytes at p: the sixteen of lumaA and termsA, then the sixteen of lumaB and termsB, each
// 256-bit operation working on both, one in each lane. The saturating pack clamps as it narrows, in
// half the operations of clamping and then narrowing, and a permutation of its 64-bit quarters puts
// each half's bytes in its own lane; then three shuffles make a 16-byte block of each half, where
// two-vector shuffles took six for one (bench/jpeg_bench).
ZELK_WIDE void storeThirtyTwoPixels(const I16x16& lumaA, const I16x16 termsA[3], const I16x16& lumaB,
                                    const I16x16 termsB[3], unsigned char* p)
{
    const InterleaveMasks& m = kInterleaveMasks;
    __m256i channel[3];
    for (int k = 0; k < 3; ++k) {
        channel[k] = _mm256_permute4x64_epi64(
            _mm256_packus_epi16((__m256i)(lumaA + termsA[k]), (__m256i)(lumaB + termsB[k])), 0xD8);
    }
    for (int b = 0; b < 3; ++b) {
        __m256i block = _mm256_setzero_si256();
        for (int k = 0; k < 3; ++k) {
            const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(m.blocks[k][b]));
            block = _mm256_or_si256(block, _mm256_shuffle_epi8(channel[k], mask));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * b), _mm256_castsi256_si128(block));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 48 + 16 * b), _mm256_extracti128_si256(block, 1));
    }
}

template <int Rows>
__attribute__((target("avx2"))) void convertRowHalfChromaWide(const unsigned char* const* rowsY,
                                                             const unsigned char* __restrict rowCb,
                                                             const unsigned char* __restrict rowCr, bool bgr,
                                                             int width, unsigned char* const* rowsOut)
{
    const WideTermPieces& k = wideTermPieces();
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        U8x16 cb8, cr8;
        std::memcpy(&cb8, rowCb + x / 2, 16);
        std::memcpy(&cr8, rowCr + x / 2, 16);
        I16x16 terms[3], doubled[2][3];
        termsOfSixteen(cb8, cr8, k, terms);
        if (bgr) std::swap(terms[0], terms[2]);
        for (int c = 0; c < 3; ++c) {
            doubled[0][c] = __builtin_shufflevector(terms[c], terms[c], 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
            doubled[1][c] = __builtin_shufflevector(terms[c], terms[c], 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14,
                                                    14, 15, 15);
        }
        for (int row = 0; row < Rows; ++row) {
            U8x16 y0, y1;
            std::memcpy(&y0, rowsY[row] + x, 16);
            std::memcpy(&y1, rowsY[row] + x + 16, 16);
            storeThirtyTwoPixels(__builtin_convertvector(y0, I16x16), doubled[0], __builtin_convertvector(y1, I16x16),
                                 doubled[1], rowsOut[row] + 3 * x);
        }
    }
    if (x < width) {
        const unsigned char* restY[Rows];
        unsigned char* restOut[Rows];
        for (int row = 0; row < Rows; ++row) {
            restY[row] = rowsY[row] + x;
            restOut[row] = rowsOut[row] + 3 * x;
        }
        convertRowHalfChroma<Rows>(restY, rowCb + x / 2, rowCr + x / 2, bgr, width - x, restOut);
    }
}

__attribute__((target("avx2"))) void convertRowFullChromaWide(const unsigned char* __restrict rowY,
                                                             const unsigned char* __restrict rowCb,
                                                             const unsigned char* __restrict rowCr, bool bgr,
                                                             int width, unsigned char* __restrict o)
{
    const WideTermPieces& k = wideTermPieces();
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        I16x16 luma[2], terms[2][3];
        for (int h = 0; h < 2; ++h) {
            U8x16 y8, cb8, cr8;
            std::memcpy(&y8, rowY + x + 16 * h, 16);
            std::memcpy(&cb8, rowCb + x + 16 * h, 16);
            std::memcpy(&cr8, rowCr + x + 16 * h, 16);
            termsOfSixteen(cb8, cr8, k, terms[h]);
            if (bgr) std::swap(terms[h][0], terms[h][2]);
            luma[h] = __builtin_convertvector(y8, I16x16);
        }
        storeThirtyTwoPixels(luma[0], terms[0], luma[1], terms[1], o + 3 * x);
    }
    if (x < width) convertRowFullChroma(rowY + x, rowCb + x, rowCr + x, bgr, width - x, o + 3 * x);
}
#endif

}  // namespace

int JpegDecoder::prepareConversion()
{
    if (!picture) {
        picture.reset(new (std::nothrow) RgbImage(width, height));
        if (!picture || !picture->pixels()) {
            picture.reset();
            return 0;
        }
    }
    terms.reset(new (std::nothrow) int16_t[(static_cast<size_t>(width) + 1) * 3]);
    return terms != nullptr;
}

void JpegDecoder::convertMcuRow(int mcuRow)
{
    const unsigned char* rows[3];
    int rowLength[3], fh[3], fv[3];
    for (int i = 0; i < 3; ++i) {
        fh[i] = hMax / components[i].hSamp;
        fv[i] = vMax / components[i].vSamp;
        rowLength[i] = mcusPerRow * 8 * components[i].hSamp;
        rows[i] = components[i].rows.get();
    }
    // The other layouts: a subsampled chroma row serves several output rows, its terms worked out once.
    const size_t termsWidth = static_cast<size_t>(width) + 1;
    int16_t* toR = terms.get();
    int16_t* toG = toR + termsWidth;
    int16_t* toB = toG + termsWidth;
    auto chroma = fh[1] == 1 && fh[2] == 1 ? chromaTerms<1, 1> : chromaTerms<0, 0>;
    // Both chroma factors 2 means Y is at full resolution.
    const bool halfChroma = fh[1] == 2 && fh[2] == 2;
    auto convert = fh[0] == 1 ? convertRow<1> : convertRow<0>;
    const bool pairedRows = fv[0] == 1 && fv[1] == 2 && fv[2] == 2;
    const bool fullChroma = fh[0] == 1 && fh[1] == 1 && fh[2] == 1;

    auto full = convertRowFullChroma;
    auto halfOne = convertRowHalfChroma<1>;
    auto halfTwo = convertRowHalfChroma<2>;
#if defined(__x86_64__) || defined(__i386__)
    if (wideVectors && processorHasWideVectors()) {
        full = convertRowFullChromaWide;
        halfOne = convertRowHalfChromaWide<1>;
        halfTwo = convertRowHalfChromaWide<2>;
    }
#endif

    const int top = mcuRow * 8 * vMax;
    const int bottom = std::min(height, top + 8 * vMax);
    const unsigned char* lastCb = nullptr;
    const unsigned char* lastCr = nullptr;
    for (int y = top; y < bottom; ++y) {
        const int line = y - top;
        const unsigned char* rowCb = rows[1] + static_cast<size_t>(line / fv[1]) * rowLength[1];
        const unsigned char* rowCr = rows[2] + static_cast<size_t>(line / fv[2]) * rowLength[2];
        const unsigned char* rowY = rows[0] + static_cast<size_t>(line / fv[0]) * rowLength[0];
        unsigned char* o = picture->pixels() + static_cast<size_t>(y) * width * 3;
        if (fullChroma) {
            full(rowY, rowCb, rowCr, bgr, width, o);
        } else if (halfChroma && pairedRows && y + 1 < bottom) {
            // line is even here (an MCU row has 8 * vMax lines): lines y and y + 1 take the same chroma row.
            const unsigned char* rowsY[2] = {rowY, rowY + rowLength[0]};
            unsigned char* rowsOut[2] = {o, o + static_cast<size_t>(width) * 3};
            halfTwo(rowsY, rowCb, rowCr, bgr, width, rowsOut);
            ++y;
        } else if (halfChroma) {
            halfOne(&rowY, rowCb, rowCr, bgr, width, &o);
        } else {
            if (rowCb != lastCb || rowCr != lastCr) {
                chroma(rowCb, rowCr, fh, width, toR, toG, toB);
                lastCb = rowCb;
                lastCr = rowCr;
            }
            convert(rowY, fh[0], bgr ? toB : toR, toG, bgr ? toR : toB, width, o);
        }
    }
}

}  // namespace zelk
