// The voice update: the final volume chain, pitch, envelopes with sustain and loop, fading and the
// silent-tick limit.
#include <gtest/gtest.h>

#include <vector>

#include "zss/mixer_state.h"
#include "zss/voice_update.h"

namespace {

using namespace zelk;

// Runs updateVoice directly on one hand-built voice, with its channel and module, without the
// player or a mixed block. SetUp puts the voice at full scale; a test then changes the fields it
// studies, calls tick() and reads the final values back from the voice. State such as envelope
// positions, fade and silent ticks carries over from tick to tick, so tests with several cases
// renew the voice before each one. The pan results follow the show profile's square-root law.
constexpr int kRate = 44100;

// SetUp writes only the fields it names. Flags, fadeOut, envelope tables and vibrato state keep
// what an earlier case left, so a loop must assign a fresh ZSSVoice first and call SetUp after it.
class VoiceUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The update needs the mixer's tables and rate: the pitch and waveform lookups and the
        // step all depend on them.
        ASSERT_EQ(zssMixerInit(kMix16Stereo, 1, kRate, 4), 1);
        module.globalVolume = 128;
        channel.volume = 64;
        voice.state = kVoiceActive;
        voice.channel = &channel;
        voice.volume = 64;
        voice.pan = 32;
        voice.instrumentVolume = 256;
        voice.fadeVolume = 1024;
        voice.frequency = 22050;
        // Zero would be a real value, and for the volume envelope it means silence. The no-value
        // mark makes volume count as 64, pan and pitch as 0.
        voice.volumeEnvelope.value = voice.panEnvelope.value = voice.pitchEnvelope.value = kEnvelopeNoValue;
        channel.voice = &voice;
    }
    // One tick as renderTick gives it: the per-tick contributions cleared first.
    void tick()
    {
        // updateVoice adds 128 to pitchOffset on each call, so without this clearing a second tick
        // would start from 128 and leave the centre row.
        voice.volumeDelta = voice.panDelta = voice.pitchOffset = voice.frequencyDelta = 0;
        updateVoice(&module, &voice);
    }
    ZSSModule module{};
    ZSSChannel channel{};
    ZSSVoice voice{};
};

// The product of the factors comes to 256 and is clamped to 255. Each side then gets 255 x
// sqrt(32) = 1442, >> 3 = 180.
TEST_F(VoiceUpdate, FullScaleChainGives255And180ASide)
{
    tick();
    EXPECT_EQ(voice.finalVolume, 255);
    EXPECT_EQ(voice.finalPan, 32);
    EXPECT_EQ(voice.rightVolume, 180);
    EXPECT_EQ(voice.leftVolume, 180);
    EXPECT_EQ(voice.age, 1);
}

TEST_F(VoiceUpdate, VolumeFactors)
{
    // Each factor scales the full 256: half the envelope and half the global volume give 64; half
    // the volume, fade and channel volume give 256 / 8 = 32.
    const struct {
        int envelope, volume, instrument, fade, channelVolume, global, expected;
    } cases[] = {
        {kEnvelopeNoValue, 64, 256, 1024, 64, 128, 255},  // 256, clamped
        {64, 64, 128, 1024, 64, 128, 128},
        {32, 64, 256, 1024, 64, 64, 64},
        {64, 32, 256, 512, 32, 128, 32},
        {0, 64, 256, 1024, 64, 128, 0},
        {64, 64, 256, 1024, 64, 0, 0},
    };
    for (const auto& c : cases) {
        voice = ZSSVoice{};
        SetUp();
        // Set after SetUp, which would overwrite it. The envelope's flags are 0, so stepEnvelope
        // leaves the value alone during the tick.
        voice.volumeEnvelope.value = c.envelope;
        voice.instrumentVolume = c.instrument;
        voice.volume = c.volume;
        voice.fadeVolume = c.fade;
        channel.volume = c.channelVolume;
        module.globalVolume = c.global;
        tick();
        EXPECT_EQ(voice.finalVolume, c.expected) << c.envelope << " " << c.volume << " " << c.instrument;
    }
}

