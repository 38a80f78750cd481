// The mixer: table checkpoints, filter coefficients, block geometry, voice rendering through loops and
// sample ends, output conversion with clipping and echo, and how zssMix splits requests into ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/random.h"
#include "zss/mixer_local.h"
#include "zss/mixer_state.h"

namespace {

using namespace zelk;

// Tests drive the single shared zssMixer in two ways. A Rig installs a module and renders through
// zssMix by way of mix16 or mix8, while directVoice builds a lone voice that goes straight into
// mixVoice. Format, tables and block position live in that shared object, so a test that mixes
// starts with zssMixerInit, and tests that change pre-init settings, filters or echo put them back
// before they end. Hand-computed cases come first; the later randomized ones compare the mixer
// with a slow reference written here.
constexpr int kRate = 44100;

// A mixer with a hand-made module: voices are set up directly, the way sample playback does it, so
// blocks render without a player (no hooks installed).
class Rig {
public:
    // One Rig may exist at a time: a second would replace zssMixer.module, and the destructor of
    // either clears it for both. Tests that need several therefore scope each one in its own block
    // or loop pass.
    explicit Rig(int format, int rate = kRate, int voices = 8, int channelOrder = 1)
    {
        // ASSERT_EQ cannot be used in a constructor because it returns from the function, so a
        // failed init is only recorded here and the set-up goes on.
        EXPECT_EQ(zssMixerInit(format, channelOrder, rate, voices), 1);
        module_ = new ZSSModule();
        // The trailing parentheses value-initialize the array, so voices that a test never sets up
        // hold defined values instead of garbage.
        module_->voices = new ZSSVoice[voices]();
        module_->voiceCount = voices;
        module_->voicesInUse = 1;
        // Tempo 125 at 44100 Hz makes a block of 882 frames, the number that the block tests below
        // count with.
        module_->tempo = 125;
        module_->globalVolume = 128;
        zssMixer.module = module_;
        // The store replaces the whole flag word, including the low-pass and high-pass bits, so a
        // test has to switch its filters on after it has built the Rig.
        zssMixer.stateFlags.store(kStatePlaying);
    }
    ~Rig()
    {
        // Teardown runs opposite to set-up: playing stops first, then the shared mixer drops its
        // pointers, and only then is the module freed. Clearing the hooks also keeps a tick
        // counter installed by one test from being called in the next.
        zssMixer.stateFlags.store(0);
        zssMixer.module = nullptr;
        zssMixer.sequencerTick = nullptr;
        zssMixer.processRow = nullptr;
        delete[] module_->voices;
        delete module_;
    }
    ZSSModule* module() { return module_; }

