// The whole player's render speed, module by module: ZSS (loader, player, voice update, mixer) against
// libopenmpt rendering the same module with nearest-sample interpolation, no volume ramping and no
// dither (the plain case names), and at each band-limited setting beside libopenmpt's of as many taps
// with both players' default ramps (linear/, cubic/, sinc/: 2, 4 and 8 taps), both to 16-bit stereo
// at 44100 Hz in 100 ms requests, ten seconds of audio per iteration, the songs looping. Both run the same number of iterations from the start of the song, so that a run of
// either renders the same music (the sections of a song differ in their voices and effects); at
// kIterations, a run of ours is about a tenth of a second of CPU, well above timer and cache noise. The
// modules: the show's soundtrack and real modules of Debian's game data; BM_Zss plays those the show's
// profile loads, BM_ZssFull plays every one in the full profile (256 voices, the format's meanings),
// among them modules that only it loads (old effects, sample mode, Amiga slides) and the NNA pile-ups
// that reach a hundred voices. The counter audio_s_per_cpu_s is seconds of audio produced per second
// of CPU; the table at the end gives ZSS's speed over libopenmpt's per module.
#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "zss/mixer_state.h"

namespace {

using namespace zelk;

constexpr int kRate = 44100;
constexpr int kSecondsPerIteration = 10;
constexpr int kChunkFrames = 4410;  // what a 100 ms driver block would ask for
constexpr int kIterations = 25;     // 250 s of music per run

struct Module {
    const char* name;
    std::string path;
    bool showLoads;  // the show's profile takes it too
};

// A resampler, and the ramps that go with it: none at nearest (the show's mixer), else the default
// ramps of libopenmpt (0.363 ms up, 0.952 ms down) on both sides.
struct Setting {
    const char* prefix;  // of the case name
    int interpolation;   // ours
    int taps;            // libopenmpt's
};
const Setting kSettings[] = {{"", kZssNearest, 1}, {"linear/", kZssLinear, 2}, {"cubic/", kZssCubic, 4}, {"sinc/", kZssSinc, 8}};
constexpr int kRampUpUs = 363;
constexpr int kRampDownUs = 952;

std::vector<Module> modules()
{
    const std::string real = "/usr/share/games/pingus/data/music/";
    return {{"ZORODO03", std::string(ZELK_RESOURCE_DIR) + "/ZORODO03.IT", true},
            {"pingus-4", real + "pingus-4.it", true},
            {"pingus-5", real + "pingus-5.it", true},
            {"pingus-6", real + "pingus-6.it", true},
            {"pingus-9", real + "pingus-9.it", true},
            {"pingus-1", real + "pingus-1.it", false},
            {"pingus-8", real + "pingus-8.it", false},
            {"sorcerer", real + "sorcerer.it", false},
            {"gd-matth", real + "gd-matth.it", false},
            {"gd-cancn", real + "gd-cancn.it", false},  // a filter envelope: the resonant filter
            {"revenge_of_cats", "/usr/share/games/gltron/music/song_revenge_of_cats.it", false}};
}

std::vector<uint8_t> readModule(benchmark::State& state, const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    if (bytes.empty()) state.SkipWithError(("cannot read " + path + " (scripts/install-deps.sh)").c_str());
    return bytes;
}

void setSpeed(benchmark::State& state)
{
    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter(static_cast<double>(kSecondsPerIteration) * state.iterations(), benchmark::Counter::kIsRate);
}

void zssRender(benchmark::State& state, const std::string& path, const Setting& setting, int profile)
{
    const std::vector<uint8_t> bytes = readModule(state, path);
    if (bytes.empty()) return;
    // The show's settings: 300 silent ticks, 1 s ring, echo attenuated by 2, blocks within 2048 frames.
    zssPreInit(300, 1000, 1, 2048);
    const bool ramps = setting.interpolation != kZssNearest;
    if (!zssMixerInit(kMix16Stereo, 1, kRate, 32) ||
        !zssMixerQuality(setting.interpolation, ramps ? kRampUpUs : 0, ramps ? kRampDownUs : 0)) {
        state.SkipWithError(zssErrorText[zssStatus]);
        return;
    }
    ZSSModule* module = zssLoadItWith(bytes.data(), bytes.size(), ZSSLoadOptions{profile, 0, 0});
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
    setSpeed(state);
    zssStopModule();
    zssMixer.module = nullptr;
    zssFreeModule(module);
}

void libopenmptRender(benchmark::State& state, const std::string& path, const Setting& setting)
{
    const std::vector<uint8_t> bytes = readModule(state, path);
    if (bytes.empty()) return;
    openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                             nullptr, nullptr, nullptr, nullptr);
    if (!mod) {
        state.SkipWithError("libopenmpt refused the module");
        return;
    }
    openmpt_module_set_repeat_count(mod, -1);
    if (!openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, setting.taps) ||
        !openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH,
                                         setting.interpolation == kZssNearest ? 0 : -1) ||
        !openmpt_module_ctl_set_integer(mod, "dither", 0)) {
        state.SkipWithError("libopenmpt refused a render setting");
        openmpt_module_destroy(mod);
        return;
    }
    std::vector<int16_t> out(2 * kChunkFrames);
    for (auto _ : state) {
        for (int done = 0; done < kSecondsPerIteration * kRate; done += kChunkFrames) {
            openmpt_module_read_interleaved_stereo(mod, kRate, kChunkFrames, out.data());
            benchmark::DoNotOptimize(out.data());
        }
    }
    setSpeed(state);
    openmpt_module_destroy(mod);
}

}  // namespace

int main(int argc, char** argv)
{
    // The full profile runs at every setting too: its voices go through the same mixer.
    for (const Setting& setting : kSettings) {
        for (const Module& m : modules()) {
            const std::string name = std::string(setting.prefix) + m.name;
            if (m.showLoads)
                benchmark::RegisterBenchmark(("BM_Zss/" + name).c_str(), zssRender, m.path, setting, kZssProfileShow)
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(kIterations);
            benchmark::RegisterBenchmark(("BM_ZssFull/" + name).c_str(), zssRender, m.path, setting, kZssProfileFull)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(kIterations);
            benchmark::RegisterBenchmark(("BM_Libopenmpt/" + name).c_str(), libopenmptRender, m.path, setting)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(kIterations);
        }
    }
    return zelk::bench::runBenchmarks(argc, argv, {{"BM_Zss", {"BM_Libopenmpt"}}, {"BM_ZssFull", {"BM_Libopenmpt"}}});
}
