// The whole player's render speed on the show's soundtrack: ZSS (player, voice update, mixer) against
// libopenmpt rendering the same module in the same run with nearest-neighbour interpolation and no
// volume ramping, both to 16-bit stereo at 44100 Hz, ten seconds of audio per iteration, the songs
// looping. The counter audio_s_per_cpu_s is seconds of audio produced per second of CPU; the line
// after the table gives ZSS's speed as a multiple of libopenmpt's (the goal is at least 2).
#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "zss/zss_local.h"

namespace {

using namespace zelk;

constexpr int kRate = 44100;
constexpr int kSecondsPerIteration = 10;
constexpr int kChunkFrames = 4410;  // what a 100 ms driver block would ask for

std::vector<uint8_t> soundtrack()
{
    std::ifstream f(std::string(ZELK_RESOURCE_DIR) + "/ZORODO03.IT", std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void BM_ZssSoundtrack(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = soundtrack();
    zssPreInit(300, 1000, 1, 2048);
    if (bytes.empty() || !zssMixerInit(kMix16Stereo, 1, kRate, 32)) {
        state.SkipWithError("no soundtrack or no mixer");
        return;
    }
    ZSSModule* module = zssLoadIt(bytes.data(), bytes.size(), 0);
    if (!module) {
        state.SkipWithError(zssErrorText[zssStatus]);
        return;
    }
    module->mixVolume = 50;
    zssStartModule(module);
    std::vector<int16_t> out(2 * kChunkFrames);
    for (auto _ : state) {
        for (int done = 0; done < kSecondsPerIteration * kRate; done += kChunkFrames) {
            zssMix(static_cast<int>(out.size() * sizeof(int16_t)), out.data());
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter(static_cast<double>(kSecondsPerIteration) * state.iterations(), benchmark::Counter::kIsRate);
    zssStopModule();
    zssMixer.module = nullptr;
    zssFreeModule(module);
}
BENCHMARK(BM_ZssSoundtrack)->Unit(benchmark::kMillisecond);

void BM_LibopenmptSoundtrack(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = soundtrack();
    openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                             nullptr, nullptr, nullptr, nullptr);
    if (!mod) {
        state.SkipWithError("libopenmpt refused the soundtrack");
        return;
    }
    openmpt_module_set_repeat_count(mod, -1);
    openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 1);
    openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, 0);
    std::vector<int16_t> out(2 * kChunkFrames);
    for (auto _ : state) {
        for (int done = 0; done < kSecondsPerIteration * kRate; done += kChunkFrames) {
            openmpt_module_read_interleaved_stereo(mod, kRate, kChunkFrames, out.data());
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter(static_cast<double>(kSecondsPerIteration) * state.iterations(), benchmark::Counter::kIsRate);
    openmpt_module_destroy(mod);
}
BENCHMARK(BM_LibopenmptSoundtrack)->Unit(benchmark::kMillisecond);

// The console table, then the ratio of the two speeds: of the medians when the runs are repeated
// (--benchmark_repetitions), else of the single runs.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            const auto c = r.counters.find("audio_s_per_cpu_s");
            if (c == r.counters.end()) continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (median || (r.run_type == Run::RT_Iteration && r.repetitions <= 1))
                speeds[r.run_name.function_name] = c->second;
        }
    }
    std::map<std::string, double> speeds;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto zss = reporter.speeds.find("BM_ZssSoundtrack");
    const auto peer = reporter.speeds.find("BM_LibopenmptSoundtrack");
    if (zss != reporter.speeds.end() && peer != reporter.speeds.end() && peer->second > 0)
        std::printf("ZSS renders the soundtrack %.2f times as fast as libopenmpt (%.0f vs %.0f s of audio per CPU s)\n",
                    zss->second / peer->second, zss->second, peer->second);
    benchmark::Shutdown();
    return 0;
}