    // Voice i plays data once at frequency, volume 0..256 (256 = unity) and pan -32..32.
    template <typename T>
    ZSSVoice& voice(int i, const std::vector<T>& data, int frequency = kRate, int volume = 256, int pan = 0)
    {
        // The returned reference stays usable for the life of the Rig because the voice array is
        // never resized. The index must be below the voice count given to the constructor.
        ZSSVoice& v = module_->voices[i];
        v = ZSSVoice{};
        v.state = kVoiceActive;
        v.note = -1;
        v.instrumentVolume = volume;
        v.panOffset = pan + 32;
        v.volume = 64;
        v.frequency = frequency;
        v.fadeVolume = 1024;
        v.sampleFlags = sizeof(T) == 2 ? kSample16Bit : 0;
        // The length counts samples, not bytes, for both sample widths.
        v.length = static_cast<int32_t>(data.size());
        // The voice borrows the vector's storage, so the vector must outlive the rendering; a
        // temporary passed here would leave a dangling pointer.
        v.data = data.data();
        v.sourceRate = -1;
        v.volumeEnvelope.value = v.panEnvelope.value = v.pitchEnvelope.value = kEnvelopeNoValue;
        // The count only grows, so setting up voice 0 after voice 2 still leaves all three in
        // range.
        module_->voicesInUse = std::max(module_->voicesInUse, i + 1);
        return v;
    }

private:
    ZSSModule* module_;
};

std::vector<int16_t> mix16(int frames, int channels)
{
    // zssMix takes a byte count, hence the factor 2 for 16-bit samples. The channel count must
    // match the Rig's format, or the frame count will be wrong.
    std::vector<int16_t> out(static_cast<size_t>(frames) * channels, 0);
    zssMix(frames * channels * 2, out.data());
    return out;
}

std::vector<uint8_t> mix8(int frames, int channels)
{
    // Unsigned 8-bit sound has its midpoint at 0x80, so the buffer starts out silent, as the
    // zeroed buffer does for 16-bit.
    std::vector<uint8_t> out(static_cast<size_t>(frames) * channels, 0x80);
    zssMix(frames * channels, out.data());
    return out;
}

// A voice prepared for direct calls of mixVoice: final levels and step set by hand.
ZSSVoice directVoice(const std::vector<int8_t>& data, uint32_t stepWhole, uint32_t stepFrac, int level = 1)
{
    ZSSVoice v{};
    v.state = kVoiceActive;
    v.length = static_cast<int32_t>(data.size());
    v.data = data.data();
    // Braces fill step with the fraction first and the whole part second, the reverse of the
    // parameter order. The position fields use the same layout, so {0, 58} means 58.0.
    v.step = {stepFrac, stepWhole};
    // At level 1 an 8-bit sample reaches the mono accumulator unchanged. With ramp data each mixed
    // value is then the index of the sample that was read.
    v.finalVolume = v.rightVolume = v.leftVolume = level;
    return v;
}

// Each value equals its index, which holds up to 128 entries; beyond that int8_t would turn
// negative.
std::vector<int8_t> ramp(int n)
{
    std::vector<int8_t> d(n);
    for (int i = 0; i < n; ++i) d[i] = static_cast<int8_t>(i);
    return d;
}

TEST(MixerTables, Checkpoints)
{
    ASSERT_EQ(zssMixerInit(kMix16Stereo, 1, kRate, 32), 1);
    EXPECT_EQ(pitchAt(128, 32), 0);
    // Row 256 is one semitone up: (256 - 2176 + 64 x 32) / 1536 = 1/12 octave, and (2^(1/12) - 1)
    // x 8192 = 487.1. Row 0 is one semitone down, -459.8, which becomes -459 because adding 0.5
    // and truncating rounds toward zero here.
    EXPECT_EQ(pitchAt(256, 32), 487);
    EXPECT_EQ(pitchAt(0, 32), -459);
    EXPECT_EQ(pitchAt(128, 56), 8192);  // +24 half semitones: one octave, ratio 2
    // Entry 1 is 1/192 octave: 14.8 rounds to 15 going up, while -14.8 plus 0.5 truncates to -14
    // going down. The two halves are therefore not mirror images.
    EXPECT_EQ(zssMixer.slideTable[1], 15);
    EXPECT_EQ(zssMixer.slideTable[256 + 1], -14);
    EXPECT_EQ(zssMixer.slideTable[0], 0);
    EXPECT_EQ(zssMixer.semitoneTable[0], 4096);
    EXPECT_EQ(zssMixer.semitoneTable[12], 8192);
    EXPECT_EQ(zssMixer.portamentoTable[192], 4096);  // one octave
    const int up[] = {0, 60, 120};
    const int down[] = {0, -58};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(zssMixer.cutoffSlideTable[i], up[i]) << i;
    EXPECT_EQ(zssMixer.cutoffSlideTable[15], 991);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(zssMixer.cutoffSlideTable[16 + i], down[i]) << i;
    EXPECT_EQ(zssMixer.cutoffSlideTable[31], -797);

    // The ramp falls by 514 per position and ends at 65536 - 131070 = -65534, so it stops just
    // short of the negative peak. The sine is truncated, so position 128 is exactly 0 although the
    // floating-point sine of pi is not quite zero.
    const struct {
        int waveform, position, value;
    } waves[] = {{0, 0, 0},      {0, 1, 1608},       {0, 64, 65536}, {0, 128, 0},     {0, 192, -65536},
                 {1, 0, 65536},  {1, 255, -65534},   {2, 0, 65536},  {2, 127, 65536}, {2, 128, -65536},
                 {2, 255, -65536}};
    for (const auto& w : waves) EXPECT_EQ(waveformAt(w.waveform, w.position), w.value) << w.waveform << "/" << w.position;
}

// The mixer multiplies instead of looking the table up: the product is the table, entry by entry, and
// the two halves together give floor(sample16 x h / 256) for every 16-bit sample.
TEST(MixerTables, VolumeTableIsTheProductEverywhere)
{
    ASSERT_EQ(zssMixerInit(kMix16Mono, 1, kRate, 8), 1);
    // Mismatches are counted and checked once at the end, since an assertion for each of the 65536
    // samples at each level would be slow.
    int64_t mismatches = 0;
    for (int h = 0; h < kVolumeLevels; ++h) {
        const int32_t* row = volumeRow(h);
        for (int k = 0; k < 256; ++k) {
            mismatches += row[k] != static_cast<int8_t>(k) * h;
            mismatches += row[256 + k] != (k * h) >> 8;
        }
        for (int s = -32768; s <= 32767; ++s) {
            // The split is exact because the high byte times h is already a whole number, so only
            // the low byte's product needs flooring. For s = 300 and h = 128 the bytes are 1 and
            // 44: 128 + 22 = 150, the same as 38400 >> 8.
            const int32_t sum = row[static_cast<uint16_t>(s) >> 8] + row[256 + (s & 0xFF)];
            mismatches += sum != (s * h) >> 8;
        }
    }
    EXPECT_EQ(mismatches, 0);
    // The shift floors: -1 x 1 / 256 is -1, not 0.
    EXPECT_EQ(volumeRow(1)[0xFF] + volumeRow(1)[256 + 0xFF], -1);
}

TEST(MixerTables, RandomWaveformIsDrawnBeforeTheRandomTable)
{
    randomSeed(777);
    std::vector<int> expected;
    for (int i = 0; i < 256 + 1024; ++i) expected.push_back(randomNext());
    randomSeed(777);
    // Init has to build the tables anew even if an earlier test already initialized the mixer;
    // tables kept from before would hold numbers drawn from another seed.
    ASSERT_EQ(zssMixerInit(kMix16Stereo, 1, kRate, 8), 1);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(waveformAt(3, i), 4 * expected[i] - 65536) << i;
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(zssMixer.randomTable[i], expected[256 + i]) << i;
    // Reads walk the table and wrap from 1024 to 0.
    for (int i = 0; i < 1024; ++i) nextRandomTableValue();
    // The build resets randomIndex to 0, so 1024 reads come full circle and this one returns the
    // first entry again.
    EXPECT_EQ(nextRandomTableValue(), expected[256]);
}

TEST(MixerFilters, CoefficientsAndClamps)
{
    ASSERT_EQ(zssMixerInit(kMix16Stereo, 1, kRate, 8), 1);
    // The coefficients are fractions of 256. Each low-pass pair sums to 255, so a constant input
    // settles a little below its own level: with 31 and 224, at about 31/32 of it.
    const struct {
        int cutoff, a, b, g;
    } cases[] = {{1000, 31, 224, 224}, {15000, 174, 81, 81}};
    for (const auto& c : cases) {
        int a, b;
        lowPassCoefficients(c.cutoff, &a, &b);
        EXPECT_EQ(a, c.a) << c.cutoff;
        EXPECT_EQ(b, c.b) << c.cutoff;
        EXPECT_EQ(highPassCoefficient(c.cutoff), c.g) << c.cutoff;
    }
    // Cutoffs outside the range are moved to the nearest limit instead of being refused, and the
    // filter is still switched on.
    zssLowPassOn(5);
    EXPECT_EQ(zssMixer.lowPassCutoff, 10);
    zssHighPassOn(50000);
    EXPECT_EQ(zssMixer.highPassCutoff, 44100);
    EXPECT_TRUE(zssMixer.stateFlags.load() & kStateLowPass);
    EXPECT_TRUE(zssMixer.stateFlags.load() & kStateHighPass);
    zssLowPassOff();
    zssHighPassOff();
    EXPECT_FALSE(zssMixer.stateFlags.load() & (kStateLowPass | kStateHighPass));
}

TEST(MixerFilters, LowPassAndHighPassOverTheBlock)
{
    Rig rig(kMix16Mono);
    // A constant signal takes the sample position out of the result, and 4000 samples outlast one
    // block, so the voice cannot end during the check.
    std::vector<int8_t> dc(4000, 100);
    rig.voice(0, dc);
    zssLowPassOn(1000);  // a 31, b 224
    std::vector<int16_t> out = mix16(3, 1);
    // x = 100 x 255 = 25500: y1 = 25500 x 31 >> 8, y2 = (25500 x 31 + y1 x 224) >> 8 ...
    int32_t y = 0;
    for (int i = 0; i < 3; ++i) {
        // Each step feeds back the already floored output, so rounding carries forward: the first
        // three results are 3087, 5789 and 8153. Filtering in floating point and rounding
        // afterwards would drift from this.
        y = (25500 * 31 + y * 224) >> 8;
        EXPECT_EQ(out[i], y) << i;
    }
    zssLowPassOff();
}

TEST(MixerFilters, HighPassOverTheBlock)
{
    Rig rig(kMix16Mono);
    std::vector<int8_t> dc(4000, 100);
    rig.voice(0, dc);
    zssHighPassOn(1000);  // g 224
    std::vector<int16_t> out = mix16(3, 1);
    // y = ((x + y_prev - x_prev) x 224) >> 8 on a constant x = 25500.
    int32_t y = 0, xPrev = 0;
    for (int i = 0; i < 3; ++i) {
        // Only the first frame sees a change in the input, giving 22312. After that the input
        // difference is 0 and the output decays by 224/256 per frame: 19523, then 17082. The
        // filter history has to start at zero for this to match.
        y = ((25500 + y - xPrev) * 224) >> 8;
        xPrev = 25500;
        EXPECT_EQ(out[i], y) << i;
    }
    zssHighPassOff();
}

TEST(MixerBlocks, BlockSizeFromTempoAndRate)
{
    // Each expected size is rate x 5 / (tempo x 2) rounded down; 44100 Hz at tempo 32 gives 220500
    // / 64 = 3445.3, so 3445.
    const struct {
        int rate, tempo, frames;
    } cases[] = {{44100, 125, 882}, {22050, 125, 441}, {1000, 125, 20}, {44100, 32, 3445}, {44100, 255, 432}};
    for (const auto& c : cases) {
        ASSERT_EQ(zssMixerInit(kMix16Stereo, 1, c.rate, 8), 1);
        EXPECT_EQ(blockFramesForTempo(c.tempo), c.frames) << c.rate << " Hz, tempo " << c.tempo;
    }
}

// The hook takes no argument, so its count has to live outside the test, and the test resets it
// before use.
int ticks = 0;
void countTick() { ++ticks; }

TEST(MixerBlocks, RequestsSpanTicksAndContinueInsideABlock)
{
    Rig rig(kMix16Stereo);
    zssMixer.sequencerTick = countTick;
    ticks = 0;
    // The first call renders a tick before its first frame.
    mix16(1, 2);
    EXPECT_EQ(ticks, 1);
    mix16(881, 2);  // the rest of the first block
    EXPECT_EQ(ticks, 1);
    mix16(882 * 3 + 100, 2);  // three more blocks and 100 frames of a fifth
    EXPECT_EQ(ticks, 5);
    // The 782 frames finish the fifth block exactly (100 + 782 = 882). No tick runs yet, because a
    // new block is rendered only when a further frame is asked for.
    mix16(782, 2);
    EXPECT_EQ(ticks, 5);
    mix16(1, 2);
    EXPECT_EQ(ticks, 6);
}

TEST(MixerBlocks, SplitRequestsGiveTheSameSoundAsOne)
{
    std::vector<int16_t> tone(20000);
    // The sawtooth changes with nearly every sample, so a frame skipped or repeated at a request
    // boundary shows up in the comparison.
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
    std::vector<int16_t> whole, pieces;
    {
        Rig rig(kMix16Stereo);
        rig.voice(0, tone, 33000, 200, -10);
        whole = mix16(5000, 2);
    }
    {
        Rig rig(kMix16Stereo);
        rig.voice(0, tone, 33000, 200, -10);
        // The pieces add up to 5000 frames. The third runs from frame 8 to 889 and so crosses the
        // block boundary at 882, and the last spans several blocks.
        for (int n : {1, 7, 881, 1000, 2, 3109}) {
            std::vector<int16_t> part = mix16(n, 2);
            pieces.insert(pieces.end(), part.begin(), part.end());
        }
    }
    EXPECT_EQ(pieces, whole);
}

TEST(MixerBlocks, BlocksWrapAtTheBlockSpan)
{
    zssPreInit(256, 1000, 2, 2048);
    Rig rig(kMix16Stereo);
    std::vector<int> starts;
    // Each request is exactly one block, so blockStart is sampled once per block. From 1764 the
    // next start would be 2646, past the 2048 configured above, and it returns to 0.
    for (int i = 0; i < 5; ++i) {
        mix16(882, 2);
        starts.push_back(zssMixer.blockStart);
    }
    EXPECT_EQ(starts, (std::vector<int>{882, 1764, 0, 882, 1764}));
    // The pre-init settings outlive the Rig, so they are put back here for the tests that follow.
    zssPreInit(256, 1000, 2, 0);
}

TEST(MixerPanning, FullScaleVoiceAtCentreAndBothSides)
{
    const struct {
        int pan, channelOrder;
        int16_t first, second;
    } cases[] = {
        {0, 1, 100 * 180, 100 * 180},   // pan 32: 255 x sqrt(32) / 8 = 180 a side
        {-32, 1, 100 * 255, 0},         // pan 0: all on the left, written first
        {32, 1, 0, 100 * 255},          // pan 64: all on the right
        {-32, 0, 0, 100 * 255},         // channel order 0 writes the right sample first
    };
    for (const auto& c : cases) {
        Rig rig(kMix16Stereo, kRate, 8, c.channelOrder);
        std::vector<int8_t> data(2000, 100);
        ZSSVoice& v = rig.voice(0, data, kRate, 256, c.pan);
        std::vector<int16_t> out = mix16(4, 2);
        // Full settings give level 255, not 256, which is why a sample of 100 peaks at 25500. The
        // level is readable only after mixing, since rendering computes it from the voice's
        // volumes.
        EXPECT_EQ(v.finalVolume, 255);
        EXPECT_EQ(out[0], c.first) << "pan " << c.pan;
        EXPECT_EQ(out[1], c.second) << "pan " << c.pan;
        // Index 6 is the first sample of the fourth frame: the level is already full at frame 0
        // and does not ramp within the block.
        EXPECT_EQ(out[6], c.first);
    }
}

TEST(MixerOutput, SumsClipOnlyAtOutput)
{
    // Three voices +127, +127, -127 at full level: 32385 in the accumulator, no clipping on the way.
    {
        Rig rig(kMix16Mono);
        std::vector<int8_t> high(2000, 127), low(2000, -127);
        // The two positive voices are mixed first on purpose. Clipping after each addition would
        // hold the sum at 32767, and the negative voice would then leave 382 instead of 32385.
        rig.voice(0, high);
        rig.voice(1, high);
        rig.voice(2, low);
        EXPECT_EQ(mix16(1, 1)[0], 32385);
    }
    const struct {
        int format;
        int8_t value;
        int expected;
    } cases[] = {
        {kMix16Mono, 127, 32767}, {kMix16Mono, -128, -32768},  // two voices: +-64770 and beyond
        {kMix8Mono, 127, 0xFF},   {kMix8Mono, -128, 0x00},
        {kMix8Mono, 0, 0x80},
    };
    for (const auto& c : cases) {
        Rig rig(c.format);
        std::vector<int8_t> data(2000, c.value);
        rig.voice(0, data);
        rig.voice(1, data);
        if (c.format == kMix16Mono)
            EXPECT_EQ(mix16(1, 1)[0], c.expected) << int(c.value);
        else
            EXPECT_EQ(mix8(1, 1)[0], c.expected) << int(c.value);
    }
    // A single voice in 8-bit output: (100 x 255 + 32768) >> 8.
    Rig rig(kMix8Mono);
    std::vector<int8_t> data(2000, 100);
    rig.voice(0, data);
    EXPECT_EQ(mix8(1, 1)[0], (25500 + 32768) >> 8);
}

TEST(MixerOutput, EchoAddsTheAttenuatedOldContents)
{
    zssPreInit(256, 1000, 1, 0);
    {
        Rig rig(kMix16Mono);
        zssEchoOn();
        // Four mono frames are 8 bytes. The odd negative value shows that the shift floors: -1001
        // becomes -501, where division would give -500.
        std::vector<int16_t> out = {1000, -1001, 0, 32767};
        zssMix(8, out.data());
        // No voices: the output is the old sample >> 1 (arithmetic).
        EXPECT_EQ(out, (std::vector<int16_t>{500, -501, 0, 16383}));
        zssEchoOff();
        zssMix(8, out.data());
        EXPECT_EQ(out, (std::vector<int16_t>{0, 0, 0, 0}));
    }
    {
        Rig rig(kMix8Mono);
        zssEchoOn();
        // The echo halves the distance from the midpoint: 0xC0 lies 64 above 0x80 and comes back
        // as 0xA0, 32 above it.
        std::vector<uint8_t> out = {0x80, 0xC0, 0x40, 0xFF};
        zssMix(4, out.data());
        // (old - 128) << 7 added before conversion: 0x80 adds nothing.
        EXPECT_EQ(out, (std::vector<uint8_t>{0x80, (32768 + 64 * 128) >> 8, (32768 - 64 * 128) >> 8, (32768 + 127 * 128) >> 8}));
        zssEchoOff();
    }
    zssPreInit(256, 1000, 2, 0);
}

TEST(MixerOutput, SilenceWhileNotPlayingInEveryFormat)
{
    const struct {
        int format;
        uint8_t silence;
    } cases[] = {{kMix8Mono, 0x80}, {kMix16Mono, 0x00}, {kMix8Stereo, 0x80}, {kMix16Stereo, 0x00}};
    for (const auto& c : cases) {
        Rig rig(c.format);
        std::vector<int8_t> data(2000, 100);
        rig.voice(0, data);
        // The voice is active and would sound if it were mixed, so only the cleared playing flag
        // can account for the silence.
        zssMixer.stateFlags.store(0);
        std::vector<uint8_t> out(37, 0x33);  // not a whole number of frames: all bytes are silenced
        zssMix(37, out.data());
        EXPECT_EQ(out, std::vector<uint8_t>(37, c.silence)) << "format " << c.format;
    }
}

TEST(MixerOutput, PartialFrameAndBelowOneFrameAreLeftAlone)
{
    Rig rig(kMix16Stereo);
    std::vector<uint8_t> out(7, 0x33);
    zssMix(3, out.data());
    EXPECT_EQ(out, std::vector<uint8_t>(7, 0x33));
    // One stereo 16-bit frame is 4 bytes, so 7 bytes hold one frame and a 3-byte rest that stays
    // untouched. This differs from the stopped mixer, which silences the full byte count.
    zssMix(7, out.data());
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 0, 0, 0x33, 0x33, 0x33}));
}

