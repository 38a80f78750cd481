// One frame of the show, split into polygonise (main thread) and render (the render thread drawing and
// swapping, the main thread waiting), over a fixed sequence of ball states: the show's own first
// eight seconds at 60 steps a second from the timeline's seed. Needs a display; the figures in the
// notes come from `LP_NUM_THREADS=2 ZELK_SCREEN=640x480x24 scripts/with-display.sh
// build/bench/bench/frame_bench`, so the show runs in a 640 × 480 mode on llvmpipe with 2 threads.
// Wall-clock time throughout: the drawing happens on another thread.
#include "shell/shell.h"
#include "effect/effect.h"
#include "bench/bench_main.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using namespace zelk;

constexpr int kStates = 480;
constexpr float kStep = 1.0f / 60.0f;

struct Moment {
    float t;
    Ball balls[kBallCount];
};

struct Show {
    Z3DInstance engine;
    Z3DDeviceInfo* devices = nullptr;
    int32_t deviceCount = 0;
    Effect effect;
    std::vector<Moment> moments;
    bool up = false;
};

Show show;

// The engine, the effect and the ball states, made on first use.
bool bringUp()
{
    if (show.up) return true;
    if (!startClock()) return false;
    if (!show.engine.enumerateDevices(&show.devices, &show.deviceCount)) return false;
    if (!show.engine.init(plat::moduleHandle(), show.devices[0], show.devices[0].resolutions[0])) return false;
    std::printf("show mode %dx%d, %d bits per pixel\n", show.engine.width, show.engine.height,
                show.devices[0].resolutions[0].bitsPerPixel);
    setupEffect(show.effect, &show.engine);

    // The timeline's ball motion alone, at fixed steps.
    startTimeline(show.effect);
    Effect& e = show.effect;
    for (int i = 1; i <= kStates; ++i) {
        const float t = static_cast<float>(i) * kStep;
        const float k = (t - e.previousFrameTime) * 5.0f;
        e.previousFrameTime = t;
        for (Ball& b : e.balls) moveBall(b, t, k, e.spawnTemplates, e.totalWeight);
        Moment m;
        m.t = t;
        for (int b = 0; b < kBallCount; ++b) m.balls[b] = e.balls[b];
        show.moments.push_back(m);
    }
    // Draw one frame so the texture uploads are not timed; the overlay shows its first text.
    polygonise(e.surface);
    updateTextOverlay(e, 0.0f);
    show.engine.render(e.scene);
    show.up = true;
    return true;
}

void placeMoment(const Moment& m)
{
    Effect& e = show.effect;
    for (int b = 0; b < kBallCount; ++b) e.balls[b] = m.balls[b];
    const Vector3 eye{kCameraDistance * std::cos(m.t), 0.0f, kCameraDistance * std::sin(m.t)};
    e.camera->setPosition(eye);
    e.camera->setDirection(Vector3{-eye.x, -eye.y, -eye.z});
}

template <typename Body>
void overMoments(benchmark::State& state, Body body)
{
    if (!bringUp()) {
        state.SkipWithError(show.engine.getLastError());
        return;
    }
    size_t i = 0;
    double triangles = 0;
    for (auto _ : state) {
        body(show.moments[i]);
        triangles += show.effect.effectObject->usedTriangles;
        i = (i + 1) % show.moments.size();
    }
    state.counters["triangles"] = benchmark::Counter(triangles / static_cast<double>(state.iterations()));
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Polygonise(benchmark::State& state)
{
    overMoments(state, [](const Moment& m) {
        placeMoment(m);
        polygonise(show.effect.surface);
    });
}

// The surface is rebuilt outside the timing; only render (post, draw, swap, answer) counts.
void BM_Render(benchmark::State& state)
{
    overMoments(state, [&state](const Moment& m) {
        state.PauseTiming();
        placeMoment(m);
        polygonise(show.effect.surface);
        state.ResumeTiming();
        show.engine.render(show.effect.scene);
    });
}

void BM_Frame(benchmark::State& state)
{
    overMoments(state, [](const Moment& m) {
        placeMoment(m);
        polygonise(show.effect.surface);
        show.engine.render(show.effect.scene);
    });
}

BENCHMARK(BM_Polygonise)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Render)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Frame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv)
{
    const int status = zelk::bench::runBenchmarks(argc, argv);
    if (show.up) show.engine.kill();
    releaseDeviceList(show.devices, show.deviceCount);
    return status;
}
