// The inverse DCT: the AAN float factorisation on blocks that come dequantised and prescaled from the
// entropy decoder (bench/jpeg_bench), then level shift, clamp and truncation toward zero.
#include "jpeg/decoder_local.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "runtime/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace zelk {

// The scale factors of the AAN inverse DCT folded into the quantisation table, with the 1/8 of the
// two-dimensional transform: entry (v, u) times a(v) a(u) / 8, a(0) = 1, a(k) = sqrt(2) cos(k pi / 16).
void JpegDecoder::prepareScaledQuant(JpegComponent& component)
{
    double a[8];
    for (int k = 0; k < 8; ++k) a[k] = k == 0 ? 1.0 : std::sqrt(2.0) * std::cos(k * std::numbers::pi / 16);
    for (int z = 0; z < 64; ++z) {
        int n = kBlockPosition[z];
        component.scaledQuant[z] = static_cast<float>(component.quant[z] * a[n / 8] * a[n % 8] / 8);
    }
}

namespace {

// Level shift, clamp to 0..255 and truncation toward zero.
inline unsigned char levelShift(float s)
{
    float v = s + 128.0f;
    v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
    return static_cast<unsigned char>(v);
}

// Eight floats: a row of a block, where the processor has 256-bit vectors. Four: half a row, for 128-bit
// vectors, so that a pass over eight rows fits the sixteen registers.
using F8 = float __attribute__((vector_size(32)));
using I8 = int32_t __attribute__((vector_size(32)));
using F4 = float __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));
using I16x16 = int16_t __attribute__((vector_size(32)));
using U8x16 = uint8_t __attribute__((vector_size(16)));

#define ZELK_INLINE inline __attribute__((always_inline))

// One pass of the AAN factorisation of the 8-point inverse DCT on prescaled input, on the columns of
// in at once (row k in in[k], one lane per column, four or eight of them), into out[j] for output j.
// With UpperZero, rows 4 to 7 are known to be 0 and are not read: adding or multiplying zeros is exact,
// so in single precision the results are the same (with wider x87 evaluation they may differ in the
// last place).
template <bool UpperZero, typename V>
ZELK_INLINE void idctPass(const V* in, V* out)
{
    const V k2Cos4 = V{} + 1.414213562f;                // 2 cos(4 pi / 16)
    const V k2Cos2 = V{} + 1.847759065f;                // 2 cos(2 pi / 16)
    const V k2Cos2MinusCos6 = V{} + 1.082392200f;       // 2 (cos(2 pi / 16) - cos(6 pi / 16))
    const V kMinus2Cos2PlusCos6 = V{} - 2.613125930f;   // -2 (cos(2 pi / 16) + cos(6 pi / 16))
    V t0 = in[0], t1 = in[2];
    V t2 = UpperZero ? V{} : in[4], t3 = UpperZero ? V{} : in[6];
    V t10 = t0 + t2, t11 = t0 - t2;
    V t13 = t1 + t3, t12 = (t1 - t3) * k2Cos4 - t13;
    t0 = t10 + t13;
    t3 = t10 - t13;
    t1 = t11 + t12;
    t2 = t11 - t12;

    V t4 = in[1], t5 = in[3];
    V t6 = UpperZero ? V{} : in[5], t7 = UpperZero ? V{} : in[7];
    V z13 = t6 + t5, z10 = t6 - t5, z11 = t4 + t7, z12 = t4 - t7;
    t7 = z11 + z13;
    V odd11 = (z11 - z13) * k2Cos4;
    V z5 = (z10 + z12) * k2Cos2;
    V odd10 = k2Cos2MinusCos6 * z12 - z5;
    V odd12 = kMinus2Cos2PlusCos6 * z10 + z5;
    t6 = odd12 - t7;
    t5 = odd11 - t6;
    t4 = odd10 + t5;

    out[0] = t0 + t7;
    out[7] = t0 - t7;
    out[1] = t1 + t6;
    out[6] = t1 - t6;
    out[2] = t2 + t5;
    out[5] = t2 - t5;
    out[4] = t3 + t4;
    out[3] = t3 - t4;
}