TEST(MixerVoices, SampleEndingInsideABlockFreesTheVoice)
{
    Rig rig(kMix16Mono);
    std::vector<int8_t> data(100, 50);
    ZSSVoice& v = rig.voice(0, data);
    std::vector<int16_t> out = mix16(300, 1);
    // Step 1.0 from 0.0: (99.F - 0.0) / 1.0 gives 99 whole frames.
    for (int i = 0; i < 99; ++i) ASSERT_EQ(out[i], 50 * 255) << i;
    // Sample 99 is never read: after 99 frames the position is 99.0, less than one whole step is
    // left, and the voice ends there.
    for (int i = 99; i < 300; ++i) ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(v.state, kVoiceFree);
}

TEST(MixerVoices, HalfSpeedSoundEndsAfterItsLastWholeStep)
{
    Rig rig(kMix16Mono);
    std::vector<int8_t> data(1925, 1);
    data.back() = 2;
    ZSSVoice& v = rig.voice(0, data, 22050);
    // The 4000 frames cover more than four blocks, so the position and its fraction must carry
    // over from block to block without rounding.
    std::vector<int16_t> out = mix16(4000, 1);
    // The fraction is 22050 x trunc(2^32 / 44100) = 22050 x 97391, a little under 0.5, so the whole
    // steps that stay at or before 1924.F number 3850 (3849 with an exact 0.5).
    EXPECT_EQ(v.step.frac, 22050u * 97391u);
    EXPECT_EQ(((uint64_t{1924} << 32) | 0xFFFFFFFFu) / (22050u * 97391u), 3850u);
    // Frame 3848 is at 1923.99, so the last sample is still read once, by frame 3849.
    EXPECT_EQ(out[3848], 255);
    EXPECT_EQ(out[3849], 2 * 255);
    EXPECT_EQ(out[3850], 0);
    EXPECT_EQ(v.state, kVoiceFree);
}

