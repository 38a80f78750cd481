/*
 * Exercises loadImageFile end to end, over embedded pictures and over small JPEGs built in memory
 * and written to a Files directory under the working directory. Results are checked three ways:
 * picture size and pixels, the exact trace text, and the status left in the sink. The expected
 * traces are assembled from shared string constants, so a change of wording in the decoder's
 * messages shows up in several tests at once. The fixture supplies a capturing sink and checks
 * after each test that the file layer's open list is empty again.
 */
#include "files/image_file.h"

#include "files/file_layer.h"
#include "jpeg/jpeg_test_builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zelk;
using namespace zelk::test;

void writeLooseFile(const char* shortName, const Bytes& bytes)
{
    std::filesystem::create_directories("Files");
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // loader then finds the complete file. Binary mode keeps bytes equal to a newline from being
    // translated.
    std::ofstream(std::string("Files/") + shortName, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// 16x16 pixels, one 4:2:0 MCU, every block DC only: Y 148, Cb 98, Cr 178 (quantiser 8, so a DC
// coefficient c gives samples 128 + c).
Bytes grey16()
{
    JpegBuilder b;
    // DC values are coded as differences from the component's previous block, so the zeros for
    // blocks 1 to 3 repeat the first Y block's 20. Blocks 4 and 5 are Cb and Cr: 128 - 30 = 98 and
    // 128 + 50 = 178.
    b.head(16, 16).sos().scanData(1, 6, [](int n) { return TestBlock{n == 0 ? 20 : (n == 4 ? -30 : (n == 5 ? 50 : 0)), {}}; }).eoi();
    return b.bytes;
}

std::string lines(std::initializer_list<const char*> l)
{
    std::string s;
    for (const char* line : l) s += line;
    return s;
}

const std::string kFrameAndTables = lines({
    "Found Quantisation tables of length 132\n",
    "Found quantisation table 0\n",
    "Found quantisation table 1\n",
    "\n",
    "Found start of baseline DCT frame of length 17\n",
});
const std::string kComponents = lines({
    "Y  - id: 1, H: 2, V: 2, qt: 0\n",
    "Cb - id: 2, H: 1, V: 1, qt: 1\n",
    "Cr - id: 3, H: 1, V: 1, qt: 1\n",
    "\n",
});
const std::string kHuffmanTail = lines({
    "Found DC Huffman table 0\n",
    "Found DC Huffman table 1\n",
    "Found AC Huffman table 0\n",
    "Found AC Huffman table 1\n",
    "\n",
    "Found start of scan of length 12\n",
    "Y  - DC: 0 AC: 0 \n",
    "Cb - DC: 1 AC: 1 \n",
    "Cr - DC: 1 AC: 1 \n",
});
const std::string kApp0 = "Found APP0 marker of length 16\nVerified JFIF format\nJFIF version: 1.02\n\n";

// The restart markers in the scan of an embedded file, by number, in file order.
std::vector<int> restartMarkers(const char* name)
{
    const unsigned char* data = openFile(name);
    uint32_t size = fileSize(name);
    std::vector<int> found;
    // Pairs that look like restart markers may occur by chance inside header segments, so matches
    // count from the start-of-scan marker on. Within the scan a data byte 0xFF is followed by a
    // stuffed zero and cannot be mistaken for one.
    bool inScan = false;
    // Writing the bound as i + 1 < size keeps data[i + 1] in range and avoids unsigned wrap-around
    // at size 0. A null data ends the loop at once, giving an empty list.
    for (uint32_t i = 0; data && i + 1 < size; ++i) {
        if (data[i] != 0xFF) continue;
        int code = data[i + 1];
        if (code == 0xDA) inScan = true;
        if (inScan && code >= 0xD0 && code <= 0xD7) found.push_back(code - 0xD0);
    }
    if (data) closeFile(data);
    return found;
}

class ImageFile : public ::testing::Test {
protected:
    CapturedSink captured;
    // Runs even when a fatal assertion has ended the test body early, so a record left open is
    // reported against the test that left it.
    void TearDown() override { EXPECT_EQ(openFileCount(), 0) << "the loader left a file open"; }
};

TEST_F(ImageFile, EmbeddedPicturesDecodeAtTheirSizes)
{
    struct Case {
        const char* name;
        // The upper-case name must find the same embedded entry, as the file layer compares
        // embedded names without regard to case.
        int width, height;
    } cases[] = {{"zelk2.jpg", 256, 256}, {"SystemFont.jpg", 1376, 32}, {"ZELK2.JPG", 256, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<RgbImage> image(loadImageFile(c.name, captured.sink));
        ASSERT_NE(image, nullptr) << CapturedSink::text();
        EXPECT_EQ(image->width(), c.width);
        EXPECT_EQ(image->height(), c.height);
    }
}

TEST_F(ImageFile, EmbeddedTextureTrace)
{
    std::unique_ptr<RgbImage> image(loadImageFile("zelk2.jpg", captured.sink));
    ASSERT_NE(image, nullptr) << CapturedSink::text();
    EXPECT_EQ(CapturedSink::text(),
              kApp0 +
                  "Found unrecognised marker (0xED) of length 22. Skipping\n\n"
                  "Found unrecognised marker (0xE2) of length 20. Skipping\n\n"
                  "Found unrecognised marker (0xFE) of length 22. Skipping\n\n"
                  "Found unrecognised marker (0xEE) of length 14. Skipping\n\n" +
                  kFrameAndTables + "Image dimensions: 256x256\n" + kComponents +
                  "Found restart interval marker, set to 16\n\nFound Huffman tables of length 195\n" + kHuffmanTail +
                  "MCU: H 16, V: 16, total: 256\n\nDecoding MCU " + std::string(43, '.') + "\n\n");
    EXPECT_EQ(captured.sink.status, 0);
    // After MCUs 15, 31, ... 239: RST0 to RST7, then RST0 to RST6; none after the last MCU.
    EXPECT_EQ(restartMarkers("Files\\zelk2.jpg"), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6}));
}

TEST_F(ImageFile, EmbeddedFontStripTrace)
{
    std::unique_ptr<RgbImage> image(loadImageFile("SystemFont.jpg", captured.sink));
    ASSERT_NE(image, nullptr) << CapturedSink::text();
    // The figures hang together: 1376 / 16 = 86 MCUs across and 32 / 16 = 2 down make 172. An
    // interval of 86 is one MCU row, which leaves a single restart marker between the two rows.
    EXPECT_EQ(CapturedSink::text(),
              kApp0 + kFrameAndTables + "Image dimensions: 1376x32\n" + kComponents +
                  "Found restart interval marker, set to 86\n\nFound Huffman tables of length 187\n" + kHuffmanTail +
                  "MCU: H 86, V: 2, total: 172\n\nDecoding MCU " + std::string(43, '.') + "\n\n");
    // One marker, RST0, after MCU 85.
    EXPECT_EQ(restartMarkers("Files\\SystemFont.jpg"), (std::vector<int>{0}));
}

// A renumbered restart marker in a copy of the texture fails where it stands.
TEST_F(ImageFile, EmbeddedTextureWithAWrongRestartNumberFails)
{
    const char* name = "Files\\zelk2.jpg";
    const unsigned char* data = openFile(name);
    ASSERT_NE(data, nullptr);
    Bytes copy(data, data + fileSize(name));
    closeFile(data);
    int seen = 0;
    // The search starts halfway in, past the headers, so the first half of the picture keeps its
    // valid markers and the decoder has to fail in the middle of the scan.
    for (size_t i = copy.size() / 2; i + 1 < copy.size(); ++i) {
        if (copy[i] == 0xFF && copy[i + 1] >= 0xD0 && copy[i + 1] <= 0xD7) {
            seen = copy[i + 1] - 0xD0;
            // Adding 3 modulo 8 gives a valid marker number that always differs from the right
            // one: 6 becomes 1, for instance.
            copy[i + 1] = static_cast<unsigned char>(0xD0 + (seen + 3) % 8);
            break;
        }
    }
    DecodeResult r = decodeBytes(copy);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.status, 3);
    std::string expected = "Error - expected restart marker RST" + std::to_string(seen) + ", found RST" +
                           std::to_string((seen + 3) % 8) +
                           "\nError - decode scan failed\nError - decode frame failed\nError decoding file\n";
    // Just the end of the trace is compared: the chain of errors runs from the innermost cause
    // outwards, after whatever was reported before the failure.
    EXPECT_EQ(r.trace.substr(r.trace.size() - expected.size()), expected);
}