TEST_F(VoiceUpdate, SoundEffectVoiceHasNoChannelVolume)
{
    // With no channel the update skips both the >> 6 and the channel volume that makes up for it,
    // so the scale is that of a channel at 64.
    voice.channel = nullptr;
    voice.instrumentVolume = 10;
    voice.pan = 0;
    voice.panOffset = 32 - 32;  // pan -32
    tick();
    EXPECT_EQ(voice.finalVolume, 10);
    EXPECT_EQ(voice.finalPan, 0);
    EXPECT_EQ(voice.rightVolume, 0);
    EXPECT_EQ(voice.leftVolume, 10);
}

TEST_F(VoiceUpdate, FinalPanSums)
{
    const struct {
        int envelope, pan, expected;
    } cases[] = {
        {kEnvelopeNoValue, 20, 20},
        // The envelope counts one and a half times, its half rounded down: -15 - 8 + 32.
        {-15, 32, 9},
        {20, 32, 62},
        {30, 32, 64},  // clamped
    };
    for (const auto& c : cases) {
        voice = ZSSVoice{};
        SetUp();
        voice.panEnvelope.value = c.envelope;
        voice.pan = c.pan;
        tick();
        EXPECT_EQ(voice.finalPan, c.expected) << c.envelope << " " << c.pan;
    }
}

TEST_F(VoiceUpdate, PitchOffsetOfNoneKeepsTheFrequency)
{
    voice.frequency = 22050;
    voice.volumeDelta = 0;
    voice.pitchOffset = 0;
    voice.frequencyDelta = 100;
    // Called directly because tick() would clear the frequencyDelta under test. The delta is added
    // in hertz after the pitch scaling: 22050 + 100.
    updateVoice(&module, &voice);
    // The auto-vibrato's +128 makes the offset none; no pitch envelope value counts as 0.
    EXPECT_EQ(voice.pitchOffset, 128);
    EXPECT_EQ(voice.finalFrequency, 22150);
    EXPECT_EQ(voice.step.whole, 0u);
    EXPECT_EQ(voice.step.frac, static_cast<uint32_t>(22150u * zssMixer.rateStep));
}

TEST_F(VoiceUpdate, PitchEnvelopeOctaveAndStep)
{
    const int8_t table[] = {24};
    // A length of 0 is a table of one tick, since length is the last valid index. The value 24
    // doubles the frequency, so 24 envelope steps make an octave.
    voice.pitchEnvelope = {1, 0, 0, 0, 0, 0, 0, kEnvelopeNoValue, table};
    tick();
    EXPECT_EQ(voice.finalFrequency, 44100);
    // At the output rate the step must be exactly one sample a frame. The truncated factor alone
    // would miss it: 44100 x 97391 is 24196 short of 2^32.
    EXPECT_EQ(voice.step.whole, 1u);
    EXPECT_EQ(voice.step.frac, 0u);
}

TEST_F(VoiceUpdate, AutoVibratoSweepsItsDepthIn)
{
    // 65536 x depth >> 15 = 2 x depth; the depth grows by one at each carry out of the sweep byte, to 2.
    const struct {
        int sweep;
        std::vector<int> offsets;
    } cases[] = {
        {128, {128, 130, 130, 132, 132, 132}},
        // 255 alone fills the byte without a carry; the second tick carries.
        {255, {128, 130, 132, 132, 132, 132}},
        {0, {128, 128, 128, 128, 128, 128}},
    };
    // With sweep 128 the low byte reaches 256 on ticks 2 and 4, raising the depth to 1 and then 2,
    // where vibratoDepth caps it. Sweep 0 never carries, so the depth stays 0.
    for (const auto& c : cases) {
        voice = ZSSVoice{};
        SetUp();
        voice.vibratoWaveform = 2;  // square: +65536 at position 0
        // Speed 0 holds the waveform at position 0, so only the depth can change the offsets.
        voice.vibratoSpeed = 0;
        voice.vibratoDepth = 2;
        voice.vibratoSweep = c.sweep;
        std::vector<int> offsets;
        for (size_t i = 0; i < c.offsets.size(); ++i) {
            tick();
            offsets.push_back(voice.pitchOffset);
        }
        EXPECT_EQ(offsets, c.offsets) << c.sweep;
    }
}