TEST(MixerVoices, ForwardLoopWrapKeepsTheOvershoot)
{
    ASSERT_EQ(zssMixerInit(kMix16Mono, 1, kRate, 8), 1);
    std::vector<int8_t> data = ramp(100);
    ZSSVoice v = directVoice(data, 1, 0x80000000u);  // step 1.5
    v.sampleFlags = kSampleLoop;
    v.loopStart = 20;
    v.loopEnd = 60;
    v.position = {0, 58};
    int32_t out[3] = {0, 0, 0};
    mixVoice(&v, out, 3);
    // 58.0 and 59.5 are in the loop; 61.0 is 1.0 past its end, so it wraps to 21.0.
    EXPECT_EQ(out[0], 58);
    EXPECT_EQ(out[1], 59);
    EXPECT_EQ(out[2], 21);
    EXPECT_EQ(v.position.index, 22);
    EXPECT_EQ(v.position.frac, 0x80000000u);
    EXPECT_EQ(v.state, kVoiceActive);
}

TEST(MixerVoices, PingPongTurnsAtBothEnds)
{
    ASSERT_EQ(zssMixerInit(kMix16Mono, 1, kRate, 8), 1);
    std::vector<int8_t> data = ramp(30);
    ZSSVoice v = directVoice(data, 1, 0);
    v.sampleFlags = kSampleLoop | kSamplePingPongLoop;
    v.loopStart = 10;
    v.loopEnd = 20;
    v.position = {0, 18};
    std::vector<int32_t> out(26, 0);
    mixVoice(&v, out.data(), 26);
    // The loop's last sample twice, its first once: 19 frames a period, as the reference players turn.
    const std::vector<int32_t> expected = {18, 19, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 11,
                                           12, 13, 14, 15, 16, 17, 18, 19, 19, 18, 17, 16, 15};
    EXPECT_EQ(out, expected);
    EXPECT_EQ(v.direction, 1);
}

