/*
 * Tests the decoder both through whole files and through its separate steps. Files assembled by
 * JpegBuilder go through decodeBytes or decodeJpegImage, and the resulting pixels, trace and
 * status are compared with values worked out here. The colour conversion and the inverse DCT are
 * also called directly on a JpegDecoder whose fields the test fills in by hand, and are checked
 * against plain reference formulas or against another implementation of the same step. A table of
 * malformed or unsupported files then pins the closing error lines and the status of each failure.
 * The last tests cover the sink, the pixel order and the image class.
 */
#include "jpeg/decoder_local.h"
#include "jpeg/jpeg_test_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace zelk;
using namespace zelk::test;

// The conversion as defined: single-precision constants, double arithmetic, truncation, clamp.
void referenceRgb(int y, int cb, int cr, int rgb[3])
{
    // The constants are rounded to single precision first and then widened, so the products differ
    // slightly from those of 1.402 written as a double. Y 138, Cb 88, Cr 178 gives 208.1, 116.06
    // and 67.12, hence 208, 116 and 67.
    double r = y + static_cast<double>(1.402f) * (cr - 128);
    double g = y - static_cast<double>(0.34414f) * (cb - 128) - static_cast<double>(0.71414f) * (cr - 128);
    double b = y + static_cast<double>(1.772f) * (cb - 128);
    double v[3] = {r, g, b};
    for (int i = 0; i < 3; ++i) {
        // The cast drops the fraction towards zero. For a negative value that differs from
        // rounding down, but the clamp turns both into 0.
        int t = static_cast<int>(v[i]);
        rgb[i] = t < 0 ? 0 : (t > 255 ? 255 : t);
    }
}

bool endsWith(const std::string& s, const std::string& tail)
{
    // The length is compared first, because the unsigned subtraction would wrap round for a string
    // shorter than its tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Blocks whose DC differences are given; every AC coefficient zero.
auto dcBlocks(std::vector<int> diffs)
{
    // The list is captured by value, since the lambda outlives this call. Blocks past its end get
    // difference 0, which repeats the DC value their component had before: dcBlocks({30}) gives
    // every luma block of a scan without restarts the DC value 30.
    return [diffs](int n) { return TestBlock{n < static_cast<int>(diffs.size()) ? diffs[n] : 0, {}}; };
}

// The trace of head(16, 16) with its default sampling and tables. The lengths count their own two
// bytes: 132 is 2 + 2 x 65 for two quantisation tables, 17 is 8 + 3 x 3 for three components.
const std::string kHeadTrace16 =
    "Found APP0 marker of length 16\n"
    "Verified JFIF format\n"
    "JFIF version: 1.02\n"
    "\n"
    "Found Quantisation tables of length 132\n"
    "Found quantisation table 0\n"
    "Found quantisation table 1\n"
    "\n"
    "Found start of baseline DCT frame of length 17\n"
    "Image dimensions: 16x16\n"
    "Y  - id: 1, H: 2, V: 2, qt: 0\n"
    "Cb - id: 2, H: 1, V: 1, qt: 1\n"
    "Cr - id: 3, H: 1, V: 1, qt: 1\n"
    "\n"
    "Found Huffman tables of length 140\n"
    "Found DC Huffman table 0\n"
    "Found DC Huffman table 1\n"
    "Found AC Huffman table 0\n"
    "Found AC Huffman table 1\n"
    "\n";

// Ends without a line break because the progress dots, or the first error line of the scan, follow
// on the same line. It fits only a scan of a single MCU, whose total it spells out.
const std::string kScanTrace1 =
    "Found start of scan of length 12\n"
    "Y  - DC: 0 AC: 0 \n"
    "Cb - DC: 1 AC: 1 \n"
    "Cr - DC: 1 AC: 1 \n"
    "MCU: H 1, V: 1, total: 1\n"
    "\n"
    "Decoding MCU ";

TEST(JpegDecoder, OneMcuFileTracesEverySegmentAndDecodes)
{
    JpegBuilder b;
    // Y blocks 138, 148, 98, 128 in raster order; Cb 88, Cr 178 (quantiser 8: samples 128 + DC).
    b.head(16, 16).sos().scanData(1, 6, dcBlocks({10, 10, -50, 30, -40, 50})).eoi();
    DecodeResult r = decodeBytes(b.bytes);
    ASSERT_EQ(r.ok, 1) << r.trace;
    // A single MCU prints no dots, so only the line breaks follow "Decoding MCU ".
    EXPECT_EQ(r.trace, kHeadTrace16 + kScanTrace1 + "\n\n");
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.image->width(), 16);
    ASSERT_EQ(r.image->height(), 16);
    // The luma differences add up to DC values of 10, 20, -30 and 0, and quantiser 8 cancels the
    // factor of 1/8 that the transform applies to DC. One unit is therefore one grey level above
    // or below 128.
    const int lumas[4] = {138, 148, 98, 128};
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            int rgb[3];
            // Picks the 8 x 8 luma block the pixel lies in: x 9, y 3 gives index 1, the top right
            // one. Chroma is one block for the entire MCU, so its values are constant.
            referenceRgb(lumas[(y / 8) * 2 + x / 8], 88, 178, rgb);
            const unsigned char* p = r.image->pixels() + (y * 16 + x) * 3;
            ASSERT_EQ(p[0], rgb[0]) << x << "," << y;
            ASSERT_EQ(p[1], rgb[1]) << x << "," << y;
            ASSERT_EQ(p[2], rgb[2]) << x << "," << y;
        }
    }
}

// One whole number per channel can serve all lumas, as truncating Y plus a fraction equals Y plus
// the term rounded down wherever the sum is not negative. A term of -35.7 becomes -36: Y 100 gives
// 64 either way, and Y 35 gives -0.7 or -1, both 0 in the end.
TEST(JpegDecoder, ColourConversionMatchesTheDefinitionForEverySample)
{
    for (int cb = 0; cb < 256; ++cb) {
        for (int cr = 0; cr < 256; ++cr) {
            int terms[3];
            JpegDecoder::chromaTermsOf(cb, cr, terms);
            for (int y = 0; y < 256; ++y) {
                int expected[3];
                referenceRgb(y, cb, cr, expected);
                for (int i = 0; i < 3; ++i) {
                    int v = y + terms[i];
                    int got = v < 0 ? 0 : (v > 255 ? 255 : v);
                    // The plain comparison runs about 50 million times (256 x 256 x 256 x 3), and
                    // the test macro is entered only for a mismatch.
                    if (got != expected[i]) FAIL() << "Y " << y << " Cb " << cb << " Cr " << cr << " channel " << i;
                }
            }
        }
    }
}