TEST_F(ImageFile, LooseJpegIsDecodedFromDisk)
{
    writeLooseFile("grey16.jpg", grey16());
    std::unique_ptr<RgbImage> image(loadImageFile("grey16.jpg", captured.sink));
    ASSERT_NE(image, nullptr) << CapturedSink::text();
    ASSERT_EQ(image->width(), 16);
    ASSERT_EQ(image->height(), 16);
    // Y 148 with Cb 98, Cr 178: R = 148 + 70.1, G = 148 + 10.32 - 35.7, B = 148 - 53.16.
    const unsigned char* p = image->pixels();
    // Chroma terms are floored, not rounded: 70.1 gives 70, -25.38 gives -26 and -53.16 gives -54,
    // so 148 becomes 218, 122 and 94. Rounding to nearest would give 123 and 95 for the last two.
    EXPECT_EQ(p[0], 218);
    EXPECT_EQ(p[1], 122);
    EXPECT_EQ(p[2], 94);
}

TEST_F(ImageFile, FailuresGiveNullAndCloseTheFile)
{
    writeLooseFile("empty.jpg", {});
    Bytes broken = grey16();
    // Spoils the first byte of the file's opening marker, so decoding stops at the very start with
    // the error looked for below.
    broken[0] = 0x00;
    writeLooseFile("broken.jpg", broken);
    // With the "Files\" prefix this makes 306 characters, beyond the 256-byte name buffer, so the
    // loader gives up before looking for a file.
    std::string longName(300, 'x');
    for (const char* name : {"missing.jpg", "empty.jpg", "broken.jpg", longName.c_str()}) {
        SCOPED_TRACE(std::string(name).substr(0, 20));
        EXPECT_EQ(loadImageFile(name, captured.sink), nullptr);
    }
    // The missing, empty and overlong names fail before the decoder runs, so this message and the
    // status come from broken.jpg.
    EXPECT_NE(CapturedSink::text().find("Error - expected byte 0xFF, found 0x00\n"), std::string::npos);
    EXPECT_EQ(captured.sink.status, 3);
}

}  // namespace