TEST(MixerVoices, SustainLoopWhileHeldThenTheLoop)
{
    ASSERT_EQ(zssMixerInit(kMix16Mono, 1, kRate, 8), 1);
    std::vector<int8_t> data = ramp(50);
    ZSSVoice v = directVoice(data, 1, 0);
    v.sampleFlags = kSampleLoop | kSampleSustainLoop;
    v.sustainStart = 2;
    v.sustainEnd = 5;
    v.loopStart = 40;
    v.loopEnd = 42;
    std::vector<int32_t> out(6, 0);
    mixVoice(&v, out.data(), 6);
    EXPECT_EQ(out, (std::vector<int32_t>{0, 1, 2, 3, 4, 2}));
    v.flags |= kVoiceKeyReleased;
    std::fill(out.begin(), out.end(), 0);
    mixVoice(&v, out.data(), 6);
    // Released: position 3.0 runs on towards the loop at 40..41.
    EXPECT_EQ(out, (std::vector<int32_t>{3, 4, 5, 6, 7, 8}));
}

TEST(MixerVoices, LoopsShorterThanOneStepStillProgress)
{
    ASSERT_EQ(zssMixerInit(kMix16Mono, 1, kRate, 8), 1);
    std::vector<int8_t> data = ramp(20);
    for (int flags : {kSampleLoop, kSampleLoop | kSamplePingPongLoop}) {
        ZSSVoice v = directVoice(data, 3, 0);  // step 3.0 over a one-sample loop
        v.sampleFlags = flags;
        v.loopStart = 5;
        v.loopEnd = 6;
        std::vector<int32_t> out(5, 0);
        mixVoice(&v, out.data(), 5);
        // 0.0 and 3.0 before the loop's end, then the loop's only sample once per frame.
        EXPECT_EQ(out, (std::vector<int32_t>{0, 3, 5, 5, 5})) << flags;
        EXPECT_EQ(v.state, kVoiceActive);
    }
}

TEST(MixerVoices, UnusableLoopRangesAreIgnored)
{
    ASSERT_EQ(zssMixerInit(kMix16Mono, 1, kRate, 8), 1);
    std::vector<int8_t> data = ramp(10);
    // A usable loop needs 0 <= start < end <= length, here 10. The ranges are empty, reversed,
    // negative at the start, one past the end, and wholly outside.
    const struct {
        int32_t start, end;
    } ranges[] = {{5, 5}, {6, 3}, {-2, 4}, {4, 11}, {20, 30}};
    for (const auto& r : ranges) {
        for (int flags : {kSampleLoop, kSampleSustainLoop | kSamplePingPongSustain}) {
            ZSSVoice v = directVoice(data, 1, 0);
            v.sampleFlags = flags;
            v.loopStart = v.sustainStart = r.start;
            v.loopEnd = v.sustainEnd = r.end;
            std::vector<int32_t> out(20, 0);
            mixVoice(&v, out.data(), 20);
            // Played once without a loop: 9 whole steps, then the voice ends.
            EXPECT_EQ(out, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}))
                << r.start << ".." << r.end;
            EXPECT_EQ(v.state, kVoiceFree);
        }
    }
}