// The conversion of MCU rows of random samples against the definition pixel by pixel, for the layouts
// with their own row loops (chroma at half horizontal resolution goes sixteen pixels at a time, or 32
// in the wide code), widths around those steps and a last MCU row cut short by the height, in both
// byte orders, in the portable and (where the processor has it) the wide vector code.
TEST(JpegDecoder, ConvertMcuRowUpsamplesAndConvertsEveryPixel)
{
    // Sampling factors of Y, Cb and Cr, horizontal then vertical. The last two layouts give Cb and
    // Cr different resolutions, so code that assumes one factor for both chroma components fails
    // here.
    struct Layout {
        int h[3], v[3];
    } layouts[] = {{{2, 1, 1}, {2, 1, 1}}, {{2, 1, 1}, {1, 1, 1}}, {{1, 1, 1}, {1, 1, 1}}, {{4, 1, 2}, {1, 1, 1}},
                   {{1, 1, 1}, {2, 1, 2}}};
    std::mt19937 rng(7);
    for (const Layout& layout : layouts) {
        for (int width : {1, 2, 15, 16, 17, 18, 31, 32, 33, 34, 47, 63, 64, 65, 150}) {
            for (int variant = 0; variant < 4; ++variant) {
                // Bit 0 of the variant picks the byte order and its upper bit the vector code: 0
                // and 1 ask for the wide code, 2 and 3 force the portable one.
                const bool bgr = variant & 1;
                const bool wide = variant < 2;
                SCOPED_TRACE("H " + std::to_string(layout.h[0]) + " V " + std::to_string(layout.v[0]) + " width " +
                             std::to_string(width) + (bgr ? " BGR" : "") + (wide ? " wide" : " portable"));
                JpegDecoder d;
                d.wideVectors = wide;
                // No frame header is parsed in this test, so the frame's dimensions and the
                // largest sampling factors are set by hand, before prepareConversion, which sizes
                // the picture and the chroma terms from them.
                d.hMax = d.vMax = 1;
                for (int i = 0; i < 3; ++i) {
                    d.hMax = std::max(d.hMax, layout.h[i]);
                    d.vMax = std::max(d.vMax, layout.v[i]);
                }
                d.width = width;
                // One full MCU row and five lines of a second: with vMax 2 that is 21 lines, 16
                // and then 5. The sample rows are still filled to their whole height, so lines
                // below the picture must be ignored.
                d.height = 8 * d.vMax + 5;
                // Rounds up to whole MCUs: width 17 with hMax 2 gives (17 + 15) / 16 = 2.
                d.mcusPerRow = (width + 8 * d.hMax - 1) / (8 * d.hMax);
                d.mcuRows = 2;
                ASSERT_EQ(d.prepareConversion(), 1);
                // Each MCU row's samples as the scan leaves them, kept to check the pixels against.
                int rowLength[3];
                std::vector<unsigned char> samples[3];
                for (int i = 0; i < 3; ++i) {
                    JpegComponent& c = d.components[i];
                    c.hSamp = layout.h[i];
                    c.vSamp = layout.v[i];
                    rowLength[i] = d.mcusPerRow * c.hSamp * 8;
                    // Space for one MCU row only, reused for the next one. At width 17 with 2x2
                    // luma this is 32 samples by 16 lines, wider than the picture.
                    c.rows.reset(new unsigned char[static_cast<size_t>(rowLength[i]) * c.vSamp * 8]);
                }
                d.bgr = bgr;
                for (int mcuRow = 0; mcuRow < d.mcuRows; ++mcuRow) {
                    for (int i = 0; i < 3; ++i) {
                        const JpegComponent& c = d.components[i];
                        size_t size = static_cast<size_t>(rowLength[i]) * c.vSamp * 8;
                        for (size_t j = 0; j < size; ++j) c.rows[j] = static_cast<unsigned char>(rng());
                        // The copies are appended, so samples[i] grows into one continuous plane
                        // over both MCU rows and can be indexed by the picture's own line number.
                        // The copy has to be taken before the next pass overwrites the component's
                        // rows.
                        samples[i].insert(samples[i].end(), c.rows.get(), c.rows.get() + size);
                    }
                    d.convertMcuRow(mcuRow);
                }
                const RgbImage& image = *d.picture;
                for (int y = 0; y < d.height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        int sample[3];
                        for (int i = 0; i < 3; ++i) {
                            const JpegComponent& c = d.components[i];
                            int fh = d.hMax / c.hSamp, fv = d.vMax / c.vSamp;
                            sample[i] = samples[i][static_cast<size_t>(y / fv) * rowLength[i] + x / fh];
                        }
                        int rgb[3];
                        referenceRgb(sample[0], sample[1], sample[2], rgb);
                        const unsigned char* p = image.pixels() + (static_cast<size_t>(y) * width + x) * 3;
                        // In BGR order red sits at offset 2 and blue at 0, while green stays in
                        // the middle.
                        ASSERT_EQ(p[bgr ? 2 : 0], rgb[0]) << x << "," << y;
                        ASSERT_EQ(p[1], rgb[1]) << x << "," << y;
                        ASSERT_EQ(p[bgr ? 0 : 2], rgb[2]) << x << "," << y;
                    }
                }
            }
        }
    }
}

// Chroma at full resolution is converted with computed terms instead of the tables: every (Cb, Cr)
// pair, in the vector loop and in the row's tail, against the definition, in the portable and the wide
// code. With Y 0 and 255 every term shows unclamped in one of the two; the third pass mixes the lumas.
TEST(JpegDecoder, FullResolutionChromaConvertsEveryPairExactly)
{
    for (int pass = 0; pass < 6; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        // Y 255 uncovers the negative terms that Y 0 would clamp away: Cb 0 takes 226.8 from blue,
        // which leaves 28 instead of 0. Y 0 does the same for the positive terms.
        auto lumaAt = [pass](int x, int cr) {
            return pass % 3 == 0 ? 0 : pass % 3 == 1 ? 255 : (x * 37 + cr * 11) & 255;
        };
        JpegDecoder d;
        d.wideVectors = pass < 3;
        // Columns 0 to 255 run through every Cb and the 256 lines through every Cr, so one picture
        // holds all pairs. Column 256 is left over after whole steps of 16 or 32 pixels.
        d.width = 257;  // the last column goes through the tail
        d.height = 256;
        d.mcusPerRow = 33;
        d.mcuRows = 32;
        for (JpegComponent& c : d.components) {
            c.hSamp = c.vSamp = 1;
            c.rows.reset(new unsigned char[33 * 8 * 8]);
        }
        // hMax and vMax keep their default of 1, which matches the factors set above; chroma is
        // then at full resolution.
        ASSERT_EQ(d.prepareConversion(), 1);
        for (int mcuRow = 0; mcuRow < d.mcuRows; ++mcuRow) {
            for (int line = 0; line < 8; ++line) {
                int cr = mcuRow * 8 + line;
                // Fills all 264 samples of the 33 MCUs, though only 257 are shown. Column 256 gets
                // Cb 77 instead of the 0 that the wrap would give, so that a tail which reads the
                // wrong column is noticed.
                for (int x = 0; x < 33 * 8; ++x) {
                    d.components[0].rows[line * 33 * 8 + x] = static_cast<unsigned char>(lumaAt(x, cr));
                    d.components[1].rows[line * 33 * 8 + x] = static_cast<unsigned char>(x == 256 ? 77 : x & 255);
                    d.components[2].rows[line * 33 * 8 + x] = static_cast<unsigned char>(cr);
                }
            }
            d.convertMcuRow(mcuRow);
        }
        for (int cr = 0; cr < 256; ++cr) {
            for (int x = 0; x < 257; ++x) {
                int rgb[3];
                referenceRgb(lumaAt(x, cr), x == 256 ? 77 : x, cr, rgb);
                const unsigned char* p = d.picture->pixels() + (static_cast<size_t>(cr) * 257 + x) * 3;
                ASSERT_EQ(p[0], rgb[0]) << x << "," << cr;
                ASSERT_EQ(p[1], rgb[1]) << x << "," << cr;
                ASSERT_EQ(p[2], rgb[2]) << x << "," << cr;
            }
        }
    }
}

