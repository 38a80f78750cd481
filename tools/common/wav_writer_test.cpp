// The WAV writer: the header of each layout, the sizes filled in at the end (with the pad byte of an
// odd data length), and the failures it reports instead of writing a broken file.
#include "tools/common/wav_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {

using zelk::WavWriter;

// A file that cannot be opened reads as empty, which the size check in the layout test then
// catches.
std::vector<uint8_t> readAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Reads a little-endian number of 1 to 4 bytes: 44 AC gives 0xAC44, 44100. at() throws past the
// end, so a short file fails the test instead of being read out of bounds.
uint32_t le(const std::vector<uint8_t>& b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(b.at(at + i)) << (8 * i);
    return v;
}

std::string tempPath(const char* name) { return ::testing::TempDir() + name; }

TEST(WavWriter, HeaderAndSizesForEachLayout)
{
    // An even length, an odd one that needs the pad byte, and no data at all, which must still
    // give a complete 44-byte file.
    const struct {
        int rate, channels, bits;
        std::vector<uint8_t> data;
    } cases[] = {
        {44100, 2, 16, {1, 2, 3, 4, 5, 6, 7, 8}},
        {22050, 1, 8, {0x80, 0x81, 0x7F}},  // odd: padded
        {1000, 1, 16, {}},
    };
    for (const auto& c : cases) {
        // The cases share one name and shrink from 52 to 48 to 44 bytes, so anything left of the
        // file before would fail the size check.
        const std::string path = tempPath("layout.wav");
        WavWriter w;
        ASSERT_EQ(w.open(path, c.rate, c.channels, c.bits), 1) << w.error();
        // In two pieces, as a render streams it.
        const size_t half = c.data.size() / 2;
        // The 3-byte case splits into 1 and 2: padding after each piece instead of once in
        // finish() would show up in the file size.
        ASSERT_EQ(w.write(c.data.data(), half), 1);
        ASSERT_EQ(w.write(c.data.data() + half, c.data.size() - half), 1);
        EXPECT_EQ(w.dataBytes(), c.data.size());
        ASSERT_EQ(w.finish(), 1) << w.error();

        const std::vector<uint8_t> f = readAll(path);
        const size_t padded = c.data.size() + (c.data.size() & 1);
        ASSERT_EQ(f.size(), 44 + padded);
        EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
        // 36 is the header without its first 8 bytes; the pad byte counts here, so 3 data bytes
        // give 40.
        EXPECT_EQ(le(f, 4, 4), 36 + padded);
        EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(le(f, 16, 4), 16u);
        EXPECT_EQ(le(f, 20, 2), 1u);
        EXPECT_EQ(le(f, 22, 2), static_cast<uint32_t>(c.channels));
        EXPECT_EQ(le(f, 24, 4), static_cast<uint32_t>(c.rate));
        EXPECT_EQ(le(f, 28, 4), static_cast<uint32_t>(c.rate * c.channels * c.bits / 8));
        EXPECT_EQ(le(f, 32, 2), static_cast<uint32_t>(c.channels * c.bits / 8));
        EXPECT_EQ(le(f, 34, 2), static_cast<uint32_t>(c.bits));
        EXPECT_EQ(std::string(f.begin() + 36, f.begin() + 40), "data");
        // The data size leaves the pad byte out: 3 stays 3, which tells a reader where the samples
        // end.
        EXPECT_EQ(le(f, 40, 4), c.data.size());
        EXPECT_EQ(std::vector<uint8_t>(f.begin() + 44, f.begin() + 44 + c.data.size()), c.data);
    }
}

TEST(WavWriter, FailuresAreReported)
{
    // One writer serves all the attempts: a refused open() leaves it closed, so the next one meets
    // its own check and not "already open".
    WavWriter w;
    EXPECT_EQ(w.open(tempPath("bad.wav"), 44100, 2, 24), 0);
    EXPECT_NE(w.error().find("8-bit or 16-bit"), std::string::npos);
    EXPECT_EQ(w.open(tempPath("bad.wav"), 44100, 0, 16), 0);
    EXPECT_EQ(w.open(tempPath("bad.wav"), 0, 1, 16), 0);
    // The arguments pass here, so the failure comes from the output file, and its message has to
    // carry the path through error().
    EXPECT_EQ(w.open(tempPath("no-such-folder/x.wav"), 44100, 1, 16), 0);
    EXPECT_NE(w.error().find("no-such-folder"), std::string::npos);
    const uint8_t b = 0;
    // No open() has succeeded, so both calls must refuse rather than use a null stream.
    EXPECT_EQ(w.write(&b, 1), 0);
    EXPECT_EQ(w.finish(), 0);
}

}  // namespace