// t[i] = lane i of every m[j], in the order of j given by the template: an 8 x 8 transposition in
// three rounds of shuffles (pairs, then quadruples, then halves).
template <int J0, int J1, int J2, int J3, int J4, int J5, int J6, int J7>
ZELK_INLINE void transpose(const F8* m, F8* t)
{
    const F8 a0 = __builtin_shufflevector(m[J0], m[J1], 0, 8, 1, 9, 4, 12, 5, 13);
    const F8 a1 = __builtin_shufflevector(m[J0], m[J1], 2, 10, 3, 11, 6, 14, 7, 15);
    const F8 a2 = __builtin_shufflevector(m[J2], m[J3], 0, 8, 1, 9, 4, 12, 5, 13);
    const F8 a3 = __builtin_shufflevector(m[J2], m[J3], 2, 10, 3, 11, 6, 14, 7, 15);
    const F8 a4 = __builtin_shufflevector(m[J4], m[J5], 0, 8, 1, 9, 4, 12, 5, 13);
    const F8 a5 = __builtin_shufflevector(m[J4], m[J5], 2, 10, 3, 11, 6, 14, 7, 15);
    const F8 a6 = __builtin_shufflevector(m[J6], m[J7], 0, 8, 1, 9, 4, 12, 5, 13);
    const F8 a7 = __builtin_shufflevector(m[J6], m[J7], 2, 10, 3, 11, 6, 14, 7, 15);
    const F8 b0 = __builtin_shufflevector(a0, a2, 0, 1, 8, 9, 4, 5, 12, 13);
    const F8 b1 = __builtin_shufflevector(a0, a2, 2, 3, 10, 11, 6, 7, 14, 15);
    const F8 b2 = __builtin_shufflevector(a1, a3, 0, 1, 8, 9, 4, 5, 12, 13);
    const F8 b3 = __builtin_shufflevector(a1, a3, 2, 3, 10, 11, 6, 7, 14, 15);
    const F8 b4 = __builtin_shufflevector(a4, a6, 0, 1, 8, 9, 4, 5, 12, 13);
    const F8 b5 = __builtin_shufflevector(a4, a6, 2, 3, 10, 11, 6, 7, 14, 15);
    const F8 b6 = __builtin_shufflevector(a5, a7, 0, 1, 8, 9, 4, 5, 12, 13);
    const F8 b7 = __builtin_shufflevector(a5, a7, 2, 3, 10, 11, 6, 7, 14, 15);
    t[0] = __builtin_shufflevector(b0, b4, 0, 1, 2, 3, 8, 9, 10, 11);
    t[1] = __builtin_shufflevector(b1, b5, 0, 1, 2, 3, 8, 9, 10, 11);
    t[2] = __builtin_shufflevector(b2, b6, 0, 1, 2, 3, 8, 9, 10, 11);
    t[3] = __builtin_shufflevector(b3, b7, 0, 1, 2, 3, 8, 9, 10, 11);
    t[4] = __builtin_shufflevector(b0, b4, 4, 5, 6, 7, 12, 13, 14, 15);
    t[5] = __builtin_shufflevector(b1, b5, 4, 5, 6, 7, 12, 13, 14, 15);
    t[6] = __builtin_shufflevector(b2, b6, 4, 5, 6, 7, 12, 13, 14, 15);
    t[7] = __builtin_shufflevector(b3, b7, 4, 5, 6, 7, 12, 13, 14, 15);
}

// Level shift and clamp in float, so that the integers are 0..255 and become bytes as they are; then
// truncation toward zero.
template <typename V, typename I>
ZELK_INLINE void samplesOf(const V& s, I* words)
{
    const V low = V{}, high = V{} + 255.0f;
    V v = s + 128.0f;
    v = v > low ? v : low;
    v = v < high ? v : high;
    *words = __builtin_convertvector(v, I);
}

// Two rows of samples as 16-bit numbers in order, narrowed to bytes.
ZELK_INLINE void storeTwoRows(const I16x16& samples, unsigned char* out, int stride)
{
    const U8x16 bytes = __builtin_convertvector(samples, U8x16);
    std::memcpy(out, &bytes, 8);
    std::memcpy(out + stride, reinterpret_cast<const unsigned char*>(&bytes) + 8, 8);
}