TEST(MixerVoices, PositionsOutsideTheSampleAreNotRead)
{
    ASSERT_EQ(zssMixerInit(kMix16Mono, 1, kRate, 8), 1);
    std::vector<int8_t> data = ramp(30);
    const struct {
        int flags;
        int32_t index;
        int direction;
        std::vector<int32_t> out;
    } cases[] = {
        {0, 30, 0, {0, 0, 0}},
        {0, -5, 0, {0, 0, 0}},
        {kSampleLoop, 200, 0, {10, 11, 12}},
        {kSampleLoop | kSamplePingPongLoop, 150, 1, {10, 11, 12}},
        {kSampleLoop | kSamplePingPongLoop, -1, 1, {10, 11, 12}},
    };
    // Without a loop the voice is freed unheard. With one it restarts at loopStart going forward,
    // even if it was moving backward, so the last two cases read 10, 11, 12 instead of falling
    // from 10.
    for (const auto& c : cases) {
        ZSSVoice v = directVoice(data, 1, 0);
        v.sampleFlags = c.flags;
        v.loopStart = 10;
        v.loopEnd = 20;
        v.position = {0, c.index};
        v.direction = c.direction;
        std::vector<int32_t> out(3, 0);
        mixVoice(&v, out.data(), 3);
        EXPECT_EQ(out, c.out) << c.flags << " at " << c.index;
        EXPECT_EQ(v.state, c.flags ? kVoiceActive : kVoiceFree);
    }
}

TEST(MixerVoices, EmptySampleIsNeverRead)
{
    ASSERT_EQ(zssMixerInit(kMix16Stereo, 1, kRate, 8), 1);
    for (int flags : {0, kSampleLoop, kSample16Bit | kSampleSustainLoop}) {
        ZSSVoice v{};
        v.state = kVoiceActive;
        v.sampleFlags = flags;
        // The length stays 0, so even the loop 0..1 reaches past the sample and cannot keep the
        // voice alive.
        v.loopStart = 0;
        v.loopEnd = 1;
        v.sustainEnd = 1;
        v.data = reinterpret_cast<const void*>(uintptr_t{16});  // would fault if read
        v.step = {0, 1};
        // The levels are audible, so the zeros in the output come from the empty sample and not
        // from a level of 0.
        v.finalVolume = v.rightVolume = v.leftVolume = 200;
        int32_t out[8] = {};
        mixVoice(&v, out, 4);
        EXPECT_EQ(v.state, kVoiceFree);
        for (int32_t x : out) EXPECT_EQ(x, 0);
    }
}

TEST(MixerVoices, SilentVoicesOnlyAdvance)
{
    ASSERT_EQ(zssMixerInit(kMix16Stereo, 1, kRate, 8), 1);
    std::vector<int8_t> data = ramp(100);
    ZSSVoice v = directVoice(data, 2, 0x40000000u, 0);  // step 2.25
    int32_t out[20] = {};
    mixVoice(&v, out, 10);
    for (int32_t x : out) EXPECT_EQ(x, 0);
    // Ten steps of 2.25 make 22.5. A silent voice must advance exactly as an audible one does, or
    // it would resume at the wrong place once its level rises.
    EXPECT_EQ(v.position.index, 22);
    EXPECT_EQ(v.position.frac, 0x80000000u);
}

TEST(MixerVoices, SixteenBitSamplesStereoAndBackward)
{
    ASSERT_EQ(zssMixerInit(kMix16Stereo, 1, kRate, 8), 1);
    std::vector<int16_t> data = {-32768, -1, 0, 1, 300, 32767, 1000, -1000};
    ZSSVoice v{};
    v.state = kVoiceActive;
    v.sampleFlags = kSample16Bit | kSampleLoop | kSamplePingPongLoop;
    v.length = 8;
    v.data = data.data();
    v.loopStart = 0;
    v.loopEnd = 8;
    v.step = {0, 1};
    v.finalVolume = 255;
    v.rightVolume = 128;
    v.leftVolume = 255;
    v.position = {0, 5};
    v.direction = 1;
    int32_t out[12] = {};
    mixVoice(&v, out, 6);
    // Five backward steps read samples 5 to 1 and reach 0; the voice then turns, and the sixth
    // frame reads sample 0 as the first of a forward pass.
    const int reads[] = {5, 4, 3, 2, 1, 0};
    // Floors by hand without shifting a negative number: -1 x 128 gives -((128 + 255) / 256) = -1,
    // where plain division would give 0.
    auto scaled = [](int s, int h) {
        const int64_t p = static_cast<int64_t>(s) * h;
        return static_cast<int32_t>(p >= 0 ? p / 256 : -((-p + 255) / 256));
    };
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(out[2 * i], scaled(data[reads[i]], 128)) << i;  // right accumulator
        EXPECT_EQ(out[2 * i + 1], scaled(data[reads[i]], 255)) << i;
    }
}

