// Sound effects: argument checks, the voice set up for raw PCM, how long it plays at half the output
// rate, 16-bit lengths, hard left and right pan, the final volume at two global volumes, stealing.
#include <gtest/gtest.h>

#include <vector>

#include "zss/player_test_rig.h"
#include "zss/voice_update.h"

namespace {

using namespace zelk;
using namespace zelk::ittest;

// A started module without notes, for its voice table.
Module silentModule() { return oneSampleModule({patternOf(64, {})}); }

// Each row spoils one argument and keeps the others valid, so a refusal can only come from that
// one. The ends of the ranges are then accepted: volumes 0 and 256, pans -32 and 32.
TEST(SamplePlayback, ArgumentsOutOfRangeAreRejected)
{
    PlayerRig rig(silentModule());
    const std::vector<int8_t> data(100, 50);
    const struct {
        const void* data;
        int bits, length, rate, volume, pan;
    } cases[] = {
        {nullptr, 8, 100, 22050, 10, 0}, {data.data(), 12, 100, 22050, 10, 0}, {data.data(), 8, 0, 22050, 10, 0},
        {data.data(), 8, 100, 0, 10, 0},  {data.data(), 8, 100, 22050, 257, 0}, {data.data(), 8, 100, 22050, -1, 0},
        {data.data(), 8, 100, 22050, 10, 33}, {data.data(), 8, 100, 22050, 10, -33},
    };
    for (const auto& c : cases) {
        // zssStatus keeps the last failure, so without this reset one row's code would satisfy the
        // check of the next.
        zssStatus = 0;
        EXPECT_EQ(zssPlaySample(c.data, c.bits, c.length, c.rate, c.volume, c.pan), 0);
        EXPECT_EQ(zssStatus, kZssConvenienceError);
    }
    EXPECT_EQ(rig.module->voices[0].state, kVoiceFree);
    // The count is already 1 while voice 0 is free, so it does not tell how many voices are
    // sounding; the two accepted effects below take it to 2.
    EXPECT_EQ(rig.module->voicesInUse, 1);
    EXPECT_EQ(zssPlaySample(data.data(), 8, 100, 22050, 256, -32), 1);
    EXPECT_EQ(zssStatus, 0);
    EXPECT_EQ(zssPlaySample(data.data(), 8, 100, 22050, 0, 32), 2);
    EXPECT_EQ(rig.module->voicesInUse, 2);
}

TEST(SamplePlayback, BeforeAModuleStartedItFails)
{
    ASSERT_EQ(zssMixerInit(kMix16Stereo, 1, 44100, 4), 1);
    // zssMixer is global, so a module started by an earlier test could still be set; null is the
    // state before any start.
    zssMixer.module = nullptr;
    const int8_t data[4] = {1, 2, 3, 4};
    EXPECT_EQ(zssPlaySample(data, 8, 4, 22050, 10, 0), 0);
    EXPECT_EQ(zssStatus, kZssConvenienceError);
}

TEST(SamplePlayback, TheVoiceIsASoundEffectVoice)
{
    PlayerRig rig(silentModule());
    const std::vector<int16_t> data(500, 1000);
    // The length is in bytes: 1001 bytes of 16-bit data make 500 whole samples. Dropping the odd
    // byte also keeps the mixer inside the 500 elements.
    ASSERT_EQ(zssPlaySample(data.data(), 16, 1001, 8000, 10, -5), 1);
    const ZSSVoice& v = rig.module->voices[0];
    EXPECT_EQ(v.state, kVoiceActive);
    EXPECT_EQ(v.channel, nullptr);
    EXPECT_EQ(v.instrument, nullptr);
    EXPECT_EQ(v.note, -1);
    EXPECT_EQ(v.length, 500);
    EXPECT_EQ(v.sampleFlags, kSample16Bit);
    EXPECT_EQ(v.instrumentVolume, 10);
    // The pan argument is stored shifted by 32, so -5 becomes 27 on the 0..64 scale.
    EXPECT_EQ(v.panOffset, 27);
    EXPECT_EQ(v.volume, 64);
    EXPECT_EQ(v.frequency, 8000);
    EXPECT_EQ(v.sourceRate, -1);
    EXPECT_EQ(v.volumeEnvelope.value, kEnvelopeNoValue);
    EXPECT_EQ(v.data, data.data());
    rig.tick();
    // Without a channel the chain is 64 x 64 x 10 x 1024 >> 7, times global volume 128, >> 22 =
    // 10: the effect's own volume comes through unchanged.
    EXPECT_EQ(v.finalVolume, 10);
    EXPECT_EQ(v.finalPan, 27);
    EXPECT_EQ(v.finalFrequency, 8000);
}

// With an exact step of 0.5 the 1925 samples last 3849 frames; the step's fraction is 22050 x
// trunc(2^32 / 44100), a little under 0.5, which makes it 3850, the last sample still read once.
TEST(SamplePlayback, BeepAtHalfTheRateIsMixedForItsWholeStepsThenFreed)
{
    PlayerRig rig(silentModule());
    const std::vector<int8_t> beep(1925, 100);
    ASSERT_EQ(zssPlaySample(beep.data(), 8, static_cast<int>(beep.size()), 22050, 256, 0), 1);
    // 5000 frames are more than the beep lasts, so its end and the silence after it both fall
    // inside this one call.
    std::vector<int16_t> out(2 * 5000, 0);
    zssMix(static_cast<int>(out.size() * 2), out.data());
    int frames = 0;
    for (size_t i = 0; i < out.size(); i += 2) frames += out[i] != 0 || out[i + 1] != 0;
    // The voice has already ended here; the check relies on a freed voice keeping its last step.
    EXPECT_EQ(rig.module->voices[0].step.frac, 22050u * 97391u);
    EXPECT_EQ(frames, 3850);
    // The count alone would allow gaps; this shows that the 3850 sounding frames are the first
    // ones, without a break.
    for (int i = 0; i < 3850; ++i) ASSERT_NE(out[2 * i], 0) << i;
    EXPECT_EQ(rig.module->voices[0].state, kVoiceFree);
}

// The pan law takes square roots: pan -32 gives final pan 0, so the right side gets sqrt(0) = 0
// and the left 255 x sqrt(64) >> 3 = 255. Pan 0 gives both sides 180.
TEST(SamplePlayback, PanSendsItToOneSideOnly)
{
    const struct {
        int pan;
        bool left, right;
    } cases[] = {{-32, true, false}, {32, false, true}, {0, true, true}};
    for (const auto& c : cases) {
        PlayerRig rig(silentModule());
        const std::vector<int8_t> data(2000, 100);
        ASSERT_EQ(zssPlaySample(data.data(), 8, 2000, 44100, 256, c.pan), 1);
        std::vector<int16_t> out(2 * 100, 0);
        zssMix(static_cast<int>(out.size() * 2), out.data());
        // Channel order 1: left sample first.
        EXPECT_EQ(out[0] != 0, c.left) << c.pan;
        EXPECT_EQ(out[1] != 0, c.right) << c.pan;
    }
}

TEST(SamplePlayback, FullVolumeAtTwoGlobalVolumes)
{
    // At global volume 128 the chain reaches 256 and is clamped to 255. At 64 it gives 128, which
    // is half of the unclamped 256, not of 255.
    const struct {
        int global, expected;
    } cases[] = {{128, 255}, {64, 128}, {0, 0}};
    for (const auto& c : cases) {
        PlayerRig rig(silentModule());
        rig.module->globalVolume = c.global;
        const std::vector<int8_t> data(2000, 100);
        ASSERT_EQ(zssPlaySample(data.data(), 8, 2000, 44100, 256, 0), 1);
        {
            // updateVoice takes no lock in its own body, so the caller holds the mixer's.
            std::lock_guard<std::recursive_mutex> hold(zssMixer.lock);
            // The song's first tick would set the header's global volume; run the voice update alone.
            updateVoice(rig.module, &rig.module->voices[0]);
        }
        EXPECT_EQ(rig.module->voices[0].finalVolume, c.expected) << c.global;
    }
}

// Four notes fill all four voices and each still belongs to its channel, so there is no background
// voice to prefer and voice 1, index 0, is taken. The channel must lose its pointer to that voice,
// or it would go on steering the sound effect.
TEST(SamplePlayback, WithEveryVoiceBusyTheFirstIsTaken)
{
    std::vector<Cell> cells;
    for (int c = 0; c < 4; ++c) cells.push_back({0, c, 60, 1});
    PlayerRig rig(oneSampleModule({patternOf(4, cells)}), 4);
    rig.tick();
    ASSERT_NE(rig.voice(0), nullptr);
    const std::vector<int8_t> data(100, 1);
    EXPECT_EQ(zssPlaySample(data.data(), 8, 100, 22050, 10, 0), 1);
    EXPECT_EQ(rig.voice(0), nullptr);  // its note stopped
    EXPECT_EQ(rig.module->voices[0].channel, nullptr);
    EXPECT_EQ(rig.module->voices[0].note, -1);
}

}  // namespace