TEST_F(VoiceUpdate, SustainHoldsOneTickUntilRelease)
{
    const int8_t table[] = {64, 48, 32, 16, 0};
    voice.volumeEnvelope = {kEnvelopeOn | kEnvelopeSustainLoop, 2, 2, 0, 0, 4, 0, kEnvelopeNoValue, table};
    std::vector<int> values;
    for (int i = 0; i < 6; ++i) {
        tick();
        values.push_back(voice.volumeEnvelope.value);
    }
    voice.flags |= kVoiceKeyReleased;
    // Once released, the envelope runs past its last index and the fade starts; a fadeOut of 0
    // keeps that fade from ending the voice.
    voice.fadeOut = 0;
    for (int i = 0; i < 5; ++i) {
        tick();
        values.push_back(voice.volumeEnvelope.value);
    }
    // The position had already wrapped to the loop's start when the key went up: one more pass.
    EXPECT_EQ(values, (std::vector<int>{64, 48, 32, 32, 32, 32, 32, 16, 0, 0, 0}));
    EXPECT_EQ(voice.state, kVoiceActive);
}

// After index 3 the position becomes 4, passes loopEnd and returns to 1, so the first value, 10,
// is heard once. The pan envelope is used because it has no part in fading.
TEST_F(VoiceUpdate, EnvelopeLoopRepeatsItsTicks)
{
    const int8_t table[] = {10, 20, 30, 40};
    voice.panEnvelope = {kEnvelopeOn | kEnvelopeLoop, 0, 0, 1, 3, 3, 0, kEnvelopeNoValue, table};
    std::vector<int> values;
    for (int i = 0; i < 8; ++i) {
        tick();
        values.push_back(voice.panEnvelope.value);
    }
    EXPECT_EQ(values, (std::vector<int>{10, 20, 30, 40, 20, 30, 40, 20}));
}

TEST_F(VoiceUpdate, EnvelopeWithoutTableNeverRuns)
{
    voice.volumeEnvelope = {kEnvelopeOn | kEnvelopeLoop | kEnvelopeSustainLoop, 0, 0, 0, 0, 0, 0, kEnvelopeNoValue, nullptr};
    tick();
    EXPECT_EQ(voice.volumeEnvelope.value, kEnvelopeNoValue);
    EXPECT_EQ(voice.finalVolume, 255);
}

// With no volume envelope running, a released key starts the fade on the very first tick: 1024 - 4
// x 255 = 4 is still active, and tick 256 reaches 0 and frees the voice.
TEST_F(VoiceUpdate, FadeOutFourFreesAfter256Ticks)
{
    voice.flags = kVoiceKeyReleased;
    voice.fadeOut = 4;
    for (int i = 1; i < 256; ++i) {
        tick();
        ASSERT_EQ(voice.state, kVoiceActive) << "tick " << i;
        ASSERT_EQ(voice.fadeVolume, 1024 - 4 * i);
    }
    tick();
    EXPECT_EQ(voice.state, kVoiceFree);
    EXPECT_EQ(channel.voice, nullptr);
}

// The key is still held; position 2 beyond length 1 is what starts the fade, and the first 100
// comes off in the same tick.
TEST_F(VoiceUpdate, SwitchedOffVolumeEnvelopePastItsEndFades)
{
    const int8_t table[] = {64, 64};
    voice.volumeEnvelope = {0, 0, 0, 0, 0, 1, 2, 64, table};  // ran past tick 1, then switched off
    voice.fadeOut = 100;
    tick();
    EXPECT_TRUE(voice.flags & kVoiceFading);
    EXPECT_EQ(voice.fadeVolume, 924);
}

TEST_F(VoiceUpdate, SilentTickLimit)
{
    // updateVoice reads the limit on every tick, so it takes effect although the mixer is already
    // initialised.
    zssPreInit(300, 1000, 1, 2048);
    voice.volume = 0;
    for (int i = 1; i < 300; ++i) {
        tick();
        ASSERT_EQ(voice.state, kVoiceActive) << "tick " << i;
    }
    tick();
    EXPECT_EQ(voice.state, kVoiceFree);

    // Any audible tick restarts the count.
    SetUp();
    voice.silentTicks = 298;
    voice.volume = 1;
    tick();
    EXPECT_EQ(voice.silentTicks, 0);
    // The settings are global, so the default values go back for the tests that follow.
    zssPreInit(256, 1000, 2, 0);
}

}  // namespace
