// IT 2.14 compressed samples written by our IT writer (tools/assets/itwriter.py, run at test time by
// zss/it214_fixtures.py) decode to exactly the frames it was given, and libopenmpt's render of the
// same files (openmpt123, nearest-sample, no ramping) is those frames up to one gain factor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zss/zss.h"

namespace {

using namespace zelk;

const std::string kDir = ZELK_FIXTURE_DIR;

// A file that cannot be opened yields an empty vector rather than an error, so callers have to
// check the size themselves.
std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Assembles up to four bytes, lowest first; at() throws when the range runs past the end of the
// data.
uint32_t le(const std::vector<uint8_t>& b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(b.at(at + i)) << (8 * i);
    return v;
}

class It214Fixtures : public ::testing::Test {
protected:
    // Runs once for the whole suite. The outcome is kept in a static flag, which SetUp asserts
    // before each test, so a failed generator stops them all.
    static void SetUpTestSuite()
    {
        const std::string command = std::string(ZELK_PYTHON) + " " + ZELK_FIXTURE_SCRIPT + " " + kDir;
        generated = std::system(command.c_str()) == 0;
    }
    void SetUp() override
    {
        ASSERT_TRUE(generated) << "the fixture generator failed";
        // Must come before any zssLoadIt call: the show's profile takes its voice count from the
        // mixer and rejects the module if that is below 1.
        ASSERT_EQ(zssMixerInit(kMix16Stereo, 1, 44100, 32), 1);
    }
    static bool generated;
};
bool It214Fixtures::generated = false;

struct Case {
    const char* name;
    int bits;
    int frames;
    int blocks;
};
// Block counts follow from 32768 decoded bytes per block: 70000 8-bit frames need 3, 40000 16-bit
// frames are 80000 bytes and need 3, and 16385 frames are 32770 bytes, leaving a single sample for
// the second block.
const Case kCases[] = {{"it214_8bit", 8, 70000, 3}, {"it214_16bit", 16, 40000, 3}, {"it214_16bit_edge", 16, 16385, 2}};

// The reference frames are stored as signed 16-bit values even for the 8-bit case.
std::vector<int> sourceFrames(const Case& c)
{
    const std::vector<uint8_t> raw = readFile(kDir + "/" + c.name + ".frames");
    std::vector<int> v;
    for (size_t i = 0; i + 1 < raw.size(); i += 2) v.push_back(static_cast<int16_t>(le(raw, i, 2)));
    return v;
}

std::vector<int> decodedFrames(const ZSSSample& s)
{
    std::vector<int> v(s.length);
    for (int i = 0; i < s.length; ++i)
        v[i] = (s.flags & kSample16Bit) ? static_cast<const int16_t*>(s.data)[i] : static_cast<const int8_t*>(s.data)[i];
    return v;
}

TEST_F(It214Fixtures, DecodeExactlyToTheWritersFrames)
{
    for (const Case& c : kCases) {
        const std::vector<uint8_t> bytes = readFile(kDir + "/" + c.name + ".it");
        ASSERT_FALSE(bytes.empty()) << c.name;
        // The sample's compressed blocks, walked from its data pointer.
        const size_t sampleHeader = le(bytes, 0xC0 + le(bytes, 0x20, 2) + 4 * le(bytes, 0x22, 2), 4);
        size_t at = le(bytes, sampleHeader + 0x48, 4);
        int blocks = 0;
        // Each step skips a 2-byte count and its payload while taking off 32768 decoded bytes:
        // 80000, 47232, 14464, then negative after 3 blocks.
        for (int left = c.frames * c.bits / 8; left > 0; left -= 32768, ++blocks) at += 2 + le(bytes, at, 2);
        EXPECT_EQ(blocks, c.blocks) << c.name;
        EXPECT_LE(at, bytes.size()) << c.name;

        // Resampling is off (0), so length and values stay as decoded and can be compared exactly.
        ZSSModule* module = zssLoadIt(bytes.data(), bytes.size(), 0);
        ASSERT_NE(module, nullptr) << c.name << ": " << zssErrorText[zssStatus];
        ASSERT_EQ(module->sampleCount, 1);
        EXPECT_EQ(module->samples[0].length, c.frames);
        EXPECT_EQ((module->samples[0].flags & kSample16Bit) != 0, c.bits == 16);
        const std::vector<int> source = sourceFrames(c);
        ASSERT_EQ(static_cast<int>(source.size()), c.frames);
        EXPECT_EQ(decodedFrames(module->samples[0]), source) << c.name;
        zssFreeModule(module);
    }
}

TEST_F(It214Fixtures, LibopenmptRendersTheSameFramesWeDecode)
{
    for (const Case& c : kCases) {
        const std::vector<uint8_t> bytes = readFile(kDir + "/" + c.name + ".it");
        ZSSModule* module = zssLoadIt(bytes.data(), bytes.size(), 0);
        ASSERT_NE(module, nullptr) << c.name;
        // Copied out first, because zssFreeModule releases the sample data.
        const std::vector<int> ours = decodedFrames(module->samples[0]);
        zssFreeModule(module);

        const std::vector<uint8_t> raw = readFile(kDir + "/" + c.name + ".openmpt");
        std::vector<double> rendered(raw.size() / 4);
        for (size_t i = 0; i < rendered.size(); ++i) {
            float f;
            uint32_t u = le(raw, 4 * i, 4);
            std::memcpy(&f, &u, 4);
            rendered[i] = f;
        }
        // Leaves room for every start offset tried below, 0 to 7, without reading past the render.
        ASSERT_GE(rendered.size(), ours.size() + 8) << c.name;
        // Fit a start offset and one gain; the worst remaining deviation, in 16-bit LSBs, is float
        // rounding only.
        const double scale = std::ldexp(1.0, c.bits - 1);
        // Starts huge, so the final check fails if no offset gives a positive gain.
        double best = 1e9;
        for (int offset = 0; offset < 8; ++offset) {
            double sxy = 0, sxx = 0;
            for (size_t i = 0; i < ours.size(); ++i) {
                sxy += rendered[offset + i] * (ours[i] / scale);
                sxx += (ours[i] / scale) * (ours[i] / scale);
            }
            // Least-squares gain for rendered = gain * ours: if the render is exactly half our
            // frames, sxy is half of sxx and the gain is 0.5.
            const double gain = sxy / sxx;
            if (gain <= 0) continue;
            double worst = 0;
            for (size_t i = 0; i < ours.size(); ++i)
                worst = std::max(worst, std::fabs(rendered[offset + i] - gain * ours[i] / scale) * 32768);
            // Only the best alignment counts; wrong offsets are expected to fit badly.
            best = std::min(best, worst);
        }
        EXPECT_LT(best, 0.01) << c.name;
    }
}

}  // namespace
