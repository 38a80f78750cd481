// Deterministic mutation tests over small valid files: every truncation and thousands of random byte
// edits. Each input is decoded twice, with the bit reader's look-ahead and without it (plain
// bit-by-bit reading), and both decodes must agree on result, status, every trace line and every
// pixel. Run under AddressSanitizer (make test-asan) they also show that no input makes the decoder
// touch memory outside its buffers.
#include "jpeg/decoder_local.h"
#include "jpeg/jpeg_test_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

namespace {

using namespace zelk;
using namespace zelk::test;

// Random blocks built only from the symbols the test tables hold.
TestBlock randomBlock(std::mt19937& rng)
{
    static const int symbols[] = {0x01, 0x02, 0x03, 0x11, 0x04, 0x21, 0x05, 0x31, 0x06, 0x12,
                                  0x07, 0x41, 0x08, 0xE1, 0x09, 0x0A, 0xF1, 0x22, 0x13, 0x51, 0x0B};
    TestBlock b;
    b.dcDiff = static_cast<int>(rng() % 401) - 200;
    int k = 1;
    int pairs = static_cast<int>(rng() % 12);
    for (int i = 0; i < pairs; ++i) {
        int symbol = symbols[rng() % (sizeof symbols / sizeof symbols[0])];
        // A symbol holds the run of zeros in its upper four bits and the magnitude's bit count in
        // its lower four: 0x21 is a run of 2 before a 1-bit value. No listed symbol has a size of
        // 0, which keeps the shifts by size - 1 below valid.
        int run = symbol >> 4, size = symbol & 15;
        if (rng() % 8 == 0) run += 16;  // through a ZRL
        // k is the index of the next free coefficient, so this one lands at k + run, and 63 is the
        // last place in a block. The check comes after the ZRL extension because that can add 16
        // to the run.
        if (k + run > 63) break;
        // Sets the top bit and draws the rest, so the value needs exactly size bits: size 3 gives
        // 4 + 0..3, that is 4 to 7.
        int magnitude = (1 << (size - 1)) + static_cast<int>(rng() % (1u << (size - 1)));
        b.ac.push_back({run, rng() % 2 ? magnitude : -magnitude});
        k += run + 1;
    }
    return b;
}

// The generator starts from the same number on each call, so every test gets identical files. The
// blocks share it by reference, which means that adding or reordering a seed changes the blocks of
// those built after it.
std::vector<Bytes> seedFiles()
{
    std::mt19937 rng(2024);
    auto blocks = [&rng](int) { return randomBlock(rng); };
    std::vector<Bytes> seeds;
    JpegBuilder a;
    a.head(32, 16).sos().scanData(2, 6, blocks).eoi();
    seeds.push_back(a.bytes);
    JpegBuilder b;
    b.soi().app0().dqt({0, 1}, 3).sof0(24, 8, 1, 1).dri(1).standardTables().sos().scanData(3, 3, blocks, 1).eoi();
    seeds.push_back(b.bytes);
    JpegBuilder c;
    // 17 x 18 at 2x1 sampling has MCUs of 16 x 8 pixels: 2 across and 3 down, hence the 6 MCUs of
    // 4 blocks passed to scanData. Both edges are cut short.
    c.soi().app0().segment(0xFE, Bytes(6, 'z')).dqt({0, 1}, 2).sof0(17, 18, 2, 1).dri(2).standardTables().sos();
    c.scanData(6, 4, blocks, 2).eoi();
    seeds.push_back(c.bytes);
    return seeds;
}

struct Outcome {
    int ok, status;
    std::string trace;
    Bytes pixels;
};

Outcome run(const Bytes& bytes, bool lookahead)
{
    CapturedSink captured;
    auto decoder = std::make_unique<JpegDecoder>();
    decoder->lookahead = lookahead;
    RgbImage* image = nullptr;
    // The setting must be in place before decode. Image, status and trace are all gathered here so
    // that two runs can be compared afterwards.
    const int ok = decoder->decode(bytes, captured.sink, &image);
    Outcome o{ok, captured.sink.status, CapturedSink::text(), {}};
    std::unique_ptr<RgbImage> owned(image);
    if (image) o.pixels.assign(image->pixels(), image->pixels() + image->width() * image->height() * 3);
    return o;
}

// Huge frames from edited dimensions are valid work, just slow: they are left out.
bool smallFrames(const Bytes& b)
{
    // Tests every 0xFF 0xC0 pair, whether or not it is a real marker, so an input may be left out
    // needlessly. The limit is 65536 pixels: 256 x 256 still passes.
    for (size_t i = 0; i + 8 < b.size(); ++i) {
        if (b[i] != 0xFF || b[i + 1] != 0xC0) continue;
        long height = (b[i + 5] << 8) | b[i + 6], width = (b[i + 7] << 8) | b[i + 8];
        if (width * height > 1 << 16) return false;
    }
    return true;
}

// A failed ASSERT leaves only this function, so callers check HasFatalFailure to stop their own
// loops.
void expectSameDecode(const Bytes& input, const std::string& what)
{
    Outcome fast = run(input, true);
    Outcome plain = run(input, false);
    ASSERT_EQ(fast.ok, plain.ok) << what;
    ASSERT_EQ(fast.status, plain.status) << what;
    ASSERT_EQ(fast.trace, plain.trace) << what;
    ASSERT_EQ(fast.pixels, plain.pixels) << what;
}

TEST(JpegDecoderFuzz, SeedsDecode)
{
    for (const Bytes& seed : seedFiles()) {
        Outcome o = run(seed, true);
        EXPECT_EQ(o.ok, 1) << o.trace;
    }
}

TEST(JpegDecoderFuzz, EveryTruncationDecodesAlikeWithAndWithoutLookahead)
{
    for (const Bytes& seed : seedFiles()) {
        for (size_t length = 0; length <= seed.size(); ++length) {
            Bytes cut(seed.begin(), seed.begin() + static_cast<long>(length));
            expectSameDecode(cut, "cut at " + std::to_string(length));
            if (HasFatalFailure()) return;
        }
    }
}

TEST(JpegDecoderFuzz, RandomEditsDecodeAlikeWithAndWithoutLookahead)
{
    std::mt19937 rng(99);
    const unsigned char interesting[] = {0x00, 0xFF, 0xD0, 0xD9, 0xDA, 0xC4, 0xDB, 0x01, 0x7F, 0x80};
    int decoded = 0;
    for (const Bytes& seed : seedFiles()) {
        for (int trial = 0; trial < 3000; ++trial) {
            Bytes b = seed;
            int edits = 1 + static_cast<int>(rng() % 4);
            // Erasures can empty the buffer, and an empty one would make the modulo below divide
            // by zero.
            for (int e = 0; e < edits && !b.empty(); ++e) {
                size_t at = rng() % b.size();
                switch (rng() % 5) {
                case 0: b[at] = static_cast<unsigned char>(rng()); break;
                case 1: b[at] = interesting[rng() % sizeof interesting]; break;
                case 2: b[at] ^= static_cast<unsigned char>(1u << (rng() % 8)); break;
                case 3: b.erase(b.begin() + static_cast<long>(at)); break;
                default: b.insert(b.begin() + static_cast<long>(at), interesting[rng() % sizeof interesting]); break;
                }
            }
            if (!smallFrames(b)) continue;
            expectSameDecode(b, "seed edit " + std::to_string(trial));
            if (HasFatalFailure()) return;
            ++decoded;
        }
    }
    // Guards against a filter that drops nearly everything: of 3 x 3000 trials fewer than 1000 may
    // be skipped.
    EXPECT_GT(decoded, 8000);
}

}  // namespace