// The fast factorisation against the defining double sum; truncation may flip a sample by one where
// the exact value lies within rounding of an integer.
TEST(JpegDecoder, InverseDctMatchesTheDefiningSum)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coefficient(-300, 300);
    std::uniform_int_distribution<int> quantiser(1, 40);
    int flips = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        unsigned char quant[64];
        int coefficients[64] = {};
        // The quantisers are drawn in zig-zag order, the order in which prepareScaledQuant and the
        // coefficients use them.
        for (int z = 0; z < 64; ++z) quant[z] = static_cast<unsigned char>(quantiser(rng));
        // Sparse like real blocks, and sometimes dense.
        int used = trial % 4 == 0 ? 64 : 1 + trial % 12;
        // The divisor grows with the index, so high frequencies stay small: indices 0 to 3 reach
        // 300, index 63 only 300 / 16 = 18.
        for (int z = 0; z < used; ++z) coefficients[z] = coefficient(rng) / (1 + z / 4);

        JpegComponent c;
        // The component only points at the local array, which must be filled before
        // prepareScaledQuant reads it.
        c.quant = quant;
        JpegDecoder::prepareScaledQuant(c);
        // Zig-zag index to row-major position, with the vertical frequency as the row.
        // kBlockPosition is the transpose of this: index 1 is position 1 here and 8 there, index 2
        // is position 8 here and 1 there. Mixing up the two tables would mirror the block about
        // its diagonal.
        static const int natural[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                        12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                        35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                        58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
        float block[64] = {};
        double f[64] = {};
        // The same coefficients go into both forms: the decoder's block, with the transform's
        // scale factors already multiplied in, and the plain dequantised values for the sum below.
        for (int z = 0; z < 64; ++z) {
            block[kBlockPosition[z]] = static_cast<float>(coefficients[z]) * c.scaledQuant[z];
            f[natural[z]] = static_cast<double>(coefficients[z]) * quant[z];
        }
        unsigned char out[64];
        JpegDecoder::inverseDct(block, out, 8);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                double s = 0;
                for (int v = 0; v < 8; ++v) {
                    for (int u = 0; u < 8; ++u) {
                        // The zero frequency carries a weight of sqrt(1/2) in each direction. A
                        // lone DC value of 8 therefore contributes 8 x 1/2 / 4 = 1 to every
                        // sample.
                        double cu = u == 0 ? std::sqrt(0.5) : 1.0, cv = v == 0 ? std::sqrt(0.5) : 1.0;
                        s += cu * cv * f[v * 8 + u] * std::cos((2 * x + 1) * u * std::numbers::pi / 16) *
                             std::cos((2 * y + 1) * v * std::numbers::pi / 16);
                    }
                }
                double shifted = s / 4 + 128;
                // The clamp comes before the cast, so the value converted lies between 0 and 255
                // and truncation is the same as rounding down.
                int expected = shifted < 0 ? 0 : (shifted > 255 ? 255 : static_cast<int>(shifted));
                int got = out[y * 8 + x];
                ASSERT_LE(std::abs(got - expected), 1) << "trial " << trial << " at " << x << "," << y;
                if (got != expected) {
                    ++flips;
                    double frac = shifted - std::floor(shifted);
                    // A difference is accepted only within 0.001 of a whole number. An exact
                    // 99.9997 truncates to 99, while single precision may arrive at 100; at 99.5
                    // the two would have to agree.
                    EXPECT_TRUE(frac < 1e-3 || frac > 1 - 1e-3) << "exact " << shifted << " got " << got;
                }
            }
        }
    }
    // At most 255 of the 128000 samples may differ, so a transform that is slightly off everywhere
    // fails even if each sample passes the checks above.
    EXPECT_LT(flips, 64 * 2000 / 500);
}

// Blocks whose coefficients all lie in the top-left 4 x 4 take a shorter path, which must give the
// very same samples as the full transform where single precision is evaluated as such. Where floats
// are evaluated in a wider format (x87), values kept in registers or stored differ in the last place,
// and a truncated sample may differ by one.
TEST(JpegDecoder, CornerTransformEqualsTheFullOne)
{
    // Any other evaluation method, including the negative value for one that cannot be determined,
    // allows a difference of one.
    const int tolerance = FLT_EVAL_METHOD == 0 ? 0 : 1;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> value(-400.0f, 400.0f);
    for (int trial = 0; trial < 5000; ++trial) {
        float block[64] = {};
        int used = 1 + trial % 16;
        // Row and column are each 0 to 3, the corner that inverseDctCorner requires. Positions may
        // be drawn twice, in which case the later value replaces the earlier, so a block can hold
        // fewer than used coefficients.
        for (int i = 0; i < used; ++i) block[(rng() % 4) * 8 + rng() % 4] = value(rng);
        unsigned char full[64], corner[64];
        JpegDecoder::inverseDct(block, full, 8);
        JpegDecoder::inverseDctCorner(block, corner, 8);
        for (int i = 0; i < 64; ++i) ASSERT_LE(std::abs(full[i] - corner[i]), tolerance) << "trial " << trial;
    }
}

// The wide inverse DCT, where the processor has it, gives the portable one's bytes: random blocks,
// full and corner, with values that reach both clamps, and some far past them, beyond what converts to
// a 32-bit integer.
TEST(JpegDecoder, WideTransformsEqualThePortableOnes)
{
    // Null means that the processor lacks the wide vectors. There would be nothing to compare, so
    // the test reports itself as skipped rather than passed.
    const BlockTransforms* wide = JpegDecoder::wideTransforms();
    if (!wide) GTEST_SKIP() << "no wide vectors on this processor";
    const BlockTransforms& portable = JpegDecoder::portableTransforms();
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> value(-600.0f, 600.0f);
    for (int trial = 0; trial < 20000; ++trial) {
        const bool corner = trial % 2 == 1;
        float block[64] = {};
        int used = 1 + trial % 40;
        // Every seventh trial is scaled to as much as 6e10 in size, while a 32-bit integer ends
        // near 2.1e9. Both versions must still clamp such values to the same bytes.
        const float scale = trial % 7 == 6 ? 1e8f : 1.0f;
        for (int i = 0; i < used; ++i) block[corner ? (rng() % 4) * 8 + rng() % 4 : rng() % 64] = value(rng) * scale;
        // Rows are 11 bytes apart for 8 samples, which leaves three bytes after each row holding
        // the fill value 7. The comparison covers them too, so a gap byte changed by only one of
        // the two versions fails the test.
        unsigned char a[8 * 11], b[8 * 11];
        std::memset(a, 7, sizeof a);
        std::memset(b, 7, sizeof b);
        (corner ? portable.corner : portable.full)(block, a, 11);
        (corner ? wide->corner : wide->full)(block, b, 11);
        ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "trial " << trial;
    }
}