// An even column's word or-ed with the odd one's shifted up 16 bits gives the row's samples as 16-bit
// numbers in order, and those narrow to bytes in a few vector steps: fewer than putting 32-bit
// numbers in order (bench/jpeg_bench).
template <typename I>
ZELK_INLINE void pairUp(const I& even, const I& odd, I* pairs)
{
    if constexpr (std::endian::native == std::endian::little) *pairs = even | (odd << 16);
    else *pairs = odd | (even << 16);
}

// t[i] = lane i of a, b, c, d.
ZELK_INLINE void transpose4(F4 a, F4 b, F4 c, F4 d, F4* t)
{
    const F4 abLow = __builtin_shufflevector(a, b, 0, 4, 1, 5), abHigh = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const F4 cdLow = __builtin_shufflevector(c, d, 0, 4, 1, 5), cdHigh = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    t[0] = __builtin_shufflevector(abLow, cdLow, 0, 1, 4, 5);
    t[1] = __builtin_shufflevector(abLow, cdLow, 2, 3, 6, 7);
    t[2] = __builtin_shufflevector(abHigh, cdHigh, 0, 1, 4, 5);
    t[3] = __builtin_shufflevector(abHigh, cdHigh, 2, 3, 6, 7);
}

// The same transform in half rows: the first pass on the left and the right four columns, the
// transposition in 4 x 4 pieces into the even and the odd output columns, the second pass on each.
// With UpperZero the right half is zero and so is its pass.
template <bool UpperZero>
ZELK_INLINE void transformNarrow(const float* block, unsigned char* out, int stride)
{
    F4 in[8], left[8], right[8], even[8], odd[8];
#pragma GCC unroll 8
    for (int k = 0; k < (UpperZero ? 4 : 8); ++k) std::memcpy(&in[k], block + 8 * k, sizeof in[k]);
    idctPass<UpperZero>(in, left);
    transpose4(left[0], left[2], left[4], left[6], even);
    transpose4(left[1], left[3], left[5], left[7], odd);
    if constexpr (!UpperZero) {
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) std::memcpy(&in[k], block + 8 * k + 4, sizeof in[k]);
        idctPass<UpperZero>(in, right);
        transpose4(right[0], right[2], right[4], right[6], even + 4);
        transpose4(right[1], right[3], right[5], right[7], odd + 4);
    }
    idctPass<UpperZero>(even, left);
    idctPass<UpperZero>(odd, right);
    for (int y = 0; y < 8; y += 2) {
        // Through memory: the compiler builds the 256-bit vector from 128-bit halves badly.
        I4 e, o, pairs[2];
        for (int r = 0; r < 2; ++r) {
            samplesOf(left[y + r], &e);
            samplesOf(right[y + r], &o);
            pairUp(e, o, &pairs[r]);
        }
        I16x16 samples;
        std::memcpy(&samples, pairs, sizeof samples);
        storeTwoRows(samples, out + static_cast<size_t>(y) * stride, stride);
    }
}

void transformPortable(const float* block, unsigned char* out, int stride) { transformNarrow<false>(block, out, stride); }
void cornerPortable(const float* block, unsigned char* out, int stride) { transformNarrow<true>(block, out, stride); }

