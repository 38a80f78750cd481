// Internals of the JPEG decoder: the decoder object and its tables. The stream parser (markers and
// segments) is in stream_parser.cpp, the bit reader, entropy decoding and scan loop in
// entropy_decoder.cpp, the inverse DCT in inverse_dct.cpp and the colour conversion in
// colour_conversion.cpp. Names in parentheses are those of ITU-T T.81.
#pragma once
#include "jpeg/decoder.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace zelk {

// Marker codes, the byte after 0xFF (T.81 Table B.1). The frame types run from SOF0 to SOF15, with
// DHT among them.
enum JpegMarker : int {
    kJpegSof0 = 0xC0,
    kJpegDht = 0xC4,
    kJpegSof15 = 0xCF,
    kJpegRst0 = 0xD0,
    kJpegRst7 = 0xD7,
    kJpegSoi = 0xD8,
    kJpegEoi = 0xD9,
    kJpegSos = 0xDA,
    kJpegDqt = 0xDB,
    kJpegDri = 0xDD,
    kJpegApp0 = 0xE0,
};

// Where the coefficient of each zig-zag index goes in the block that inverseDct takes: the natural
// position (T.81 Figure A.6) transposed, row u, column v for horizontal frequency u, vertical v.
inline constexpr unsigned char kBlockPosition[64] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40, 33, 26, 19, 12, 5,  6,
    13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58,
    51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63,
};

// Codes up to this many bits are decoded by one table look-up; longer ones walk maxCode bit by bit.
// 10 rather than 9 takes more codes with their magnitude bits in one step, while the tables of a scan
// still fit the first-level cache (bench/jpeg_bench).
inline constexpr int kLookupBits = 10;
// The end of block in HuffmanTable::fastCodes, so that blocks end without leaving the fast loop
// (bench/jpeg_bench): a run field of 128, past the end of any block.
inline constexpr int32_t kFastEob = 128 << 8;
// In HuffmanTable::pairCodes: a second code follows in the prefix.
inline constexpr int32_t kPairFlag = 64;
// A table's symbols are bytes, each with one code (T.81 B.2.4.2): more codes than this is no table.
inline constexpr int kJpegMaxHuffmanCodes = 256;

struct HuffmanTable {
    int defined = 0;
    int counts[16] = {};                            // codes of each length 1..16 (BITS)
    unsigned char values[kJpegMaxHuffmanCodes] = {};  // symbols in code order (HUFFVAL)
    int sizes[kJpegMaxHuffmanCodes + 1] = {};         // length of each code, then a 0 (HUFFSIZE)
    int codes[kJpegMaxHuffmanCodes] = {};             // code of each symbol (HUFFCODE)
    int valPtr[16] = {};                            // index in values of each length's first code (VALPTR)
    int minCode[16] = {};                           // smallest code of each length (MINCODE)
    int maxCode[16] = {};                           // largest code of each length, -1 for none (MAXCODE)

    // Built from the decoding tables above, so a look-up gives exactly what the bit-by-bit walk gives.
    // lookup: (code length << 8) | symbol for every kLookupBits-bit prefix that ends a code, else 0.
    uint16_t lookup[1 << kLookupBits] = {};
    // Where a prefix holds a code and all of its magnitude bits: for an AC table
    // (coefficient << 16) | (run << 8) | (code length + magnitude bits), and kFastEob | code length
    // for the end of block; for a DC table (difference << 16) | (code length + magnitude bits).
    // Else 0.
    int32_t fastCodes[1 << kLookupBits] = {};
    // For an AC table, what the prefix holds after the coefficient that fastCodes gives, so that a code
    // and the next one are taken in one step where both fit: (coefficient << 16) | (steps to the next
    // coefficient's index << 8) | kPairFlag | bits of both, for a second coefficient; 128 steps for an
    // end of block. Where no second code fits: coefficient 0, 1 step, no kPairFlag and the bits of the
    // first code alone.
    int32_t pairCodes[1 << kLookupBits] = {};
};

struct JpegComponent {
    int id = 0;
    int hSamp = 0;
    int vSamp = 0;
    int quantId = 0;
    const unsigned char* quant = nullptr;
    HuffmanTable* dcTable = nullptr;
    HuffmanTable* acTable = nullptr;
    // Kept modulo 2^32: corrupt data may add up differences without bound.
    uint32_t predictor = 0;
    // One MCU row of this component's samples: mcusPerRow * hSamp * 8 wide, vSamp * 8 rows.
    std::unique_ptr<unsigned char[]> rows;
    // The quantisation table in zig-zag order like the coefficients, each entry times the scale
    // factors of the fast inverse DCT at its coefficient's position (prepareScaledQuant).
    float scaledQuant[64] = {};
};

// Whether the processor has the 256-bit vectors of the wide inverse DCT and colour conversion
// (x86-64 AVX2); decided once.
bool processorHasWideVectors();