// Samples saturate: an IDCT value below -128 gives 0, above 127 gives 255.
TEST(JpegDecoder, SamplesClampAtBothEnds)
{
    // 16x8 at 2x1: two luma blocks, the first pixel of each checked.
    const TestTable dcWith16({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 16});
    BitWriter w;
    // The longest DC differences there are, +32768 and back by -32768 (16 bits of 0x7FFF), each with
    // the end of block; the chroma blocks' difference 0 and end of block.
    for (int bits : {0x8000, 0x7FFF}) {
        // Bit 1 is the code of the table's second symbol, 16, and the 16 magnitude bits follow it.
        // A leading 1 bit means a positive value, so 0x8000 is +32768; a leading 0 bit means value
        // - 65535, so 0x7FFF is -32768.
        w.put(1, 1);
        w.put(bits, 16);
        w.put(0, 2);
    }
    // Two chroma blocks of four bits each: "00" for a DC difference of 0 and "00" for the end of
    // block.
    w.put(0, 8);
    const struct {
        const char* name;
        Bytes bytes;
        // The expected red byte at the start of each luma block; with grey chroma it equals the
        // luma. Differences of -200 and +400 give DC values of -200 and 200, so samples of -72 and
        // 328 clamp to 0 and 255. The 16-bit pair overshoots and then returns to 0, which gives
        // 255 and 128.
        int first, second;
    } cases[] = {
        {"differences -200 and +400", JpegBuilder().head(16, 8, 2, 1).sos().scanData(1, 4, dcBlocks({-200, 400, 0, 0})).eoi().bytes, 0, 255},
        {"16-bit differences", JpegBuilder().head(16, 8, 2, 1).dht({{0x00, &dcWith16}}).sos().raw(w.take()).eoi().bytes, 255, 128},
    };
    for (const auto& c : cases) {
        DecodeResult r = decodeBytes(c.bytes);
        ASSERT_EQ(r.ok, 1) << c.name << "\n" << r.trace;
        const unsigned char* p = r.image->pixels();
        EXPECT_EQ(p[0], c.first) << c.name;
        // The pixel at x 8, the first one of the second luma block.
        EXPECT_EQ(p[8 * 3], c.second) << c.name;
    }
}

// Builds one row of 16 x 16 MCUs in a single colour, with a restart marker after every interval
// MCUs. A decoder that kept its predictors over a restart would add 20 again and show 168 after
// the first one.
Bytes withRestart(int mcus, int interval)
{
    JpegBuilder b;
    b.soi().app0().dqt({0, 1}).sof0(16 * mcus, 16).dri(interval).standardTables().sos();
    // Every block's DC is 20 (samples 148): the first block of a component after each restart carries
    // the whole value again, as the predictors start from 0.
    b.scanData(
        mcus, 6,
        [interval](int n) {
            // Blocks 0 to 3 of an MCU are luma, 4 is Cb and 5 is Cr. With interval 2, block 12
            // opens MCU 2 and carries 20, while block 13 follows in the same component and carries
            // 0.
            int mcu = n / 6, block = n % 6;
            bool first = mcu % interval == 0 && (block == 0 || block >= 4);
            return TestBlock{first ? 20 : 0, {}};
        },
        interval);
    b.eoi();
    return b.bytes;
}

TEST(JpegDecoder, RestartIntervalsResetThePredictors)
{
    // Interval 1 puts 19 restarts between the 20 MCUs, so the marker numbers 0 to 7 wrap round
    // more than once. 3, 7 and 9 do not divide 20 and leave a shorter last interval: 7 + 7 + 6.
    for (int interval : {1, 2, 3, 7, 9}) {
        SCOPED_TRACE(interval);
        DecodeResult r = decodeBytes(withRestart(20, interval));
        ASSERT_EQ(r.ok, 1) << r.trace;
        for (int i = 0; i < 20 * 16 * 16; ++i) {
            int rgb[3];
            referenceRgb(148, 148, 148, rgb);
            ASSERT_EQ(r.image->pixels()[i * 3], rgb[0]) << "pixel " << i;
        }
    }
}

// Returns what stands between "Decoding MCU " (13 characters) and the end of that line. The trace
// must contain that text, so callers first assert that the decode succeeded.
std::string dots(const std::string& trace)
{
    size_t start = trace.find("Decoding MCU ");
    size_t end = trace.find('\n', start);
    return trace.substr(start + 13, end - start - 13);
}

TEST(JpegDecoder, ProgressDotsOnlyFromFortyMcus)
{
    // The counts from 40 MCUs up fit one dot for every total / 40 MCUs, with the division rounded
    // down and the dots rounded up. 79 gives a step of 1 and 79 dots, 80 a step of 2 and 40 dots,
    // and 16 x 16 = 256 a step of 6 and 43 dots.
    struct Case {
        int mcusAcross, mcusDown, dots;
    } cases[] = {{1, 1, 0}, {39, 1, 0}, {40, 1, 40}, {41, 1, 41}, {79, 1, 79}, {80, 1, 40}, {16, 16, 43}, {86, 2, 43}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mcusAcross) + "x" + std::to_string(c.mcusDown));
        JpegBuilder b;
        b.head(8 * c.mcusAcross, 8 * c.mcusDown, 1, 1).sos().scanData(c.mcusAcross * c.mcusDown, 3, dcBlocks({})).eoi();
        DecodeResult r = decodeBytes(b.bytes);
        ASSERT_EQ(r.ok, 1) << r.trace;
        EXPECT_EQ(dots(r.trace), std::string(c.dots, '.'));
    }
}

