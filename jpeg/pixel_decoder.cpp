// The back half of the decoder: bit reader, Huffman decoding, inverse DCT, the scan loop with its
// restart markers, and the conversion of the three planes to RGB.
//
// Fast paths (measured with bench/jpeg_bench): the bit reader takes whole data bytes ahead into a 64-bit
// buffer, codes up to kLookupBits bits are found by one look-up, and the inverse DCT is the AAN float
// factorisation. None of them changes a result or a trace line: the look-ahead takes only bytes that the
// bit-by-bit reader would take without a word (data bytes inside the buffer, stuffed 0xFF 0x00 pairs),
// and wherever the buffer runs short the decoder falls back to reading bit by bit, so markers, stuffing
// errors and reads past the end are met exactly where the bit-by-bit reader meets them.
#include "jpeg/decoder_local.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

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

bool jpegLookahead = true;

void JpegDecoder::chromaTermsOf(int cb, int cr, int terms[3])
{
    const ColourTables& t = colourTables();
    terms[0] = t.crToR[cr];
    terms[1] = static_cast<int>((t.cbToG[cb] + t.crToG[cr]) >> 25);
    terms[2] = t.cbToB[cb];
}

// Resolves every kLookupBits-bit prefix with the same walk over maxCode that decodeHuffman makes.
void JpegDecoder::buildLookup(HuffmanTable& table, bool ac)
{
    for (int p = 0; p < (1 << kLookupBits); ++p) {
        table.lookup[p] = 0;
        table.fastCodes[p] = 0;
        int i = 0;
        int code = p >> (kLookupBits - 1);
        while (code > table.maxCode[i] && i < kLookupBits - 1) {
            ++i;
            code = p >> (kLookupBits - 1 - i);
        }
        if (code > table.maxCode[i]) continue;
        int length = i + 1;
        int symbol = table.values[table.valPtr[i] + code - table.minCode[i]];
        table.lookup[p] = static_cast<uint16_t>((length << 8) | symbol);
        int s = symbol & 15;
        if (!ac) {
            // A DC symbol is the difference's bit count; those above 15 take the checked path.
            if (symbol > 15 || length + symbol > kLookupBits) continue;
            int magnitude = symbol ? (p >> (kLookupBits - length - symbol)) & ((1 << symbol) - 1) : 0;
            table.fastCodes[p] = extendSign(magnitude, symbol) * 65536 + length + symbol;
            continue;
        }
        if (symbol == 0) table.fastCodes[p] = kFastEob | length;
        if (s == 0 || length + s > kLookupBits) continue;
        int magnitude = (p >> (kLookupBits - length - s)) & ((1 << s) - 1);
        int coefficient = extendSign(magnitude, s);
        table.fastCodes[p] = coefficient * 65536 + ((symbol >> 4) << 8) + length + s;
    }
}

int JpegDecoder::getBit(int* bit)
{
    if (bitsLeft == 0) {
        int b = readByte();
        bitsLeft = 8;
        bitBuffer = static_cast<uint64_t>(b) << 56;
        if (b == 0xFF) {
            int stuffed = readByte();
            if (stuffed != 0) {
                return fail(messageSink, kJpegInvalidData,
                            "Error - get bit expected a stuffed byte of 0, found 0x%X\n", stuffed);
            }
        }
    }
    *bit = static_cast<int>(bitBuffer >> 63);
    bitBuffer <<= 1;
    --bitsLeft;
    return 1;
}

