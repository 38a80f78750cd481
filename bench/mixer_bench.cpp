// The mixer's throughput: 32 active voices (half 8-bit, half 16-bit, forward and ping-pong loops, all
// pans) mixed to 16-bit stereo at 44100 Hz, one second of audio per iteration. The counter
// audio_s_per_cpu_s is seconds of audio produced per second of CPU.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/bench_main.h"
#include "zss/mixer_state.h"

namespace {

using namespace zelk;

constexpr int kRate = 44100;
constexpr int kVoices = 32;

// The module points straight into this object's own vectors, so a copy would still refer to the
// original's buffers and the object must outlive any mixing of it.
struct Scene {
    ZSSModule module{};
    std::vector<ZSSVoice> voices = std::vector<ZSSVoice>(kVoices);
    std::vector<int8_t> data8 = std::vector<int8_t>(30000);
    std::vector<int16_t> data16 = std::vector<int16_t>(30000);

    Scene()
    {
        for (size_t i = 0; i < data8.size(); ++i) {
            // The two amplitudes sum to 0.95, so the scaled values stay within about 120 and 31129
            // and neither narrowing cast overflows.
            const double x = std::sin(i * 0.05) * 0.8 + std::sin(i * 0.31) * 0.15;
            data8[i] = static_cast<int8_t>(x * 127);
            data16[i] = static_cast<int16_t>(x * 32767);
        }
        module.voices = voices.data();
        module.voiceCount = kVoices;
        module.voicesInUse = kVoices;
        module.tempo = 125;
        module.globalVolume = 128;
        for (int i = 0; i < kVoices; ++i) {
            ZSSVoice& v = voices[i];
            const bool wide = i % 2;
            v.state = kVoiceActive;
            v.note = -1;
            v.instrumentVolume = 64 + i * 6;
            v.panOffset = (i * 2) % 65;
            v.volume = 64;
            // From 8000 to 54500 Hz: voices 0 to 24 play below the output rate, the rest above it.
            v.frequency = 8000 + i * 1500;
            v.fadeVolume = 1024;
            // Width alternates with every voice and loop type with every pair, so voices 0 to 3
            // cover all four combinations and each gets eight voices.
            v.sampleFlags = (wide ? kSample16Bit : 0) | kSampleLoop | (i % 4 >= 2 ? kSamplePingPongLoop : 0);
            v.length = 30000;
            v.data = wide ? static_cast<const void*>(data16.data()) : data8.data();
            // The loops shrink from 1000..29000 to 4100..25900 at voice 31, inside the 30000
            // samples.
            v.loopStart = 1000 + i * 100;
            v.loopEnd = 29000 - i * 100;
            v.sourceRate = -1;
            v.volumeEnvelope.value = v.panEnvelope.value = v.pitchEnvelope.value = kEnvelopeNoValue;
        }
    }
};

void BM_Mix32Voices16BitStereo(benchmark::State& state)
{
    if (!zssMixerInit(kMix16Stereo, 1, kRate, kVoices)) {
        state.SkipWithError("zssMixerInit failed");
        return;
    }
    Scene scene;
    zssMixer.module = &scene.module;
    zssMixer.stateFlags.store(kStatePlaying);
    std::vector<int16_t> out(static_cast<size_t>(kRate) * 2);
    for (auto _ : state) {
        // The size is in bytes: 44100 frames of two 16-bit samples, exactly what out holds.
        zssMix(kRate * 4, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["audio_s_per_cpu_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // The global mixer must let go of the scene before this function returns and destroys it.
    zssMixer.stateFlags.store(0);
    zssMixer.module = nullptr;
}
BENCHMARK(BM_Mix32Voices16BitStereo)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return zelk::bench::runBenchmarks(argc, argv); }