TEST(JpegDecoder, SizesThatAreNotMultiplesOfTheMcuOutputOnlyTheirPixels)
{
    struct Case {
        int width, height, yh, yv;
    } cases[] = {{1, 1, 2, 2}, {3, 3, 2, 2}, {17, 9, 2, 2}, {1, 118, 2, 1}, {150, 103, 1, 2}, {9, 1, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // MCU counts rounded up: 150 x 103 at 1x2 has MCUs of 8 x 16 pixels, 19 across and 7 down.
        int across = (c.width + 8 * c.yh - 1) / (8 * c.yh), down = (c.height + 8 * c.yv - 1) / (8 * c.yv);
        JpegBuilder b;
        // An MCU holds yh * yv luma blocks and one block for each chroma component.
        b.head(c.width, c.height, c.yh, c.yv).sos().scanData(across * down, c.yh * c.yv + 2, dcBlocks({30})).eoi();
        DecodeResult r = decodeBytes(b.bytes);
        ASSERT_EQ(r.ok, 1) << r.trace;
        EXPECT_EQ(r.image->width(), c.width);
        EXPECT_EQ(r.image->height(), c.height);
        EXPECT_NE(r.trace.find("MCU: H " + std::to_string(across) + ", V: " + std::to_string(down) + ", total: " +
                               std::to_string(across * down) + "\n"),
                  std::string::npos);
        // Every Y block repeats the first one's DC (differences 0), chroma stays 128: all grey 158.
        const unsigned char* p = r.image->pixels();
        EXPECT_TRUE(std::all_of(p, p + c.width * c.height * 3, [](unsigned char v) { return v == 158; }));
    }
}

// Coefficients placed by runs, ZRL, EOB and a last coefficient at 63 without EOB: the samples must be
// those of the inverse transform of exactly these coefficients, and the chroma blocks after them must
// stay grey (a code of theirs taken as part of the luma block would change them).
TEST(JpegDecoder, RunLengthsPlaceCoefficients)
{
    // Each pair is a count of zero coefficients followed by a value. A value of 0 places nothing
    // and just moves the index on, which is how the fifth list ends on a bare ZRL.
    std::vector<std::pair<int, int>> runs[] = {
        {{0, 5}},                              // one AC at index 1, then EOB
        {{17, 1}, {2, -3}},                    // a ZRL inside the run
        {{46, -1}, {15, 1}},                   // ends with index 63, no EOB
        {{0, 1}, {0, -100}, {1, 2}, {33, 1}},  // mixed, ZRL twice
        {{46, 1}, {16, 0}},                    // a ZRL reaching 64 exactly, then EOB
        // Short codes, which the decoder takes two in a look-up where they fit: pairs, then the end
        // of block alone; a pair with the end of block; at the block's end a pair reaching 63, a pair
        // ending at 62 with the end of block, and a code at 63 first in its look-up, before the codes
        // of the next block.
        {{0, 1}, {0, 1}, {0, -1}, {0, 1}},
        {{0, 1}, {0, -1}, {0, 1}},
        {{46, 1}, {5, 1}, {5, 1}, {0, 1}, {0, 1}, {0, 1}, {0, -1}},
        {{46, 1}, {5, 1}, {5, 1}, {0, 1}, {0, 1}, {0, 1}},
        {{46, 1}, {5, 1}, {5, 1}, {1, 1}, {0, 1}, {0, -1}},
    };
    for (const auto& ac : runs) {
        JpegBuilder b;
        b.soi().app0().dqt({0, 1}, 1).sof0(8, 8, 1, 1).standardTables().sos();
        // Only the luma block carries data. Its DC of 64 with quantiser 1 puts the mean sample at
        // 128 + 8 = 136, far enough from both clamps for small coefficients to show.
        b.scanData(1, 3, [&](int n) { return n == 0 ? TestBlock{64, ac} : TestBlock{}; }).eoi();
        DecodeResult r = decodeBytes(b.bytes);
        ASSERT_EQ(r.ok, 1) << r.trace;

        // Replays the pairs without any Huffman coding. Index 0 is DC, so k starts at 1: {46, -1},
        // {15, 1} puts -1 at index 47, moves on to 48 and puts 1 at 63.
        int coefficients[64] = {64};
        int k = 1;
        for (auto [run, value] : ac) {
            k += run;
            if (value != 0) coefficients[k++] = value;
        }
        unsigned char quant[64];
        std::fill(quant, quant + 64, 1);
        JpegComponent c;
        c.quant = quant;
        JpegDecoder::prepareScaledQuant(c);
                float block[64] = {};
        for (int z = 0; z < 64; ++z) block[kBlockPosition[z]] = static_cast<float>(coefficients[z]) * c.scaledQuant[z];
        unsigned char samples[64];
        JpegDecoder::inverseDct(block, samples, 8);
        for (int i = 0; i < 64; ++i) {
            int rgb[3];
            // Neutral chroma makes red equal to the luma sample, so the picture can be compared
            // with the transform's output directly.
            referenceRgb(samples[i], 128, 128, rgb);
            ASSERT_EQ(r.image->pixels()[i * 3], rgb[0]) << "sample " << i;
        }
    }
}

TEST(JpegDecoder, RedefinedTablesReplaceTheEarlierOnes)
{
    JpegBuilder b;
    // Quantiser 1 first, then 8; DC table 0 first holds the AC symbols, then the real DC table.
    b.soi().app0().dqt({0, 1}, 1).dht({{0x00, &acTable()}}).dqt({0}, 8).sof0(16, 16).standardTables();
    b.sos().scanData(1, 6, dcBlocks({10})).eoi();
    DecodeResult r = decodeBytes(b.bytes);
    ASSERT_EQ(r.ok, 1) << r.trace;
    int rgb[3];
    // DC 10 with quantiser 8 gives 128 + 10 = 138. Had the first table with quantiser 1 stayed in
    // force, the sample would be 128 + 1.25, that is 129.
    referenceRgb(138, 128, 128, rgb);
    EXPECT_EQ(r.image->pixels()[0], rgb[0]);
}

// A later scan decodes into the same picture again: every pixel is the last scan's, as if it were the
// only one; the picture of 16x24 spans three MCU rows.
TEST(JpegDecoder, ALaterScanReplacesEveryPixel)
{
    // At 2x1 an MCU has four blocks, the first two of them luma. DC and the first AC coefficient
    // both vary with the block number, so an MCU row left over from the first scan would show in
    // the comparison.
    auto blocks = [](int offset) {
        return [offset](int n) { return TestBlock{n % 4 < 2 ? offset + 5 * n : -offset, {{0, 1 + n % 5}}}; };
    };
    JpegBuilder two;
    two.head(16, 24, 2, 1).sos().scanData(3, 4, blocks(40)).sos().scanData(3, 4, blocks(-25)).eoi();
    JpegBuilder one;
    one.head(16, 24, 2, 1).sos().scanData(3, 4, blocks(-25)).eoi();
    DecodeResult twice = decodeBytes(two.bytes), once = decodeBytes(one.bytes);
    ASSERT_EQ(twice.ok, 1) << twice.trace;
    ASSERT_EQ(once.ok, 1) << once.trace;
    // The lengths are given explicitly, because pixel bytes may be 0 and would end a C string
    // early.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(twice.image->pixels()), 16 * 24 * 3),
              std::string(reinterpret_cast<const char*>(once.image->pixels()), 16 * 24 * 3));
    // Makes sure that the first scan was really read; without this the test would also pass if the
    // decoder had ignored one of the two.
    size_t first = twice.trace.find("Found start of scan");
    EXPECT_NE(twice.trace.find("Found start of scan", first + 1), std::string::npos);
}

TEST(JpegDecoder, TableSegmentsEndAtTheNextMarkerWhateverTheirLength)
{
    JpegBuilder b;
    b.soi().app0();
    // The declared length of 3 covers just one byte of the body, yet two tables of 65 bytes each
    // follow. The length is printed in the trace and does not limit the reading.
    b.marker(0xDB).word(3).raw({0x00}).raw(Bytes(64, 8)).raw({0x01}).raw(Bytes(64, 8));
    b.sof0(16, 16);
    Bytes dhtBody;
    JpegBuilder tables;
    tables.standardTables();
    // The first four bytes of the built segment, its marker and its true length, are left off so
    // that the body can follow the false length of 1000.
    b.marker(0xC4).word(1000).raw(Bytes(tables.bytes.begin() + 4, tables.bytes.end()));
    b.sos().scanData(1, 6, dcBlocks({10})).eoi();
    DecodeResult r = decodeBytes(b.bytes);
    ASSERT_EQ(r.ok, 1) << r.trace;
    EXPECT_NE(r.trace.find("Found Quantisation tables of length 3\nFound quantisation table 0\nFound quantisation table 1\n\n"),
              std::string::npos);
    EXPECT_NE(r.trace.find("Found Huffman tables of length 1000\n"), std::string::npos);
}

// Other segments anywhere before the frame and inside it are skipped with their code and length.
TEST(JpegDecoder, UnknownSegmentsAreSkipped)
{
    JpegBuilder b;
    b.soi().app0().segment(0xED, Bytes(20, 1)).segment(0xFE, Bytes(3, 'x')).dqt({0, 1}).sof0(16, 16);
    // The body of 0xFF bytes shows that the skip goes by the segment's length and does not search
    // for the next marker. 0xC1 is a frame type, but once the SOF0 frame has been read it is
    // skipped like any other segment.
    b.segment(0xE2, Bytes(5, 0xFF)).standardTables().segment(0xC1, Bytes(4, 0)).sos();
    b.scanData(1, 6, dcBlocks({})).eoi();
    DecodeResult r = decodeBytes(b.bytes);
    ASSERT_EQ(r.ok, 1) << r.trace;
    for (const char* line : {"Found unrecognised marker (0xED) of length 22. Skipping\n\n",
                             "Found unrecognised marker (0xFE) of length 5. Skipping\n\n",
                             "Found unrecognised marker (0xE2) of length 7. Skipping\n\n",
                             "Found unrecognised marker (0xC1) of length 6. Skipping\n\n"}) {
        EXPECT_NE(r.trace.find(line), std::string::npos) << line;
    }
}

// The lines added on the way out of a failing scan, innermost level first. A case puts its own
// first line in front of them.
const std::string kScanChain = "Error - decode scan failed\nError - decode frame failed\nError decoding file\n";
// Built from kScanChain, so it has to be defined after it: strings of one source file are
// initialised in the order in which they appear.
const std::string kMcuChain = "Error - decode DCT coefficients failed\nError - decoding MCU failed\n" + kScanChain;