// mixVoice as defined, one frame at a time with volumeTable's rows: a loop wraps to the same place
// within it (the overshoot kept, a loop shorter than a step included), a ping-pong loop turns with a
// period of 2n - 1 frames, a sample without a loop ends after its last whole step. The mixer's
// kernels, lane arithmetic and tiled loop passes must agree with it to the last bit.
struct ReferenceVoice {
    // Counts the whole steps between two 32.32 fixed-point positions, or gives -1 when the target
    // lies behind. From 58.0 to 59 with a full fraction, step 1.5 fits once. The step must not be
    // 0, as it is the divisor.
    static int64_t stepsBetween(int64_t from, int64_t to, uint64_t step)
    {
        if (to < from) return -1;
        return static_cast<int64_t>((static_cast<uint64_t>(to) - static_cast<uint64_t>(from)) / step);
    }
    // Packs index and fraction into one 32.32 number. Going through unsigned types keeps the bit
    // pattern of a negative index without shifting a negative value.
    static int64_t at(int32_t index, uint32_t frac = 0)
    {
        return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(index)) << 32) | frac);
    }

    // Mixes frames frames into out and leaves the voice's position, direction and state as mixVoice does.
    static void mix(ZSSVoice& v, int32_t* out, int frames, bool stereo)
    {
        const uint64_t step = (static_cast<uint64_t>(v.step.whole) << 32) | v.step.frac;
        const int32_t* rowA = volumeRow(stereo ? v.rightVolume : v.finalVolume);
        const int32_t* rowB = volumeRow(v.leftVolume);
        auto render = [&](int64_t& pos, int64_t count, bool back) {
            for (int64_t i = 0; i < count; ++i) {
                const int32_t index = static_cast<int32_t>(static_cast<uint64_t>(pos) >> 32);
                int32_t a, b;
                if (v.sampleFlags & kSample16Bit) {
                    const uint16_t x = static_cast<uint16_t>(static_cast<const int16_t*>(v.data)[index]);
                    a = rowA[x >> 8] + rowA[256 + (x & 0xFF)];
                    b = rowB[x >> 8] + rowB[256 + (x & 0xFF)];
                } else {
                    const uint8_t x = static_cast<const uint8_t*>(v.data)[index];
                    a = rowA[x];
                    b = rowB[x];
                }
                *out++ += a;
                if (stereo) *out++ += b;
                pos += back ? -static_cast<int64_t>(step) : static_cast<int64_t>(step);
            }
        };
        int64_t pos = at(v.position.index, v.position.frac);
        const bool looped = v.sampleFlags & kSampleLoop;
        const bool pingPong = v.sampleFlags & kSamplePingPongLoop;
        const int64_t end = at(looped ? v.loopEnd - 1 : v.length - 1, 0xFFFFFFFFu), start = at(v.loopStart);
        // A position left outside the sample (a pass of one frame can step beyond it) restarts the loop.
        if (v.position.index < 0 || v.position.index >= v.length) {
            if (!looped) {
                v.state = kVoiceFree;
                return;
            }
            pos = start;
            v.direction = 0;
        }
        const int64_t loop = at(v.loopEnd - v.loopStart);
        // On arrival outside the range in the direction of travel: the loop starts again, or turns.
        if (looped && !pingPong && pos > end) pos = start;
        if (pingPong && (v.direction ? pos < start : pos > end)) {
            pos = v.direction ? start : at(v.loopEnd - 1);
            v.direction = !v.direction;
        }
        for (; frames > 0; --frames) {
            const bool back = pingPong && v.direction;
            if (!looped && pos + static_cast<int64_t>(step) > end) {
                // Only frames with a whole step after them at or before the end are played.
                v.state = kVoiceFree;
                break;
            }
            render(pos, 1, back);
            if (!looped) continue;
            // Ping-pong: one period of 2n - 1 frames, up from the start, then mirrored at the end less 1/2.
            if (pingPong && (back ? pos < start : pos > end)) {
                const int64_t period = 2 * loop - at(1);
                int64_t u = (back ? period - (pos - start) : pos - start) % period;
                v.direction = u >= loop;
                pos = start + (v.direction ? period - u : u);
            } else if (!pingPong && pos > end) {
                pos = start + (pos - start) % loop;
            }
        }
        v.position = {static_cast<uint32_t>(pos), static_cast<int32_t>(static_cast<uint64_t>(pos) >> 32)};
    }
};

// Both kernel sets: the portable one, and the AVX2 one where the processor has it.
class KernelSets : public ::testing::TestWithParam<bool> {};

