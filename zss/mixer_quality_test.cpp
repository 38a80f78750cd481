// The band-limited path (zssMixerQuality): wide and portable kernels agree to the bit, the filters
// read the right neighbours at loop ends, ping-pong turns and sample ends, and ramps glide.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "zss/mixer_local.h"
#include "zss/mixer_state.h"

namespace zelk {
namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.141592653589793;

const char* const kNames[] = {"nearest", "linear", "cubic", "sinc"};

ZSSVoice voiceOf(const void* data, int32_t length, bool wide, uint64_t step, int level)
{
    ZSSVoice v{};
    v.state = kVoiceActive;
    v.length = length;
    v.data = data;
    v.sampleFlags = wide ? kSample16Bit : 0;
    v.step = {static_cast<uint32_t>(step), static_cast<uint32_t>(step >> 32)};
    v.finalVolume = v.rightVolume = v.leftVolume = level;
    v.age = 5;
    return v;
}

uint64_t stepOf(double s) { return static_cast<uint64_t>(s * 4294967296.0); }

TEST(MixerQuality, WideAndPortableKernelsAgree)
{
    ASSERT_EQ(zssMixerInit(kMix16Stereo, 1, kRate, 8), 1);
    if (!zssMixer.avx2Kernels) GTEST_SKIP() << "the processor has no AVX2";
    uint32_t seed = 777;
    auto next = [&](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<uint32_t>((static_cast<uint64_t>(seed >> 8) * n) >> 24);
    };
    std::vector<int8_t> data8(3000);
    std::vector<int16_t> data16(3000);
    for (auto& x : data8) x = static_cast<int8_t>(next(256));
    for (auto& x : data16) x = static_cast<int16_t>(next(65536));
    for (int kind = kZssNearest; kind <= kZssSinc; ++kind) {
        for (int trial = 0; trial < 300; ++trial) {
            ASSERT_EQ(zssMixerQuality(kind, next(2) ? 0 : 300 + static_cast<int>(next(3000)), static_cast<int>(next(2000))), 1);
            const bool stereo = next(2), wide = next(2);
            const int loopKind = next(3);
            ZSSVoice v = voiceOf(wide ? static_cast<const void*>(data16.data()) : data8.data(),
                                 1 + static_cast<int32_t>(next(next(4) == 0 ? 30 : 3000)), wide,
                                 (uint64_t{next(next(3) == 0 ? 20 : 3)} << 32) | seed, static_cast<int>(next(256)));
            v.sampleFlags |= (loopKind ? kSampleLoop : 0) | (loopKind == 2 ? kSamplePingPongLoop : 0);
            v.loopStart = static_cast<int32_t>(next(static_cast<uint32_t>(v.length)));
            v.loopEnd = v.loopStart + 1 + static_cast<int32_t>(next(static_cast<uint32_t>(v.length - v.loopStart)));
            v.position = {seed, static_cast<int32_t>(next(static_cast<uint32_t>(v.length)))};
            v.direction = loopKind == 2 ? static_cast<int>(next(2)) : 0;
            v.age = static_cast<int>(next(3));
            zssMixer.format = stereo ? kMix16Stereo : kMix16Mono;
            ZSSVoice w = v;
            for (int block = 0; block < 3 && v.state != kVoiceFree; ++block) {
                const int frames = 1 + static_cast<int>(next(next(2) ? 1500 : 20));
                std::vector<int32_t> wide(static_cast<size_t>(frames) * (stereo ? 2 : 1)), portable;
                for (auto& x : wide) x = static_cast<int32_t>(next(2000)) - 1000;
                portable = wide;
                v.finalVolume = v.rightVolume = static_cast<int>(next(256));
                w.finalVolume = w.rightVolume = v.finalVolume;
                zssMixer.avx2Kernels = true;
                mixVoice(&v, wide.data(), frames);
                zssMixer.avx2Kernels = false;
                mixVoice(&w, portable.data(), frames);
                ASSERT_EQ(wide, portable) << kNames[kind] << " trial " << trial << " block " << block;
                ASSERT_EQ(v.position.index, w.position.index);
                ASSERT_EQ(v.position.frac, w.position.frac);
                ASSERT_EQ(v.direction, w.direction);
                ASSERT_EQ(v.state, w.state);
            }
        }
    }
    zssMixer.avx2Kernels = true;
}

// A loop holding one cycle of a cosine (a ping-pong loop half a cycle, so that its path in time is
// the whole cycle) played at a step with a fraction: the output stays on the cosine at every frame,
// at the wraps and turns too, within the filter's own error.
TEST(MixerQuality, LoopEndsAndTurnsReadTheNeighboursThatSound)
{
    ASSERT_EQ(zssMixerInit(kMix16Mono, 1, kRate, 8), 1);
    const struct {
        int kind;
        double tolerance;  // of full scale
    } filters[] = {{kZssLinear, 0.002}, {kZssCubic, 0.0005}, {kZssSinc, 0.0005}};
    for (bool pingPong : {false, true}) {
        const int loop = 64, before = 10;
        const int period = pingPong ? 2 * loop - 1 : loop;
        std::vector<int16_t> data(before + loop + 10, 12345);  // far from the cosine: reading it would show
        for (int i = 0; i < loop; ++i) data[before + i] = static_cast<int16_t>(std::lround(30000 * std::cos(2 * kPi * i / period)));
        for (const auto& f : filters) {
            ASSERT_EQ(zssMixerQuality(f.kind, 0, 0), 1);
            const uint64_t fixedStep = stepOf(0.6180339);
            const double step = static_cast<double>(fixedStep) / 4294967296.0;
            ZSSVoice v = voiceOf(data.data(), static_cast<int32_t>(data.size()), true, fixedStep, 255);
            v.sampleFlags |= kSampleLoop | (pingPong ? kSamplePingPongLoop : 0);
            v.loopStart = before;
            v.loopEnd = before + loop;
            v.position = {0, before + 20};
            double worst = 0;
            double u = 20;  // along the path, from the loop's start
            for (int block = 0; block < 6; ++block) {
                std::vector<int32_t> out(700, 0);
                mixVoice(&v, out.data(), 700);
                for (int i = 0; i < 700; ++i, u += step) {
                    const double expected = 30000 * std::cos(2 * kPi * u / period) * 255 / 256;
                    worst = std::max(worst, std::abs(out[i] - expected));
                }
            }
            EXPECT_LT(worst / 32768, f.tolerance) << " worst " << worst << kNames[f.kind] << (pingPong ? " ping-pong" : " forward");
        }
    }
}

// A sample without a loop: the filter's taps past its ends read silence (the vector is exactly the
// sample, so a read past it would show under the address sanitizer), and the voice ends after its
// last frame.
TEST(MixerQuality, SampleEndsReadSilenceAndEndTheVoice)
{
    ASSERT_EQ(zssMixerInit(kMix16Mono, 1, kRate, 8), 1);
    for (int kind = kZssLinear; kind <= kZssSinc; ++kind) {
        ASSERT_EQ(zssMixerQuality(kind, 0, 0), 1);
        std::vector<int8_t> data(40, 100);
        ZSSVoice v = voiceOf(data.data(), 40, false, stepOf(1.0), 64);
        std::vector<int32_t> out(60, 0);
        mixVoice(&v, out.data(), 60);
        EXPECT_EQ(v.state, kVoiceFree) << kNames[kind];
        // The middle is the constant; every frame after the last is silence.
        EXPECT_EQ(out[20], 100 * 64) << kNames[kind];
        for (int i = 40; i < 60; ++i) EXPECT_EQ(out[i], 0) << kNames[kind] << " frame " << i;
    }
}

// The largest step between neighbouring output samples of a constant sample whose level jumps, and of
// a note stopped by the player: without ramping the whole jump, with it a ramp's share.
TEST(MixerQuality, RampsSpreadLevelJumpsAndCuts)
{
    ASSERT_EQ(zssMixerInit(kMix16Mono, 1, kRate, 8), 1);
    std::vector<int8_t> data(100, 100);
    ZSSModule module{};
    zssMixer.module = &module;
    for (int rampUs : {0, 1000}) {
        ASSERT_EQ(zssMixerQuality(kZssLinear, rampUs, rampUs), 1);
        const int rampFrames = zssMixer.rampUpFrames;
        ZSSVoice v = voiceOf(data.data(), 100, false, 0, 32);
        v.sampleFlags = kSampleLoop;
        v.loopStart = 0;
        v.loopEnd = 100;
        std::vector<int32_t> out(400, 0);
        mixVoice(&v, out.data(), 100);
        v.finalVolume = 255;
        mixVoice(&v, out.data() + 100, 100);
        zssMixer.tailCount = 0;
        stopVoice(&v);
        zssMixer.tailModule = &module;
        EXPECT_EQ(zssMixer.tailCount, rampUs ? 1 : 0);
        for (int i = 0; i < zssMixer.tailCount; ++i) mixVoice(&zssMixer.tails[i], out.data() + 200, 200);
        int largest = 0;
        for (int i = 101; i < 400; ++i) largest = std::max(largest, std::abs(out[i] - out[i - 1]));
        if (rampUs == 0) {
            EXPECT_EQ(largest, 100 * 255);  // the cut at frame 200, at once (the jump before it is 100 x 223)
        } else {
            EXPECT_LE(largest, 100 * 255 / rampFrames + 100) << rampFrames;
            EXPECT_EQ(out[200 + rampFrames + 5], 0);  // faded out within the ramp
            EXPECT_GT(out[200 + rampFrames / 2], 0);
        }
    }
    zssMixer.module = nullptr;
    zssMixer.tailCount = 0;
}

// A note's first tick starts from silence when ramping, at its level at once when not.
TEST(MixerQuality, NotesStartFromSilenceWhenRamping)
{
    ASSERT_EQ(zssMixerInit(kMix16Mono, 1, kRate, 8), 1);
    std::vector<int8_t> data(300, 100);
    for (int rampUs : {0, 1000}) {
        ASSERT_EQ(zssMixerQuality(kZssLinear, rampUs, rampUs), 1);
        ZSSVoice v = voiceOf(data.data(), 300, false, stepOf(1.0), 200);
        v.age = 1;  // the voice update has run once: the note's first tick
        std::vector<int32_t> out(100, 0);
        mixVoice(&v, out.data(), 100);
        if (rampUs == 0) {
            EXPECT_EQ(out[0], 100 * 200);
        } else {
            EXPECT_LT(out[0], 100 * 200 / 10);
            EXPECT_EQ(out[zssMixer.rampUpFrames], 100 * 200);
        }
    }
}

}  // namespace
}  // namespace zelk