// Overwrites the first match in place, so to must be no longer than the bytes left from there on,
// and the file keeps its size. A missing pattern records a failure but still returns the unchanged
// bytes.
Bytes replaced(Bytes bytes, Bytes from, Bytes to)
{
    auto it = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    if (it == bytes.end()) ADD_FAILURE() << "pattern not found";
    else std::copy(to.begin(), to.end(), it);
    return bytes;
}

// afterHead has to write the scan header, since the entropy data for one MCU of six blocks follows
// at once. By default all of those blocks are zero.
Bytes oneMcu(std::function<void(JpegBuilder&)> afterHead, std::function<TestBlock(int)> blocks = dcBlocks({}))
{
    JpegBuilder b;
    b.head(16, 16);
    afterHead(b);
    b.scanData(1, 6, blocks).eoi();
    return b.bytes;
}

struct BadCase {
    const char* name;
    Bytes bytes;
    std::string chain;  // the end of the trace
    // In the cases below 3 goes with data that breaks the format's rules, and 4 with files that
    // may be well formed but lie outside the accepted profile, such as 12-bit samples or a
    // progressive frame.
    int status;
};

std::vector<BadCase> badCases()
{
    auto sos = [](JpegBuilder& b) { b.sos(); };
    const TestTable noCodes(std::vector<int>(16, 0), {});
    // Two codes of one bit: 0 stands for size 0 and 1 for size 17. The case using it starts its
    // data with 0x80, so its first bit selects the size that is out of range.
    const TestTable dcWith17({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 17});
    // 255 codes of nine bits and two of ten, as a count is a single byte and cannot hold 257. The
    // codes themselves would fit their lengths, so the table is refused for their number alone.
    // The symbols wrap, which makes the last one 0 again.
    std::vector<int> symbols(257);
    for (int i = 0; i < 257; ++i) symbols[i] = i % 256;
    const TestTable tooManyCodes({0, 0, 0, 0, 0, 0, 0, 0, 255, 2, 0, 0, 0, 0, 0, 0}, symbols);
    // Some cases rest on index sums. Four runs of 15 put values at indices 16, 32 and 48 and would
    // put the fourth at 64; a run of 78 is four ZRLs and 14 more, and the ZRLs alone lead from 1
    // to 65. The byte 0xEF is the code 1110 and four of its six magnitude bits, so the fifth is
    // sought in the EOI marker. 16384 x 8192 is exactly 2^27 pixels and passes the size check, one
    // more line does not.
    std::vector<BadCase> cases = {
        {"does not start with 0xFF", {0x00, 0xD8, 0xFF, 0xE0},
         "Error - expected byte 0xFF, found 0x00\nError - a marker was expected, but not found\nError decoding file\n", 3},
        {"no SOI", JpegBuilder().marker(0xD9).bytes,
         "Error - expecting SOI marker, instead found 0xD9\nError decoding file\n", 3},
        {"APP1 first", JpegBuilder().soi().segment(0xE1, Bytes(10, 0)).bytes,
         "Error - expecting APP0 marker, instead found 0xE1\nError decoding file\n", 3},
        {"JFXX", JpegBuilder().soi().app0("JFXX").bytes,
         "Found APP0 marker of length 16\nError - not a JFIF file\nError - first APP0 marker is invalid\nError decoding file\n", 3},
        {"JFIF without its zero", JpegBuilder().soi().app0("JFIF!").bytes,
         "Found APP0 marker of length 16\nError - not a JFIF file\nError - first APP0 marker is invalid\nError decoding file\n", 3},
        {"progressive", JpegBuilder().soi().app0().dqt({0, 1}).sof(0xC2, 16, 16, {{1, 2, 2, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}}).bytes,
         "Found quantisation table 1\n\nError - this programme can not decode a frame of type 0xC2\nError decoding file\n", 4},
        {"one component", JpegBuilder().soi().app0().dqt({0, 1}).sof(0xC0, 16, 16, {{1, 1, 1, 0}}).bytes,
         "Found start of baseline DCT frame of length 11\nImage dimensions: 16x16\n"
         "Error - 3 components allowed only, found 1\nError - decode frame failed\nError decoding file\n", 4},
        {"12-bit", JpegBuilder().soi().app0().dqt({0, 1}).sof(0xC0, 16, 16, {{1, 2, 2, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}}, 12).bytes,
         "Found start of baseline DCT frame of length 17\n"
         "Error - 8 bit precision allowed only, found 12\nError - decode frame failed\nError decoding file\n", 4},
        {"second component id 3", JpegBuilder().soi().app0().sof(0xC0, 16, 16, {{1, 2, 2, 0}, {3, 1, 1, 1}, {3, 1, 1, 1}}).bytes,
         "Image dimensions: 16x16\nError - the second component (Cb) should have an id of 2, found 3\n"
         "Error - decode frame failed\nError decoding file\n", 3},
        {"Pq 1", JpegBuilder().soi().app0().dqt({0x10}).bytes,
         "Found Quantisation tables of length 67\nError - quantisation table must be 8 bits, found a Pq of 1\n"
         "Error - reading quantisation tables failed\nError decoding file\n", 3},
        {"DQT id 4", JpegBuilder().soi().app0().dqt({0, 4}).bytes,
         "Found quantisation table 0\nError - quantisation table id must be in range 0 to 3, found 4\n"
         "Error - reading quantisation tables failed\nError decoding file\n", 3},
        {"DHT class 2", JpegBuilder().soi().app0().dht({{0x20, &dcTable()}}).bytes,
         "Found Huffman tables of length 31\nError - table class can only have a value of 0 or 1, found 2\n"
         "Error - reading Huffman tables failed\nError decoding file\n", 3},
        {"undefined DC table in the scan", oneMcu([](JpegBuilder& b) { b.sos({{1, 0x00}, {2, 0x21}, {3, 0x11}}); }),
         "Found start of scan of length 12\nY  - DC: 0 AC: 0 \nError - DC Huffman table 2 has not been defined\n" + kScanChain, 3},
        {"undefined AC table in the scan", oneMcu([](JpegBuilder& b) { b.sos({{1, 0x00}, {2, 0x11}, {3, 0x13}}); }),
         "Cb - DC: 1 AC: 1 \nCr - DC: 1 Error - AC Huffman table 3 has not been defined\n" + kScanChain, 3},
        {"wrong component id in the scan", oneMcu([](JpegBuilder& b) { b.sos({{1, 0x00}, {3, 0x11}, {3, 0x11}}); }),
         "Y  - DC: 0 AC: 0 \nError - expected a component id of 2 in the scan, found 3\n" + kScanChain, 3},
        {"two components in the scan", oneMcu([](JpegBuilder& b) { b.sos({{1, 0x00}, {2, 0x11}}); }),
         "Found start of scan of length 10\nError - expected 3 components in the scan, found 2\n" + kScanChain, 4},
        {"undefined quantisation table",
         JpegBuilder().soi().app0().dqt({0}).sof0(16, 16).standardTables().sos().bytes,
         "Cr - DC: 1 AC: 1 \nError - quantisation table 1 has not been defined\n" + kScanChain, 3},
        {"Se 62", oneMcu([](JpegBuilder& b) { b.sos({{1, 0x00}, {2, 0x11}, {3, 0x11}}, 0, 62); }),
         "Cr - DC: 1 AC: 1 \nError - last 3 bytes of scan header have invalid values\n" + kScanChain, 3},
        {"Ah/Al not 0", oneMcu([](JpegBuilder& b) { b.sos({{1, 0x00}, {2, 0x11}, {3, 0x11}}, 0, 63, 1); }),
         "Error - last 3 bytes of scan header have invalid values\n" + kScanChain, 3},
        {"wrong RST number", replaced(withRestart(3, 1), {0xFF, 0xD1}, {0xFF, 0xD2}),
         "Error - expected restart marker RST1, found RST2\n" + kScanChain, 3},
        {"EOI where a restart is due", replaced(withRestart(3, 1), {0xFF, 0xD0}, {0xFF, 0xD9}),
         "Error - expected an RSTm marker, found 0xD9\n" + kScanChain, 3},
        {"no marker where a restart is due", replaced(withRestart(3, 1), {0xFF, 0xD0}, {0x00, 0x00}),
         "Error - expected byte 0xFF, found 0x00\nError - a marker was expected, but not found\n" + kScanChain, 3},
        {"stuffing error", JpegBuilder().head(16, 16).sos().raw({0xFF, 0x05}).eoi().bytes,
         "Decoding MCU Error - get bit expected a stuffed byte of 0, found 0x5\nError - get bit failed\n"
         "Error - Huffman decode failed\n" + kMcuChain, 3},
        // DC code 1110 (6 bits follow): its magnitude bits run into the marker.
        {"marker met where magnitude bits are needed", JpegBuilder().head(16, 16).sos().raw({0xEF}).eoi().bytes,
         "Decoding MCU Error - get bit expected a stuffed byte of 0, found 0xD9\nError - get bit failed\n"
         "Error - receive failed\n" + kMcuChain, 3},
        {"marker met inside a code", JpegBuilder().head(16, 16).sos().raw({0xFF, 0x00}).eoi().bytes,
         "Decoding MCU Error - get bit expected a stuffed byte of 0, found 0xD9\nError - get bit failed\n"
         "Error - Huffman decode failed\n" + kMcuChain, 3},
        {"DHT id 4", JpegBuilder().soi().app0().dht({{0x14, &acTable()}}).bytes,
         "Found AC Huffman table 4\nError - Huffman table id must be in range 0 to 3, found 4\n"
         "Error - reading Huffman tables failed\nError decoding file\n", 3},
        {"DHT without codes", JpegBuilder().soi().app0().dht({{0x00, &noCodes}}).bytes,
         "Found Huffman tables of length 19\nFound DC Huffman table 0\nError - Huffman table has no codes\n"
         "Error - reading Huffman tables failed\nError decoding file\n", 3},
        {"frame table id 4", JpegBuilder().soi().app0().sof(0xC0, 16, 16, {{1, 2, 2, 0}, {2, 1, 1, 4}, {3, 1, 1, 1}}).bytes,
         "Cr - id: 3, H: 1, V: 1, qt: 1\n\nError - quantisation table id must be in range 0 to 3, found 4\n"
         "Error - decode frame failed\nError decoding file\n", 3},
        {"scan DC table id 5", oneMcu([](JpegBuilder& b) { b.sos({{1, 0x50}, {2, 0x11}, {3, 0x11}}); }),
         "Found start of scan of length 12\nError - DC Huffman table 5 has not been defined\n" + kScanChain, 3},
        {"scan AC table id 15", oneMcu([](JpegBuilder& b) { b.sos({{1, 0x0F}, {2, 0x11}, {3, 0x11}}); }),
         "Y  - DC: 0 Error - AC Huffman table 15 has not been defined\n" + kScanChain, 3},
        {"sampling factor 0", JpegBuilder().soi().app0().sof(0xC0, 16, 16, {{1, 2, 2, 0}, {2, 0, 1, 1}, {3, 1, 1, 1}}).bytes,
         "\nError - sampling factors must be in range 1 to 4, found H: 0, V: 1\nError - decode frame failed\nError decoding file\n", 3},
        {"sampling factor 5", JpegBuilder().soi().app0().sof(0xC0, 16, 16, {{1, 2, 5, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}}).bytes,
         "\nError - sampling factors must be in range 1 to 4, found H: 2, V: 5\nError - decode frame failed\nError decoding file\n", 3},
        {"sampling factors that do not divide", JpegBuilder().soi().app0().sof(0xC0, 16, 16, {{1, 2, 2, 0}, {2, 3, 1, 1}, {3, 1, 1, 1}}).bytes,
         "\nError - sampling factors that do not divide the largest are not supported, found H: 2, V: 2\n"
         "Error - decode frame failed\nError decoding file\n", 4},
        {"width 0", JpegBuilder().soi().app0().sof0(0, 16).bytes,
         "Image dimensions: 0x16\nY  - id: 1, H: 2, V: 2, qt: 0\nCb - id: 2, H: 1, V: 1, qt: 1\nCr - id: 3, H: 1, V: 1, qt: 1\n\n"
         "Error - an image width of 0 is invalid\nError - decode frame failed\nError decoding file\n", 3},
        {"257 codes in a table", JpegBuilder().soi().app0().dht({{0x00, &tooManyCodes}}).bytes,
         "Found DC Huffman table 0\nError - Huffman table has 257 codes, more than the 256 byte values there are\n"
         "Error - reading Huffman tables failed\nError decoding file\n", 3},
        // The largest frame passes its checks and ends for want of a scan, no picture allocated.
        {"16384x8192", JpegBuilder().head(16384, 8192).eoi().bytes,
         "Error - end of image reached before any scan\nError - decode frame failed\nError decoding file\n", 3},
        {"16384x8193", JpegBuilder().head(16384, 8193).eoi().bytes,
         "Error - an image of 16384x8193 is larger than the 134217728 pixels allowed\n"
         "Error - decode frame failed\nError decoding file\n", 4},
        {"65535x65535", JpegBuilder().head(65535, 65535).bytes,
         "Cr - id: 3, H: 1, V: 1, qt: 1\n\nError - an image of 65535x65535 is larger than the 134217728 pixels allowed\n"
         "Error - decode frame failed\nError decoding file\n", 4},
        {"height 0", JpegBuilder().soi().app0().sof0(16, 0).bytes,
         "\nError - an image height of 0 (set by a later DNL marker) is not supported\n"
         "Error - decode frame failed\nError decoding file\n", 4},
        // Nine 1 bits are no DC code; with sixteen bits in hand the look-up path decides.
        {"code matching nothing", JpegBuilder().head(16, 16).sos().raw({0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00}).eoi().bytes,
         "Decoding MCU Error - no Huffman code matches the next 16 bits\nError - Huffman decode failed\n" + kMcuChain, 3},
        {"run past index 63", oneMcu(sos, [](int n) { return n == 0 ? TestBlock{0, {{15, 1}, {15, 1}, {15, 1}, {15, 1}}} : TestBlock{}; }),
         "Decoding MCU Error - a run of zeros takes the coefficient index past 63\n" + kMcuChain, 3},
        {"ZRL past the end of the block", oneMcu(sos, [](int n) { return n == 0 ? TestBlock{0, {{78, 1}}} : TestBlock{}; }),
         "Decoding MCU Error - a run of zeros takes the coefficient index past 63\n" + kMcuChain, 3},
        {"DC difference of 17 bits",
         JpegBuilder().soi().app0().dqt({0, 1}).sof0(16, 16).dht({{0x00, &dcWith17}}).standardTables()
             .dht({{0x00, &dcWith17}}).sos().raw({0x80, 0x00, 0x00, 0x00}).eoi().bytes,
         "Decoding MCU Error - a DC difference of 17 bits is out of range\n" + kMcuChain, 3},
        {"EOI before any scan", JpegBuilder().head(16, 16).eoi().bytes,
         "Found AC Huffman table 1\n\nError - end of image reached before any scan\nError - decode frame failed\nError decoding file\n", 3},
        {"empty file", {},
         "Error - JPEG decoder has gone past end of file\nError - expected byte 0xFF, found 0x00\n"
         "Error - a marker was expected, but not found\nError decoding file\n", 3},
    };
    return cases;
}