TEST_P(KernelSets, KernelsAgreeWithTheTableFrameByFrame)
{
    ASSERT_EQ(zssMixerInit(kMix16Stereo, 1, kRate, 8), 1);
    // The flag is read before the next line overwrites it. Forcing the AVX2 kernels on a processor
    // without them would crash on an illegal instruction.
    if (GetParam() && !zssMixer.avx2Kernels) GTEST_SKIP() << "the processor has no AVX2";
    zssMixer.avx2Kernels = GetParam();
    uint32_t seed = 12345;
    // A small generator with a fixed seed makes a failing trial repeatable and leaves the shared
    // random sequence alone. It scales the upper 24 bits of the seed to 0..n-1: for n = 4, an
    // upper half of 0x800000 gives 2.
    auto next = [&](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<uint32_t>((static_cast<uint64_t>(seed >> 8) * n) >> 24);
    };
    // One level in four is forced to an extreme, 0 or 255, so that silent and full-level voices
    // turn up often.
    auto level = [&] { return next(4) == 0 ? (next(2) ? 255 : 0) : static_cast<int>(next(256)); };
    std::vector<int8_t> data8(4000);
    std::vector<int16_t> data16(4000);
    for (auto& x : data8) x = static_cast<int8_t>(next(256));
    for (auto& x : data16) x = static_cast<int16_t>(next(65536));
    data16[7] = -32768;
    data16[8] = 32767;

    for (int trial = 0; trial < 3000; ++trial) {
        const bool stereo = next(2), wide = next(2);
        const int kind = next(3);  // no loop, forward, ping-pong
        ZSSVoice v{};
        v.state = kVoiceActive;
        v.length = 1 + static_cast<int32_t>(next(next(4) == 0 ? 40 : 4000));
        v.data = wide ? static_cast<const void*>(data16.data()) : data8.data();
        v.sampleFlags = (wide ? kSample16Bit : 0) | (kind ? kSampleLoop : 0) | (kind == 2 ? kSamplePingPongLoop : 0);
        v.loopStart = static_cast<int32_t>(next(v.length));
        // Loops from one sample (shorter than a step) to the whole sample.
        v.loopEnd = v.loopStart + 1 + static_cast<int32_t>(next(static_cast<uint32_t>(v.length - v.loopStart)));
        v.step = {next(4) == 0 ? 0u : seed, next(6) == 0 ? 0u : next(next(3) == 0 ? 300 : 4)};
        // A step of 0 would never advance the voice and would divide by zero in stepsBetween, so
        // it becomes 0.5.
        if (v.step.whole == 0 && v.step.frac == 0) v.step.frac = 1u << 31;
        // The position is inside the sample but not necessarily inside the loop, so voices also
        // start before the loop or beyond its end.
        v.position = {seed ^ 0x9E3779B9u, static_cast<int32_t>(next(static_cast<uint32_t>(v.length)))};
        v.direction = kind == 2 ? static_cast<int>(next(2)) : 0;
        v.finalVolume = level();
        v.rightVolume = level();
        v.leftVolume = level();
        // The copy is taken after all fields are set. From here both voices run side by side for
        // up to three blocks, so a wrong position left by one block also spoils the next.
        ZSSVoice expected = v;
        for (int block = 0; block < 3 && v.state != kVoiceFree; ++block) {
            const int frames = 1 + static_cast<int>(next(next(2) ? 1200 : 20));
            const int channels = stereo ? 2 : 1;
            std::vector<int32_t> got(static_cast<size_t>(frames) * channels), want;
            // Starting from values other than zero shows that the kernels add to the accumulator
            // instead of overwriting it.
            for (auto& x : got) x = static_cast<int32_t>(next(2000)) - 1000;
            want = got;
            // mixVoice takes the channel layout from the shared format, so the field is switched
            // directly and the mixer need not be initialized again for each trial.
            zssMixer.format = stereo ? kMix16Stereo : kMix16Mono;
            mixVoice(&v, got.data(), frames);
            ReferenceVoice::mix(expected, want.data(), frames, stereo);
            ASSERT_EQ(got, want) << "trial " << trial << " block " << block << (stereo ? " stereo" : " mono")
                                 << (wide ? " 16-bit" : " 8-bit") << " loop kind " << kind << " step "
                                 << v.step.whole << "." << v.step.frac;
            ASSERT_EQ(v.position.index, expected.position.index) << trial;
            ASSERT_EQ(v.position.frac, expected.position.frac) << trial;
            ASSERT_EQ(v.direction, expected.direction) << trial;
            ASSERT_EQ(v.state, expected.state) << trial;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(MixerVoices, KernelSets, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Avx2" : "Portable"; });

// Every output routine against the conversion as defined, in 64 bits: echo first, then clipping, with
// runs that clip and runs that do not (the routines take a faster path when nothing can clip).
TEST(MixerOutput, ConversionAgreesWithItsDefinitionInEveryFormat)
{
    uint32_t seed = 777;
    auto next = [&](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<uint32_t>((static_cast<uint64_t>(seed >> 8) * n) >> 24);
    };
    // These values sit on and just beyond the clipping limits and at the ends of int32_t, where
    // adding the echo or the 8-bit offset in 32 bits would overflow. The draw below uses 15, the
    // number of entries, and has to follow the list.
    const int32_t extremes[] = {INT32_MIN, INT32_MAX, -65537, -65536, 65535, 65536, -32769, -32768, 32767, 32768,
                                -16385,    -16384,    16383,  16384, 0};
    for (int format = 0; format < 4; ++format) {
        for (int order = 0; order < 2; ++order) {
            // Init selects outputRoutine for the format and channel order, so it runs again for
            // each pair.
            ASSERT_EQ(zssMixerInit(format, order, kRate, 8), 1);
            // The format number is read as two bits: bit 0 means 16-bit samples and bit 1 means
            // stereo.
            const bool wide = format & 1, stereo = format & 2;
            const int channels = stereo ? 2 : 1, bytes = wide ? 2 : 1;
            for (int trial = 0; trial < 400; ++trial) {
                const bool echo = next(2);
                const int shift = 1 + static_cast<int>(next(4));
                const int frames = 1 + static_cast<int>(next(next(2) ? 900 : 20));
                std::vector<int32_t> block(static_cast<size_t>(frames) * channels);
                // With 16000 nothing can clip even with the strongest echo: 15999 + (32767 >> 1) =
                // 32382. With 33000 clipping is possible. A planted extreme can then turn a block
                // that would not clip into one that does.
                const int32_t range = next(2) ? 16000 : 33000;
                for (auto& x : block) x = static_cast<int32_t>(next(2 * range)) - range;
                if (next(3) == 0) block[next(static_cast<uint32_t>(block.size()))] = extremes[next(15)];
                std::vector<uint8_t> got(block.size() * bytes);
                for (auto& x : got) x = static_cast<uint8_t>(next(256));
                // The expected buffer starts as a copy because the echo needs the old contents,
                // which the loop reads before overwriting them in place.
                std::vector<uint8_t> want = got;
                for (int f = 0; f < frames; ++f) {
                    for (int c = 0; c < channels; ++c) {
                        // Stereo frames: right accumulator, then left; left first when order != 0.
                        int64_t v = block[static_cast<size_t>(f) * channels + (stereo && order ? 1 - c : c)];
                        uint8_t* o = want.data() + (static_cast<size_t>(f) * channels + c) * bytes;
                        if (wide) {
                            int16_t old;
                            // The buffer holds bytes, so the 16-bit value is copied in and out
                            // instead of being accessed through a cast pointer.
                            std::memcpy(&old, o, 2);
                            if (echo) v += old >> shift;
                            const int16_t sample = static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
                            std::memcpy(o, &sample, 2);
                        } else {
                            // The old byte is centred on 0, widened to 16-bit scale and attenuated
                            // in one shift: with shift 1, a byte 64 above the midpoint adds 64 <<
                            // 7 = 8192.
                            if (echo) v += static_cast<int64_t>(o[0] - 128) << (8 - shift);
                            // The offset comes before the clamp and the clamp before the shift:
                            // 70000 becomes 102768, is held at 65535 and gives 255. Narrowing
                            // first would wrap around.
                            o[0] = static_cast<uint8_t>(std::clamp<int64_t>(v + 32768, 0, 65535) >> 8);
                        }
                    }
                }
                zssMixer.outputRoutine(block.data(), got.data(), frames, echo, shift);
                ASSERT_EQ(got, want) << "format " << format << " order " << order << " trial " << trial
                                     << (echo ? " echo" : "");
            }
        }
    }
}

TEST(MixerVoices, StopVoiceHandsVolumeAndPanBackToItsChannel)
{
    ZSSChannel channel{};
    ZSSVoice v{};
    v.state = kVoiceActive;
    v.channel = &channel;
    v.volume = 40;
    v.pan = 12;
    channel.voice = &v;
    stopVoice(&v);
    EXPECT_EQ(v.state, kVoiceFree);
    // The link back to the voice must be cleared, or the channel would go on driving a voice that
    // may be reused for another note.
    EXPECT_EQ(channel.voice, nullptr);
    EXPECT_EQ(channel.savedVolume, 40);
    EXPECT_EQ(channel.savedPan, 12);

    // A background voice no longer current on its channel leaves the channel alone.
    ZSSVoice other{};
    other.state = kVoiceBackground;
    other.channel = &channel;
    // The value 5 differs from the 40 saved above, so a wrong write to the channel would show in
    // the last check.
    other.volume = 5;
    ZSSVoice current{};
    channel.voice = &current;
    stopVoice(&other);
    EXPECT_EQ(channel.voice, &current);
    EXPECT_EQ(channel.savedVolume, 40);
}

}  // namespace