namespace {
// The sink's writer is a plain function pointer and cannot carry state, hence a list at namespace
// scope. Each test pass has to clear it itself.
std::vector<std::string> pieces;
int keepPiece(const char* text)
{
    // Copies the text, because the pointer leads into the loader's gathering buffer, which the
    // next decode overwrites.
    pieces.emplace_back(text);
    return 0;
}
}  // namespace

// The show's writer opens the log file for every piece it gets: each picture's trace reaches it in
// one piece, the text the decoder reported, and the writer is the sink's again afterwards.
TEST_F(ImageFile, TraceReachesTheWriterInOnePiece)
{
    const char* names[] = {"zelk2.jpg", "SystemFont.jpg"};
    std::string wholes[2];
    for (int i = 0; i < 2; ++i) {
        // The captured text is shared and accumulates, so without this the second reference would
        // begin with the first picture's trace.
        CapturedSink::text().clear();
        std::unique_ptr<RgbImage> image(loadImageFile(names[i], captured.sink));
        wholes[i] = CapturedSink::text();
    }
    MessageSink sink = {keepPiece, 0, 0};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        pieces.clear();
        std::unique_ptr<RgbImage> image(loadImageFile(names[i], sink));
        EXPECT_NE(image, nullptr);
        // Gathering uses a sink of its own, so the caller's writer must be untouched after the
        // load.
        EXPECT_EQ(sink.writeText, keepPiece);
        // One piece holds while a trace fits the loader's 8192-byte buffer; a longer one would
        // arrive in several. The assertion is fatal because pieces[0] is read next.
        ASSERT_EQ(pieces.size(), 1u);
        EXPECT_EQ(pieces[0], wholes[i]);
        EXPECT_NE(wholes[i].find("Decoding MCU ."), std::string::npos);
    }

    // Without a writer nothing is gathered, and the sink stays without one.
    sink.writeText = nullptr;
    // With a null writer the loader hands this sink straight to the decoder, which must cope
    // without one.
    std::unique_ptr<RgbImage> image(loadImageFile("zelk2.jpg", sink));
    EXPECT_NE(image, nullptr);
    EXPECT_EQ(sink.writeText, nullptr);
}
