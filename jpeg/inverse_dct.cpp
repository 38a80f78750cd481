// The inverse DCT: the AAN float factorisation on blocks that come dequantised and prescaled from the
// entropy decoder (bench/jpeg_bench), then level shift, clamp and truncation toward zero.
#include "jpeg/decoder_local.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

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

// One pass of the AAN factorisation of the 8-point inverse DCT on prescaled input, on each column c
// of in (in[k * 8 + c], k = 0..7) into the same column of res: the same operations on eight lanes,
// which the compiler turns into vector code. With UpperZero, entries 4 to 7 of every column are known
// to be 0 and are not read: adding or multiplying zeros is exact, so in single precision the results
// are the same (with wider x87 evaluation they may differ in the last place).
template <bool UpperZero, bool Transpose>
inline void idctFourColumns(const float* __restrict in, float* __restrict res)
{
    const float k2Cos4 = 1.414213562f;                // 2 cos(4 pi / 16)
    const float k2Cos2 = 1.847759065f;                // 2 cos(2 pi / 16)
    const float k2Cos2MinusCos6 = 1.082392200f;       // 2 (cos(2 pi / 16) - cos(6 pi / 16))
    const float kMinus2Cos2PlusCos6 = -2.613125930f;  // -2 (cos(2 pi / 16) + cos(6 pi / 16))
    for (int c = 0; c < 4; ++c) {
        float t0 = in[0 * 8 + c], t1 = in[2 * 8 + c];
        float t2 = UpperZero ? 0.0f : in[4 * 8 + c], t3 = UpperZero ? 0.0f : in[6 * 8 + c];
        float t10 = t0 + t2, t11 = t0 - t2;
        float t13 = t1 + t3, t12 = (t1 - t3) * k2Cos4 - t13;
        t0 = t10 + t13;
        t3 = t10 - t13;
        t1 = t11 + t12;
        t2 = t11 - t12;

        float t4 = in[1 * 8 + c], t5 = in[3 * 8 + c];
        float t6 = UpperZero ? 0.0f : in[5 * 8 + c], t7 = UpperZero ? 0.0f : in[7 * 8 + c];
        float z13 = t6 + t5, z10 = t6 - t5, z11 = t4 + t7, z12 = t4 - t7;
        t7 = z11 + z13;
        float odd11 = (z11 - z13) * k2Cos4;
        float z5 = (z10 + z12) * k2Cos2;
        float odd10 = k2Cos2MinusCos6 * z12 - z5;
        float odd12 = kMinus2Cos2PlusCos6 * z10 + z5;
        t6 = odd12 - t7;
        t5 = odd11 - t6;
        t4 = odd10 + t5;

        // Transposed: column c of the input becomes row c of the result, its even outputs in columns
        // 0 to 3 and the odd ones in 4 to 7 (storeSamples puts them back in order).
        const int along = Transpose ? 1 : 8, across = Transpose ? 8 : 1;
        auto at = [](int j) { return Transpose ? (j & 1) * 4 + j / 2 : j; };
        float* o = res + c * across;
        o[at(0) * along] = t0 + t7;
        o[at(7) * along] = t0 - t7;
        o[at(1) * along] = t1 + t6;
        o[at(6) * along] = t1 - t6;
        o[at(2) * along] = t2 + t5;
        o[at(5) * along] = t2 - t5;
        o[at(4) * along] = t3 + t4;
        o[at(3) * along] = t3 - t4;
    }
}

// Four columns at a time: one SSE-sized vector per value, so that the pass fits in the registers.
template <bool UpperZero, bool Transpose>
inline void idctColumns(const float* __restrict in, float* __restrict res)
{
    idctFourColumns<UpperZero, Transpose>(in, res);
    idctFourColumns<UpperZero, Transpose>(in + 4, res + (Transpose ? 32 : 4));
}

// The samples come with the columns of each row in the order 0, 2, 4, 6, 1, 3, 5, 7 (idctFourColumns).
inline void storeSamples(const float* __restrict samples, unsigned char* out, int stride)
{
    // Clamped in float, so the integers are 0..255 and become bytes as they are.
    alignas(16) int32_t words[64];
    for (int i = 0; i < 64; ++i) {
        float v = samples[i] + 128.0f;
        v = v > 0.0f ? v : 0.0f;
        v = v < 255.0f ? v : 255.0f;
        words[i] = static_cast<int>(v);
    }
    // An even column's word or-ed with the odd one's shifted up 16 bits gives the row's samples as
    // 16-bit numbers in order, and those narrow to bytes in a few vector steps: fewer than putting
    // 32-bit numbers in order (bench/jpeg_bench).
    using I32x4 = int32_t __attribute__((vector_size(16)));
    using I16x16 = int16_t __attribute__((vector_size(32)));
    using U8x16 = uint8_t __attribute__((vector_size(16)));
    for (int y = 0; y < 8; y += 2) {
        I32x4 w[4];
        std::memcpy(w, words + 8 * y, sizeof w);
        I32x4 rows[2];
        for (int r = 0; r < 2; ++r) {
            const I32x4 even = w[2 * r], odd = w[2 * r + 1];
            if constexpr (std::endian::native == std::endian::little) rows[r] = even | (odd << 16);
            else rows[r] = odd | (even << 16);
        }
        I16x16 halves;
        std::memcpy(&halves, rows, sizeof halves);
        const U8x16 bytes = __builtin_convertvector(halves, U8x16);
        std::memcpy(out + static_cast<size_t>(y) * stride, &bytes, 8);
        std::memcpy(out + static_cast<size_t>(y + 1) * stride, reinterpret_cast<const unsigned char*>(&bytes) + 8, 8);
    }
}

}  // namespace

// The block holds the coefficients transposed (kBlockPosition), so the first pass over its columns is
// the pass along the rows of the coefficients; one transposition later the second pass runs down the
// columns and leaves the samples in natural order. Then level shift, clamp and truncation toward zero.
void JpegDecoder::inverseDct(const float* block, unsigned char* out, int stride)
{
    alignas(16) float a[64];
    alignas(16) float b[64];
    idctColumns<false, true>(block, b);
    idctColumns<false, false>(b, a);
    storeSamples(a, out, stride);
}

// The same transform for a block whose coefficients all lie in its top-left 4 x 4 corner, as most do
// (bench/jpeg_bench): each pass reads only the first four entries of every column.
void JpegDecoder::inverseDctCorner(const float* block, unsigned char* out, int stride)
{
    alignas(16) float a[64];
    alignas(16) float b[64];
    // Columns 4 to 7 of the block are zero, and so are the rows of b they would fill: the second
    // pass does not read those rows.
    idctFourColumns<true, true>(block, b);
    idctColumns<true, false>(b, a);
    storeSamples(a, out, stride);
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
void JpegDecoder::transformBlock(float* block, unsigned spread, unsigned char* out, int stride)
{
    if (spread == 0) {
        // Only the DC coefficient: every sample of the transform is F(0,0) / 8.
        unsigned char sample = levelShift(block[0]);
        for (int y = 0; y < 8; ++y) std::memset(out + y * stride, sample, 8);
        block[0] = 0;
    } else if ((spread & 0x24) == 0) {
        inverseDctCorner(block, out, stride);
        clearFloats<4>(block, 4);
    } else {
        inverseDct(block, out, stride);
        clearFloats<8>(block, 8);
    }
}

}  // namespace zelk