// The inverse DCT of a block in one instruction set: full, and for coefficients that all lie in the
// block's top-left 4 x 4 corner. Each gives the samples at out, rows stride bytes apart.
struct BlockTransforms {
    void (*full)(const float* block, unsigned char* out, int stride);
    void (*corner)(const float* block, unsigned char* out, int stride);
};

class JpegDecoder {
public:
    int decode(std::span<const unsigned char> bytes, MessageSink& messages, RgbImage** image);

    // Byte layer (stream_parser.cpp).
    unsigned char readByte();
    void unreadByte();
    int readWord();
    int expectMarker(int* code);
    int nextMarker(int* code);
    void skipBytes(int count);

    // Segment readers (stream_parser.cpp).
    int parseMarkers();
    int readApp0();
    void skipSegment(int code);
    int readTableSegment(int code);
    int readQuantTables();
    int readHuffmanTables();
    int readFrame();
    void readRestartInterval();
    int readScan();
    int checkFrameParameters();

    // Bit reader, entropy decoding and the scan loop (entropy_decoder.cpp).
    int getBit(int* bit);
    void resetBits();
    void returnLookahead();
    void fillBits();
    void fillBitsBytewise();
    int decodeHuffman(const HuffmanTable& table, int* symbol);
    int decodeHuffmanSlowly(const HuffmanTable& table, int* symbol);
    int receiveBits(int count, int* value);
    static int extendSign(int value, int count);
    int decodeDcDifference(const HuffmanTable& table, int* diff);
    int decodeBlock(JpegComponent& component, float* block);
    int runPastTheBlock();
    int decodeMcu(int index);
    int decodeScanData();
    static void buildLookup(HuffmanTable& table, bool ac);

    // Inverse DCT (inverse_dct.cpp). inverseDct and inverseDctCorner use the wide transforms where the
    // processor has them (wideTransforms not null), else the portable ones; both give the same bytes.
    static void prepareScaledQuant(JpegComponent& component);
    static const BlockTransforms& portableTransforms();
    static const BlockTransforms* wideTransforms();
    static void inverseDct(const float* block, unsigned char* out, int stride);
    static void inverseDctCorner(const float* block, unsigned char* out, int stride);
    // The samples of a block from decodeBlock (with its spread) at out, rows stride bytes apart; the
    // block is all zero again afterwards.
    static void transformBlock(const BlockTransforms& transforms, float* block, unsigned spread, unsigned char* out,
                               int stride);

    // Colour conversion (colour_conversion.cpp). prepareConversion: the picture (unless a scan made it
    // already) and the chroma terms; 0 when either cannot be allocated. convertMcuRow: the pixels of
    // MCU row mcuRow from the components' rows into the picture.
    int prepareConversion();
    void convertMcuRow(int mcuRow);
    // The R, G and B terms that chroma (cb, cr) adds to Y before clamping.
    static void chromaTermsOf(int cb, int cr, int terms[3]);

    // Settings, fixed before decode. lookahead off: the bit reader takes bit by bit only, which the
    // tests compare the fast paths against.
    bool lookahead = true;
    // wideVectors off: the portable vector code even where the processor has wider vectors, which the
    // tests compare the wide code against.
    bool wideVectors = true;

    // The caller's bytes, read in place, the sink of this decode's trace and failures, and the pixel
    // order it asks for (blue, green, red when set).
    std::span<const unsigned char> input;
    MessageSink* sink = nullptr;
    bool bgr = false;
    size_t position = 0;
    // Reads past the end yield zeros; the first of them is reported.
    bool pastEndReported = false;
    int restartInterval = 0;
    HuffmanTable dcTables[4];
    HuffmanTable acTables[4];
    std::unique_ptr<unsigned char[]> quantTables[4];
    JpegComponent components[3];
    int height = 0;
    int width = 0;
    int mcusPerRow = 0;
    int mcuRows = 0;
    // The bit reader: bitBuffer holds bitsLeft unread bits from its top bit down, the rest zero. The
    // current byte's unread bits come first, then whole bytes taken ahead of need; those are only ever
    // data bytes inside the buffer (a stuffed 0xFF 0x00 counts as one), so taking them reports nothing,
    // and returnLookahead gives them back before a marker is read.
    uint64_t bitBuffer = 0;
    int bitsLeft = 0;

    // The coefficient block being decoded, zero between blocks, and the block positions of its AC
    // coefficients or-ed together (rows or columns 4 to 7 set bit 5 or bit 2).
    alignas(16) float block[64] = {};
    unsigned spread = 0;

    // The picture the scan fills, handed out at the end of a successful decode, and the chroma terms of
    // one chroma row per output column, R, G, B one after another (width + 1 each).
    std::unique_ptr<RgbImage> picture;
    std::unique_ptr<int16_t[]> terms;

    int hMax = 1;
    int vMax = 1;
    bool scanDecoded = false;
};

}  // namespace zelk