TEST(JpegDecoder, BadInputsFailWithTheirChainAndStatus)
{
    for (const BadCase& c : badCases()) {
        SCOPED_TRACE(c.name);
        DecodeResult r = decodeBytes(c.bytes);
        EXPECT_EQ(r.ok, 0);
        // On failure the caller is left with no picture to free, even where decoding had already
        // filled part of one.
        EXPECT_EQ(r.image, nullptr);
        EXPECT_EQ(r.status, c.status);
        // Only the end of the trace is compared, so a case need not repeat the segments narrated
        // before the failure. These checks do not abort, and the remaining cases still run.
        EXPECT_TRUE(endsWith(r.trace, c.chain)) << "trace:\n" << r.trace << "\nexpected end:\n" << c.chain;
    }
}

// Past the end every read yields 0, and the first says so in one line; decoding goes on and fails at
// the next check.
TEST(JpegDecoder, TruncatedFilesReportTheEndOnce)
{
    const std::string pastEnd = "Error - JPEG decoder has gone past end of file\n";
    JpegBuilder scanOnly;
    scanOnly.head(16, 16).sos();
    // Six blocks of zero bits: DC "00" and EOB "00" each, 24 bits read past the end, then the marker.
    DecodeResult r = decodeBytes(scanOnly.bytes);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.status, 3);
    // The whole trace is compared here: the zeros read past the end make a valid MCU, so the scan
    // itself succeeds and the failure comes from the search for the next marker.
    EXPECT_EQ(r.trace, kHeadTrace16 + kScanTrace1 + pastEnd + "\n" +
                           "Error - expected byte 0xFF, found 0x00\nError - a marker was expected, but not found\n"
                           "Error - decode frame failed\nError decoding file\n");

    // Forty MCUs with no entropy data at all: still one line.
    JpegBuilder rowOnly;
    // 40 MCUs of six blocks take 40 x 24 = 960 bits past the end, or 120 bytes, and must still
    // give a single line.
    rowOnly.head(640, 16).sos();
    r = decodeBytes(rowOnly.bytes);
    EXPECT_EQ(r.ok, 0);
    size_t lines = 0;
    for (size_t at = r.trace.find(pastEnd); at != std::string::npos; at = r.trace.find(pastEnd, at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << r.trace;

    // Cut inside a quantisation table: its other 54 entries, then the next table byte, past the end.
    JpegBuilder dqtCut;
    dqtCut.soi().app0().dqt({0, 1});
    // SOI and APP0 take 20 bytes, the DQT marker and length 4 and the table's id byte 1; ten of
    // its 64 entries remain.
    Bytes cut(dqtCut.bytes.begin(), dqtCut.bytes.begin() + 20 + 4 + 1 + 10);
    r = decodeBytes(cut);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(endsWith(r.trace, "Found quantisation table 0\n" + pastEnd +
                                      "Error - quantisation tables run past the end of file\n"
                                      "Error - reading quantisation tables failed\nError decoding file\n"))
        << r.trace;

    // Cut inside a skipped segment: the skip stops at the end, the next marker read reports once.
    JpegBuilder skipCut;
    skipCut.soi().app0().segment(0xFE, Bytes(40, 'c'));
    // Leaves 10 of the comment's 40 bytes. The skip itself reports nothing, so the line about the
    // end comes after the "Skipping" line.
    cut.assign(skipCut.bytes.begin(), skipCut.bytes.end() - 30);
    r = decodeBytes(cut);
    EXPECT_TRUE(endsWith(r.trace, "Found unrecognised marker (0xFE) of length 42. Skipping\n\n" + pastEnd +
                                      "Error - expected byte 0xFF, found 0x00\nError - a marker was expected, but not found\n"
                                      "Error decoding file\n"))
        << r.trace;
}

TEST(JpegDecoder, TheSinkIsTheCallersAndNeverReset)
{
    CapturedSink captured;
    const Bytes bad = {0x00};
    const Bytes good = oneMcu([](JpegBuilder& b) { b.sos(); });
    // A copy of the global sink, taken before any decode of this test, for the comparison below.
    const MessageSink before = messageSink;
    RgbImage* image = nullptr;
    EXPECT_EQ(decodeJpegImage(bad, captured.sink, &image), 0);
    EXPECT_EQ(captured.sink.status, 3);
    EXPECT_EQ(decodeJpegImage(good, captured.sink, &image), 1);
    // The successful decode leaves the status of the earlier failure in place. A caller who reuses
    // a sink must go by the return value, or clear the status before the call.
    EXPECT_EQ(captured.sink.status, 3);
    delete image;
    // The start-up's sink is neither written nor read.
    EXPECT_EQ(messageSink.writeText, before.writeText);
    EXPECT_EQ(messageSink.status, before.status);

    // With no writer the text is dropped and report returns 0, but decoding works as usual and a
    // failure still sets the status.
    MessageSink silent = {nullptr, 0, 0};
    EXPECT_EQ(report(silent, "Error - %d\n", 1), 0);
    EXPECT_EQ(decodeJpegImage(good, silent, &image), 1);
    delete image;
    EXPECT_EQ(decodeJpegImage(bad, silent, &image), 0);
    EXPECT_EQ(silent.status, 3);
}

TEST(JpegDecoder, ReportReturnsWhatTheWriterReturns)
{
    MessageSink sink = {[](const char* text) { return static_cast<int>(std::string(text).size()); }, 0, 0};
    // 18 characters up to the first number, 6 for "256x32" and the line break make 25.
    EXPECT_EQ(report(sink, "Image dimensions: %0dx%0d\n", 256, 32), 25);
    setStatus(sink, 4);
    EXPECT_EQ(sink.status, 4);
}

TEST(JpegDecoder, BgrOrderSwapsRedAndBlue)
{
    Bytes file = oneMcu([](JpegBuilder& b) { b.sos(); }, dcBlocks({20, 0, 0, 0, -30, 50}));
    DecodeResult rgb = decodeBytes(file);
    DecodeResult bgr = decodeBytes(file, 1);
    ASSERT_TRUE(rgb.ok && bgr.ok);
    // The chroma is chosen to keep red and blue apart: Y 148, Cb 98 and Cr 178 give red 218 and
    // blue 94. With equal channels the swap checked below could not be seen.
    EXPECT_NE(rgb.image->pixels()[0], rgb.image->pixels()[2]);
    for (int i = 0; i < 16 * 16; ++i) {
        ASSERT_EQ(bgr.image->pixels()[i * 3], rgb.image->pixels()[i * 3 + 2]);
        ASSERT_EQ(bgr.image->pixels()[i * 3 + 1], rgb.image->pixels()[i * 3 + 1]);
        ASSERT_EQ(bgr.image->pixels()[i * 3 + 2], rgb.image->pixels()[i * 3]);
    }
}

// An image of no pixels has a pointer that is not null, while a negative width gives null. A null
// pointer therefore marks a picture that could not be made, not an empty one.
TEST(JpegImage, EmptyImageHasAnEmptyArray)
{
    RgbImage empty(0, 0);
    EXPECT_NE(empty.pixels(), nullptr);
    EXPECT_EQ(empty.width(), 0);
    RgbImage impossible(-1, 5);
    EXPECT_EQ(impossible.pixels(), nullptr);
}

}  // namespace