// Takes data bytes ahead while they are plain: never a marker, never past the end. Eight bytes without
// a 0xFF among them are taken in one step, as many as fit; the step is inlined into the decoding loops
// and the byte-wise rest is not (bench/jpeg_bench).
inline void JpegDecoder::fillBits()
{
    if (!jpegLookahead) return;
    if (bitsLeft <= 56 && position <= input->size() - 8) {
        uint64_t word;
        std::memcpy(&word, input->data() + position, 8);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        // A byte 0xFF in word is a zero byte in ~word (the classic zero-byte test).
        uint64_t inverted = ~word;
        bool hasFF = ((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) != 0;
        if (!hasFF) {
            int bytes = (64 - bitsLeft) / 8;
            bitBuffer |= (word >> (64 - 8 * bytes)) << (64 - bitsLeft - 8 * bytes);
            bitsLeft += 8 * bytes;
            position += bytes;
            return;
        }
    }
    fillBitsBytewise();
}

void JpegDecoder::fillBitsBytewise()
{
    const unsigned char* data = input->data();
    const int size = input->size();
    while (bitsLeft <= 56 && position < size) {
        unsigned b = data[position];
        if (b == 0xFF) {
            if (position + 1 >= size || data[position + 1] != 0) return;
            position += 2;
        } else {
            position += 1;
        }
        bitBuffer |= static_cast<uint64_t>(b) << (56 - bitsLeft);
        bitsLeft += 8;
    }
}

// Gives back the whole bytes taken ahead, so position is where the bit-by-bit reader would have it;
// the current byte's unread bits stay.
void JpegDecoder::returnLookahead()
{
    int whole = bitsLeft / 8;
    for (int j = 0; j < whole; ++j) {
        unsigned b = static_cast<unsigned>(bitBuffer >> (64 - bitsLeft + 8 * j)) & 0xFF;
        position -= b == 0xFF ? 2 : 1;
    }
    bitsLeft -= 8 * whole;
    bitBuffer = bitsLeft ? bitBuffer & (~0ull << (64 - bitsLeft)) : 0;
}

void JpegDecoder::resetBits()
{
    returnLookahead();
    bitBuffer = 0;
    bitsLeft = 0;
}

// DECODE (T.81 Figure F.16), bit by bit. The walk ends after 16 bits: no code is longer.
int JpegDecoder::decodeHuffmanSlowly(const HuffmanTable& table, int* symbol)
{
    int bit = 0;
    if (!getBit(&bit)) {
        report(messageSink, "Error - get bit failed\n");
        return 0;
    }
    int code = bit;
    int i = 0;
    while (code > table.maxCode[i]) {
        if (i == 15) {
            return fail(messageSink, kJpegInvalidData, "Error - no Huffman code matches the next 16 bits\n");
        }
        if (!getBit(&bit)) {
            report(messageSink, "Error - get bit failed\n");
            return 0;
        }
        code = code * 2 + bit;
        ++i;
    }
    *symbol = table.values[table.valPtr[i] + code - table.minCode[i]];
    return 1;
}

inline int JpegDecoder::decodeHuffman(const HuffmanTable& table, int* symbol)
{
    if (bitsLeft < 16) fillBits();
    if (bitsLeft < 16) return decodeHuffmanSlowly(table, symbol);
    int entry = table.lookup[bitBuffer >> (64 - kLookupBits)];
    if (entry) {
        int length = entry >> 8;
        bitBuffer <<= length;
        bitsLeft -= length;
        *symbol = entry & 0xFF;
        return 1;
    }
    // Longer codes: continue the walk on the next bits, all of them already in the buffer.
    unsigned next16 = static_cast<unsigned>(bitBuffer >> 48);
    for (int i = kLookupBits; i < 16; ++i) {
        int code = static_cast<int>(next16 >> (15 - i));
        if (code <= table.maxCode[i]) {
            bitBuffer <<= i + 1;
            bitsLeft -= i + 1;
            *symbol = table.values[table.valPtr[i] + code - table.minCode[i]];
            return 1;
        }
    }
    return fail(messageSink, kJpegInvalidData, "Error - no Huffman code matches the next 16 bits\n");
}

// RECEIVE (T.81 Figure F.17).
inline int JpegDecoder::receiveBits(int count, int* value)
{
    if (count <= 0) {
        *value = 0;
        return 1;
    }
    if (bitsLeft < count) fillBits();
    if (bitsLeft >= count) {
        *value = static_cast<int>(bitBuffer >> (64 - count));
        bitBuffer <<= count;
        bitsLeft -= count;
        return 1;
    }
    int v = 0;
    for (int i = 0; i < count; ++i) {
        int bit = 0;
        if (!getBit(&bit)) {
            report(messageSink, "Error - get bit failed\n");
            return 0;
        }
        v = v * 2 + bit;
    }
    *value = v;
    return 1;
}

// EXTEND (T.81 Figure F.12); count is at most 16.
int JpegDecoder::extendSign(int value, int count)
{
    if (count == 0) return 0;
    if (value < (1 << (count - 1))) value = value - (1 << count) + 1;
    return value;
}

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

int JpegDecoder::runPastTheBlock()
{
    return fail(messageSink, kJpegInvalidData,
                "Error - a run of zeros takes the coefficient index past 63\n");
}

int JpegDecoder::decodeDcDifference(const HuffmanTable& table, int* diff)
{
    int t = 0;
    if (!decodeHuffman(table, &t)) {
        report(messageSink, "Error - Huffman decode failed\n");
        return 0;
    }
    // Differences of more bits than any precision has would overflow the receive arithmetic.
    if (t > 16) {
        return fail(messageSink, kJpegInvalidData,
                    "Error - a DC difference of %0d bits is out of range\n", t);
    }
    int value = 0;
    if (!receiveBits(t, &value)) {
        report(messageSink, "Error - receive failed\n");
        return 0;
    }
    *diff = extendSign(value, t);
    return 1;
}

// Figures F.12 to F.14, into a block that is all zero on entry. The block comes out dequantised, scaled
// for inverseDct and in its transposed natural order (kBlockPosition), with the positions written
// or-ed together in `spread`: 0 when only the DC coefficient is set, as every other position is
// non-zero. Returns 1 for success and 0 for failure.
int JpegDecoder::decodeBlock(JpegComponent& component, float* block)
{
    int diff = 0;
    if (bitsLeft < 16) fillBits();
    // The difference's code and bits in one look-up, where they are in the buffer (bench/jpeg_bench).
    int32_t fastDc = bitsLeft >= kLookupBits ? component.dcTable->fastCodes[bitBuffer >> (64 - kLookupBits)] : 0;
    if (fastDc) {
        int length = fastDc & 0xFF;
        bitBuffer <<= length;
        bitsLeft -= length;
        diff = fastDc >> 16;
    } else if (!decodeDcDifference(*component.dcTable, &diff)) {
        return 0;
    }
    component.predictor += static_cast<uint32_t>(diff);
    unsigned positions = 0;
    block[0] = static_cast<float>(static_cast<int32_t>(component.predictor)) * component.scaledQuant[0];

    const HuffmanTable& ac = *component.acTable;
    // The look-up path keeps the bit reader's state in locals, so that it stays in registers; the
    // members are brought up to date around every call.
    uint64_t buffer = bitBuffer;
    int left = bitsLeft;
    auto refill = [&] {
        bitBuffer = buffer;
        bitsLeft = left;
        fillBits();
        buffer = bitBuffer;
        left = bitsLeft;
        return left >= kLookupBits;
    };
    for (int k = 1;;) {
        if (left >= 16 || refill()) {
            int32_t fast = ac.fastCodes[buffer >> (64 - kLookupBits)];
            if (fast) {
                int length = fast & 0xFF;
                buffer <<= length;
                left -= length;
                // One comparison for the common case: the end of block's run is past any index.
                k += (fast >> 8) & 0xFF;
                if (k < 63) [[likely]] {
                    block[kBlockPosition[k]] = static_cast<float>(fast >> 16) * component.scaledQuant[k];
                    positions |= kBlockPosition[k];
                    ++k;
                    continue;
                }
                if (fast & kFastEob) break;
                if (k > 63) return runPastTheBlock();
                block[kBlockPosition[63]] = static_cast<float>(fast >> 16) * component.scaledQuant[63];
                positions |= kBlockPosition[63];
                break;
            }
        }
        bitBuffer = buffer;
        bitsLeft = left;
        int rs = 0;
        if (!decodeHuffman(ac, &rs)) {
            report(messageSink, "Error - Huffman decode failed\n");
            return 0;
        }
        int s = rs & 15;
        int r = rs >> 4;
        buffer = bitBuffer;
        left = bitsLeft;
        if (s == 0) {
            if (r != 15) break;
            // ZRL: sixteen zeros, which may reach but not pass the end of the block.
            k += 16;
            if (k > 64) return runPastTheBlock();
            continue;
        }
        k += r;
        if (k > 63) return runPastTheBlock();
        int value = 0;
        if (!receiveBits(s, &value)) {
            report(messageSink, "Error - receive failed\n");
            return 0;
        }
        block[kBlockPosition[k]] = static_cast<float>(extendSign(value, s)) * component.scaledQuant[k];
        positions |= kBlockPosition[k];
        buffer = bitBuffer;
        left = bitsLeft;
        if (k == 63) break;
        ++k;
    }
    bitBuffer = buffer;
    bitsLeft = left;
    spread = positions;
    return 1;
}

namespace {

// Level shift, clamp to 0..255 and truncation toward zero.
inline unsigned char levelShift(float s)
{
    float v = s + 128.0f;
    v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
    return static_cast<unsigned char>(v);
}

}  // namespace

namespace {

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

int JpegDecoder::decodeMcu(int index)
{
    int mcuColumn = index % mcusPerRow;
    int mcuRow = index / mcusPerRow;
    for (JpegComponent& c : components) {
        int planeWidth = mcusPerRow * c.hSamp * 8;
        for (int b = 0; b < c.vSamp; ++b) {
            for (int a = 0; a < c.hSamp; ++a) {
                if (!decodeBlock(c, block)) {
                    report(messageSink, "Error - decode DCT coefficients failed\n");
                    return 0;
                }
                size_t blockRow = static_cast<size_t>(mcuRow) * c.vSamp + b;
                size_t blockColumn = static_cast<size_t>(mcuColumn) * c.hSamp + a;
                unsigned char* out = c.plane.get() + blockRow * 8 * planeWidth + blockColumn * 8;
                if (spread == 0) {
                    // Only the DC coefficient: every sample of the transform is F(0,0) / 8.
                    unsigned char sample = levelShift(block[0]);
                    for (int y = 0; y < 8; ++y) std::memset(out + y * planeWidth, sample, 8);
                    block[0] = 0;
                } else {
                    // Rows and columns 4 to 7 have bit 2 of their index set (natural index bits 5, 2).
                    // The next block starts from zeros again: only what can hold a coefficient is
                    // cleared, in 16-byte stores (a memset of the block became a slow rep stos,
                    // bench/jpeg_bench).
                    if ((spread & 0x24) == 0) {
                        inverseDctCorner(block, out, planeWidth);
                        clearFloats<4>(block, 4);
                    } else {
                        inverseDct(block, out, planeWidth);
                        clearFloats<8>(block, 8);
                    }
                }
            }
        }
    }
    return 1;
}

int JpegDecoder::decodeScanData()
{
    mcusPerRow = (width + 8 * hMax - 1) / (8 * hMax);
    mcuRows = (height + 8 * vMax - 1) / (8 * vMax);
    int total = mcusPerRow * mcuRows;
    report(messageSink, "MCU: H %0d, V: %0d, total: %0d\n", mcusPerRow, mcuRows, total);

    static const char* const planeErrors[3] = {
        "Error - insufficient memory to hold decoded Y component\n",
        "Error - insufficient memory to hold decoded Cb component\n",
        "Error - insufficient memory to hold decoded Cr component\n",
    };
    for (int i = 0; i < 3; ++i) {
        JpegComponent& c = components[i];
        // A second scan decodes into fresh planes.
        c.plane.reset();
        uint64_t bytes = static_cast<uint64_t>(c.hSamp) * c.vSamp * static_cast<uint64_t>(total) * 64;
        if (bytes <= SIZE_MAX) c.plane.reset(new (std::nothrow) unsigned char[static_cast<size_t>(bytes)]);
        if (!c.plane) {
            return fail(messageSink, kJpegOutOfMemory, "%s", planeErrors[i]);
        }
        prepareScaledQuant(c);
        c.predictor = 0;
    }
    resetBits();
    report(messageSink, "\nDecoding MCU ");

    int expected = 0;
    for (int i = 0; i < total; ++i) {
        if (total >= 40 && i % (total / 40) == 0) report(messageSink, ".");
        if (!decodeMcu(i)) {
            report(messageSink, "Error - decoding MCU failed\n");
            return 0;
        }
        if (restartInterval == 0 || (i + 1) % restartInterval != 0 || i == total - 1) continue;
        returnLookahead();
        int code = 0;
        if (!expectMarker(&code)) {
            report(messageSink, "Error - a marker was expected, but not found\n");
            return 0;
        }
        if (code < 0xD0 || code > 0xD7) {
            return fail(messageSink, kJpegInvalidData,
                        "Error - expected an RSTm marker, found 0x%02X\n", code);
        }
        if ((code & 7) != expected) {
            return fail(messageSink, kJpegInvalidData,
                        "Error - expected restart marker RST%0d, found RST%0d\n", expected, code & 7);
        }
        expected = (expected + 1) % 8;
        for (JpegComponent& c : components) c.predictor = 0;
        resetBits();
    }
    report(messageSink, "\n");
    // The frame's marker loop reads on from where the bit-by-bit reader would stand.
    returnLookahead();
    scanDecoded = true;
    return 1;
}

namespace {

// The chroma terms of one chroma row, per output column (per chroma sample when both factors are 2).
// F = 0: any factor, divided at run time; 1 compiles to plain indexing.
template <int FCB, int FCR>
void chromaTerms(const unsigned char* rowCb, const unsigned char* rowCr, const int fh[3], int width,
                 int16_t* toR, int16_t* toG, int16_t* toB)
{
    const ColourTables& t = colourTables();
    if (FCB == 2 && FCR == 2) {
        // Each chroma sample serves two columns: one entry per sample (convertRowHalfChroma).
        for (int j = 0; 2 * j < width; ++j) {
            int cb = rowCb[j], cr = rowCr[j];
            toR[j] = static_cast<int16_t>(t.crToR[cr]);
            toG[j] = static_cast<int16_t>((t.cbToG[cb] + t.crToG[cr]) >> 25);
            toB[j] = static_cast<int16_t>(t.cbToB[cb]);
        }
        return;
    }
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

// Y at full and chroma at half horizontal resolution (4:2:0, 4:2:2): the terms hold one entry per
// chroma sample. Rows: 2 for two rows that share their chroma (4:2:0), which then shares the loads
// and doubling of the terms too. Sixteen pixels at a time in 16-byte vectors (GCC vector extensions; without SIMD the
// compiler lowers them to scalar code): the pass the compiler made of convertRow took about twice the
// instructions per pixel (bench/jpeg_bench). The same sums and clamps as convertRow, so the same bytes.
template <int Rows>
void convertRowHalfChroma(const unsigned char* const* rowsY, const int16_t* __restrict first,
                          const int16_t* __restrict toG, const int16_t* __restrict third, int width,
                          unsigned char* const* rowsOut)
{
    int x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        using U8x8 = uint8_t __attribute__((vector_size(8)));
        using I16x8 = int16_t __attribute__((vector_size(16)));
        using U16x8 = uint16_t __attribute__((vector_size(16)));
        using U64x2 = uint64_t __attribute__((vector_size(16)));
        const I16x8 low = {}, high = low + 255;
        // Each store writes two bytes past its pixel pair, which the next pair overwrites; so the
        // loop leaves at least one pixel to the rest of the row.
        for (; x + 17 <= width; x += 16) {
            I16x8 terms[3], doubled[2][3];
            std::memcpy(&terms[0], first + x / 2, 16);
            std::memcpy(&terms[1], toG + x / 2, 16);
            std::memcpy(&terms[2], third + x / 2, 16);
            for (int k = 0; k < 3; ++k) {
                doubled[0][k] = __builtin_shuffle(terms[k], I16x8{0, 0, 1, 1, 2, 2, 3, 3});
                doubled[1][k] = __builtin_shuffle(terms[k], I16x8{4, 4, 5, 5, 6, 6, 7, 7});
            }
            for (int row = 0; row < Rows; ++row) {
                const unsigned char* rowY = rowsY[row];
                unsigned char* o = rowsOut[row];
                U8x8 y0, y1;
                std::memcpy(&y0, rowY + x, 8);
                std::memcpy(&y1, rowY + x + 8, 8);
                const I16x8 luma[2] = {__builtin_convertvector(y0, I16x8), __builtin_convertvector(y1, I16x8)};
                for (int half = 0; half < 2; ++half) {
                    I16x8 c[3];
                    for (int k = 0; k < 3; ++k) {
                        I16x8 sum = luma[half] + doubled[half][k];
                        sum = sum > low ? sum : low;
                        c[k] = sum < high ? sum : high;
                    }
                    U16x8 firstTwo = (U16x8)c[0] | ((U16x8)c[1] << 8);
                    U16x8 lastOne = (U16x8)c[2];
                    // Pixels as 32-bit words (byte 0, 1, 2), then pairs of them as 48 bits in 64-bit lanes.
                    U16x8 words[2] = {__builtin_shuffle(firstTwo, lastOne, U16x8{0, 8, 1, 9, 2, 10, 3, 11}),
                                      __builtin_shuffle(firstTwo, lastOne, U16x8{4, 12, 5, 13, 6, 14, 7, 15})};
                    unsigned char* p = o + 3 * (x + 8 * half);
                    for (int w = 0; w < 2; ++w) {
                        U64x2 v = (U64x2)words[w];
                        U64x2 pairs = (v & 0xFFFFFF) | ((v >> 8) & 0xFFFFFF000000ull);
                        std::memcpy(p + 12 * w, &pairs[0], 8);
                        std::memcpy(p + 12 * w + 6, &pairs[1], 8);
                    }
                }
            }
        }
    }
    for (int row = 0; row < Rows; ++row) {
        const unsigned char* rowY = rowsY[row];
        unsigned char* o = rowsOut[row];
        for (int i = x; i < width; ++i) {
            int luma = rowY[i];
            o[3 * i] = clampSample(luma + first[i / 2]);
            o[3 * i + 1] = clampSample(luma + toG[i / 2]);
            o[3 * i + 2] = clampSample(luma + third[i / 2]);
        }
    }
}

}  // namespace

int JpegDecoder::convertColours(RgbImage& image)
{
    const int paddedWidth = mcusPerRow * 8 * hMax;
    const unsigned char* planes[3];
    int rowLength[3], fh[3], fv[3];
    for (int i = 0; i < 3; ++i) {
        fh[i] = hMax / components[i].hSamp;
        fv[i] = vMax / components[i].vSamp;
        rowLength[i] = paddedWidth / fh[i];
        planes[i] = components[i].plane.get();
    }
    // Subsampled chroma rows serve several output rows; their terms are worked out once per row.
    const size_t termsWidth = static_cast<size_t>(width) + 1;
    std::unique_ptr<int16_t[]> terms(new (std::nothrow) int16_t[termsWidth * 3]);
    if (!terms) return 0;
    int16_t* toR = terms.get();
    int16_t* toG = toR + termsWidth;
    int16_t* toB = toG + termsWidth;
    auto chroma = chromaTerms<0, 0>;
    if (fh[1] == 1 && fh[2] == 1) chroma = chromaTerms<1, 1>;
    // Both chroma factors 2 means Y is at full resolution.
    const bool halfChroma = fh[1] == 2 && fh[2] == 2;
    if (halfChroma) chroma = chromaTerms<2, 2>;
    auto convert = fh[0] == 1 ? convertRow<1> : convertRow<0>;
    const bool pairedRows = fv[0] == 1 && fv[1] == 2 && fv[2] == 2;

    const bool bgr = bgrOrder(messageSink) != 0;
    unsigned char* out = image.pixels();
    const unsigned char* lastCb = nullptr;
    const unsigned char* lastCr = nullptr;
    for (int y = 0; y < height; ++y) {
        const unsigned char* rowCb = planes[1] + static_cast<size_t>(y / fv[1]) * rowLength[1];
        const unsigned char* rowCr = planes[2] + static_cast<size_t>(y / fv[2]) * rowLength[2];
        if (rowCb != lastCb || rowCr != lastCr) {
            chroma(rowCb, rowCr, fh, width, toR, toG, toB);
            lastCb = rowCb;
            lastCr = rowCr;
        }
        const unsigned char* rowY = planes[0] + static_cast<size_t>(y / fv[0]) * rowLength[0];
        unsigned char* o = out + static_cast<size_t>(y) * width * 3;
        if (halfChroma && pairedRows && y + 1 < height) {
            // y is even here: rows y and y + 1 take the same chroma row.
            const unsigned char* rowsY[2] = {rowY, rowY + rowLength[0]};
            unsigned char* rowsOut[2] = {o, o + static_cast<size_t>(width) * 3};
            convertRowHalfChroma<2>(rowsY, bgr ? toB : toR, toG, bgr ? toR : toB, width, rowsOut);
            ++y;
        } else if (halfChroma) {
            convertRowHalfChroma<1>(&rowY, bgr ? toB : toR, toG, bgr ? toR : toB, width, &o);
        } else {
            convert(rowY, fh[0], bgr ? toB : toR, toG, bgr ? toR : toB, width, o);
        }
    }
    return 1;
}

}  // namespace zelk
