// The entropy-coded half of the decoder: bit reader, Huffman decoding, the coefficient blocks and the
// scan loop with its restart markers.
//
// Fast paths (measured with bench/jpeg_bench): the bit reader takes whole data bytes ahead into a 64-bit
// buffer and codes up to kLookupBits bits are found by one look-up, two short AC codes together (a
// shorter chain of look-ups a block, bench/jpeg_bench). None changes a result or a trace
// line: the look-ahead takes only bytes that the bit-by-bit reader would take without a word (data bytes
// inside the buffer, stuffed 0xFF 0x00 pairs), and wherever the buffer runs short the decoder falls back
// to reading bit by bit, so markers, stuffing errors and reads past the end are met exactly where the
// bit-by-bit reader meets them.
#include "jpeg/decoder_local.h"

#include <bit>
#include <cstring>
#include <new>

namespace zelk {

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
    if (!ac) return;
    // The second code is read from the bits after the first, the prefix's end filled with zeros: an
    // entry found there holds a code whose bits all lie before the filling when both lengths fit.
    for (int p = 0; p < (1 << kLookupBits); ++p) {
        const int32_t first = table.fastCodes[p];
        const int firstBits = first & 0xFF;
        table.pairCodes[p] = (1 << 8) | firstBits;
        if (!first || (first & kFastEob)) continue;
        const int32_t second = table.fastCodes[(p << firstBits) & ((1 << kLookupBits) - 1)];
        const int bits = firstBits + (second & 0xFF);
        if (!second || bits > kLookupBits) continue;
        if (second & kFastEob) {
            table.pairCodes[p] = (128 << 8) | kPairFlag | bits;
        } else {
            const int steps = 1 + ((second >> 8) & 0xFF);
            table.pairCodes[p] = (second >> 16) * 65536 + (steps << 8) + kPairFlag + bits;
        }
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
                return fail(*sink, kJpegInvalidData,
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
    if (!lookahead) return;
    if (bitsLeft <= 56 && position + 8 <= input.size()) {
        uint64_t word;
        std::memcpy(&word, input.data() + position, 8);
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
    const unsigned char* data = input.data();
    const size_t size = input.size();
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
        report(*sink, "Error - get bit failed\n");
        return 0;
    }
    int code = bit;
    int i = 0;
    while (code > table.maxCode[i]) {
        if (i == 15) {
            return fail(*sink, kJpegInvalidData, "Error - no Huffman code matches the next 16 bits\n");
        }
        if (!getBit(&bit)) {
            report(*sink, "Error - get bit failed\n");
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
    return fail(*sink, kJpegInvalidData, "Error - no Huffman code matches the next 16 bits\n");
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
            report(*sink, "Error - get bit failed\n");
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

int JpegDecoder::runPastTheBlock()
{
    return fail(*sink, kJpegInvalidData,
                "Error - a run of zeros takes the coefficient index past 63\n");
}

int JpegDecoder::decodeDcDifference(const HuffmanTable& table, int* diff)
{
    int t = 0;
    if (!decodeHuffman(table, &t)) {
        report(*sink, "Error - Huffman decode failed\n");
        return 0;
    }
    // Differences of more bits than any precision has would overflow the receive arithmetic.
    if (t > 16) {
        return fail(*sink, kJpegInvalidData,
                    "Error - a DC difference of %0d bits is out of range\n", t);
    }
    int value = 0;
    if (!receiveBits(t, &value)) {
        report(*sink, "Error - receive failed\n");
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
    // One code from the look-up table, where it holds the code with its magnitude bits: 1 when the block
    // goes on, 2 when it is complete, 0 when the code takes the longer path, -1 for a run past the end.
    auto fastStep = [&](int& k) __attribute__((always_inline)) {
        const uint64_t index = buffer >> (64 - kLookupBits);
        int32_t fast = ac.fastCodes[index];
        if (!fast) return 0;
        // One comparison for the common case: the end of block's run is past any index.
        k += (fast >> 8) & 0xFF;
        if (k < 63) [[likely]] {
            // The code after this one too, where it fits: else the second store puts a zero where the
            // next coefficient may go, which the block holds already, and k moves on by one.
            int32_t pair = ac.pairCodes[index];
            int length = pair & 63;
            buffer <<= length;
            left -= length;
            block[kBlockPosition[k]] = static_cast<float>(fast >> 16) * component.scaledQuant[k];
            positions |= kBlockPosition[k];
            k += (pair >> 8) & 0xFF;
            if (k < 64) [[likely]] {
                const unsigned position = kBlockPosition[k];
                const int paired = (pair & kPairFlag) != 0;
                block[position] = static_cast<float>(pair >> 16) * component.scaledQuant[k];
                positions |= position & (0u - paired);
                k += paired;
                return k < 64 ? 1 : 2;
            }
            // An end of block, or a run past it.
            return k >= 128 ? 2 : -1;
        }
        int length = fast & 0xFF;
        buffer <<= length;
        left -= length;
        if (fast & kFastEob) return 2;
        if (k > 63) return -1;
        block[kBlockPosition[63]] = static_cast<float>(fast >> 16) * component.scaledQuant[63];
        positions |= kBlockPosition[63];
        return 2;
    };
    // With kGroupBits in the buffer, a group of codes from the table needs no check of the buffer in
    // between: each takes at most kLookupBits. The buffer is then topped up once a group, nearly always,
    // where a test before each code is taken at irregular intervals (bench/jpeg_bench).
    constexpr int kGroup = 4;
    constexpr int kGroupBits = kGroup * kLookupBits;
    static_assert(kGroupBits <= 56, "a top-up leaves at least 57 bits");
    for (int k = 1;;) {
        if (left < kGroupBits) refill();
        int step = 0;
        if (left >= kGroupBits) {
#pragma GCC unroll 4
            for (int g = 0; g < kGroup; ++g) {
                step = fastStep(k);
                if (step != 1) break;
            }
        } else if (left >= kLookupBits) {
            step = fastStep(k);
        }
        if (step == 1) continue;
        if (step == 2) break;
        if (step < 0) return runPastTheBlock();
        bitBuffer = buffer;
        bitsLeft = left;
        int rs = 0;
        if (!decodeHuffman(ac, &rs)) {
            report(*sink, "Error - Huffman decode failed\n");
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
            report(*sink, "Error - receive failed\n");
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

int JpegDecoder::decodeMcu(int index)
{
    int mcuColumn = index % mcusPerRow;
    const BlockTransforms& transforms = wideVectors && wideTransforms() ? *wideTransforms() : portableTransforms();
    for (JpegComponent& c : components) {
        int rowWidth = mcusPerRow * c.hSamp * 8;
        for (int b = 0; b < c.vSamp; ++b) {
            for (int a = 0; a < c.hSamp; ++a) {
                if (!decodeBlock(c, block)) {
                    report(*sink, "Error - decode DCT coefficients failed\n");
                    return 0;
                }
                size_t blockColumn = static_cast<size_t>(mcuColumn) * c.hSamp + a;
                transformBlock(transforms, block, spread, c.rows.get() + static_cast<size_t>(b) * 8 * rowWidth + blockColumn * 8,
                               rowWidth);
            }
        }
    }
    return 1;
}

// The MCUs go into each component's rows one MCU row at a time, and every finished MCU row into the
// picture: no image-sized buffer but the picture, and rows that stay in the cache between the decoding
// and the conversion (bench/jpeg_bench).
int JpegDecoder::decodeScanData()
{
    mcusPerRow = (width + 8 * hMax - 1) / (8 * hMax);
    mcuRows = (height + 8 * vMax - 1) / (8 * vMax);
    int total = mcusPerRow * mcuRows;
    report(*sink, "MCU: H %0d, V: %0d, total: %0d\n", mcusPerRow, mcuRows, total);

    static const char* const rowErrors[3] = {
        "Error - insufficient memory to hold decoded Y component\n",
        "Error - insufficient memory to hold decoded Cb component\n",
        "Error - insufficient memory to hold decoded Cr component\n",
    };
    for (int i = 0; i < 3; ++i) {
        JpegComponent& c = components[i];
        size_t bytes = static_cast<size_t>(c.hSamp) * c.vSamp * static_cast<size_t>(mcusPerRow) * 64;
        c.rows.reset(new (std::nothrow) unsigned char[bytes]);
        if (!c.rows) {
            return fail(*sink, kJpegOutOfMemory, "%s", rowErrors[i]);
        }
        prepareScaledQuant(c);
        c.predictor = 0;
    }
    // A later scan decodes into the same picture again.
    if (!prepareConversion()) {
        return fail(*sink, kJpegOutOfMemory, "Error - insufficient memory to hold the decoded image\n");
    }
    resetBits();
    report(*sink, "\nDecoding MCU ");

    int expected = 0;
    for (int i = 0; i < total; ++i) {
        if (total >= 40 && i % (total / 40) == 0) report(*sink, ".");
        if (!decodeMcu(i)) {
            report(*sink, "Error - decoding MCU failed\n");
            return 0;
        }
        if (i % mcusPerRow == mcusPerRow - 1) convertMcuRow(i / mcusPerRow);
        if (restartInterval == 0 || (i + 1) % restartInterval != 0 || i == total - 1) continue;
        returnLookahead();
        int code = 0;
        if (!nextMarker(&code)) return 0;
        if (code < kJpegRst0 || code > kJpegRst7) {
            return fail(*sink, kJpegInvalidData,
                        "Error - expected an RSTm marker, found 0x%02X\n", code);
        }
        if ((code & 7) != expected) {
            return fail(*sink, kJpegInvalidData,
                        "Error - expected restart marker RST%0d, found RST%0d\n", expected, code & 7);
        }
        expected = (expected + 1) % 8;
        for (JpegComponent& c : components) c.predictor = 0;
        resetBits();
    }
    report(*sink, "\n");
    // The frame's marker loop reads on from where the bit-by-bit reader would stand.
    returnLookahead();
    scanDecoded = true;
    return 1;
}

}  // namespace zelk