// Whole rows in 256-bit vectors where the processor has them: a pass takes eight operations where
// half rows take sixteen (bench/jpeg_bench). Each sample comes out of the very same single-precision
// operations in both (add, subtract, multiply; no fused multiply-add), so their bytes are the same.
#if defined(__x86_64__) || defined(__i386__)
// The block holds the coefficients transposed (kBlockPosition), so the first pass over its rows is the
// pass along the rows of the coefficients; one transposition later the second pass runs down the
// columns. With UpperZero all coefficients lie in the block's top-left 4 x 4 corner, as most do
// (bench/jpeg_bench): then rows 4 to 7 of both passes' input are zero.
//
// The samples leave through the saturating packs, which clamp below 0 and so take the place of the
// lower clamp: a sum that truncates to a negative integer or overflows the conversion (which gives the
// most negative integer) becomes 0, as after clamping to 0 first, and only the upper clamp is left to
// do in float. Then one permutation puts four rows' bytes in order: about a sixth fewer
// instructions than clamping both ways and narrowing two rows at a time (bench/jpeg_bench).
template <bool UpperZero>
__attribute__((always_inline, target("avx2"))) inline void transformWide(const float* block, unsigned char* out,
                                                                          int stride)
{
    F8 rows[8], pass[8];
#pragma GCC unroll 8
    for (int k = 0; k < (UpperZero ? 4 : 8); ++k) std::memcpy(&rows[k], block + 8 * k, sizeof rows[k]);
    idctPass<UpperZero>(rows, pass);
    transpose<0, 1, 2, 3, 4, 5, 6, 7>(pass, rows);
    idctPass<UpperZero>(rows, pass);
    const F8 high = F8{} + 255.0f;
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int y = 0; y < 8; y += 4) {
        __m256i w[4];
        for (int r = 0; r < 4; ++r) {
            F8 v = pass[y + r] + 128.0f;
            v = v < high ? v : high;
            w[r] = (__m256i)__builtin_convertvector(v, I8);
        }
        // In each 128-bit lane: the words of rows 0 and 1, then of 2 and 3, then the bytes of all four.
        const __m256i words01 = _mm256_packs_epi32(w[0], w[1]), words23 = _mm256_packs_epi32(w[2], w[3]);
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words01, words23), order);
        unsigned char* o = out + static_cast<size_t>(y) * stride;
        const __m128i low = _mm256_castsi256_si128(bytes), upper = _mm256_extracti128_si256(bytes, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o), low);
        _mm_storeh_pd(reinterpret_cast<double*>(o + stride), _mm_castsi128_pd(low));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 2 * stride), upper);
        _mm_storeh_pd(reinterpret_cast<double*>(o + 3 * stride), _mm_castsi128_pd(upper));
    }
}

__attribute__((target("avx2"))) void transformAvx2(const float* block, unsigned char* out, int stride)
{
    transformWide<false>(block, out, stride);
}
__attribute__((target("avx2"))) void cornerAvx2(const float* block, unsigned char* out, int stride)
{
    transformWide<true>(block, out, stride);
}
#endif

const BlockTransforms kPortableTransforms = {transformPortable, cornerPortable};

// Before main, so that every decode takes the same path; a decode before this (from another file's
// start-up) would take the portable one.
bool findWideVectors()
{
#if defined(__x86_64__) || defined(__i386__)
    return processorHasAvx2();
#else
    return false;
#endif
}

const bool kWideVectors = findWideVectors();

}  // namespace

bool processorHasWideVectors() { return kWideVectors; }

const BlockTransforms& JpegDecoder::portableTransforms() { return kPortableTransforms; }

const BlockTransforms* JpegDecoder::wideTransforms()
{
#if defined(__x86_64__) || defined(__i386__)
    static const BlockTransforms avx2 = {transformAvx2, cornerAvx2};
    if (kWideVectors) return &avx2;
#endif
    return nullptr;
}

void JpegDecoder::inverseDct(const float* block, unsigned char* out, int stride)
{
    (wideTransforms() ? *wideTransforms() : kPortableTransforms).full(block, out, stride);
}

void JpegDecoder::inverseDctCorner(const float* block, unsigned char* out, int stride)
{
    (wideTransforms() ? *wideTransforms() : kPortableTransforms).corner(block, out, stride);
}

namespace {

// Zeros the first Columns entries of the first rows rows of an 8 x 8 float block.
template <int Columns>
inline void clearFloats(float* block, int rows)
{
    using Float4 = float __attribute__((vector_size(16)));
    const Float4 zero = {};
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < Columns; c += 4) std::memcpy(block + 8 * r + c, &zero, sizeof zero);
    }
}

}  // namespace

// Rows and columns 4 to 7 have bit 2 of their index set (natural index bits 5, 2). The next block
// starts from zeros again: only what can hold a coefficient is cleared, in 16-byte stores (a memset of
// the block became a slow rep stos, bench/jpeg_bench).
void JpegDecoder::transformBlock(const BlockTransforms& transforms, float* block, unsigned spread, unsigned char* out,
                                 int stride)
{
    if (spread == 0) {
        // Only the DC coefficient: every sample of the transform is F(0,0) / 8.
        unsigned char sample = levelShift(block[0]);
        for (int y = 0; y < 8; ++y) std::memset(out + y * stride, sample, 8);
        block[0] = 0;
    } else if ((spread & 0x24) == 0) {
        transforms.corner(block, out, stride);
        clearFloats<4>(block, 4);
    } else {
        transforms.full(block, out, stride);
        clearFloats<8>(block, 8);
    }
}

}  // namespace zelk
