// One polygonise of the fountain's eight balls at typical positions, against a plain reference that
// samples the same field with the same table but computes every triangle corner afresh (no shared
// edge vertices): interpolation, normal and texel three times per triangle instead of once per vertex.
#include "effect/polygoniser.h"
#include "effect/polygoniser_rig.h"
#include "bench/bench_main.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using namespace zelk;

// A moment of the show: four balls on each spout's arc, one just launched (still fading in) and one
// falling below -50 (fading out).
struct Source {
    Vector3 position;
    float strength;
};
const Source kFountain[kBallCount] = {
    {{-51, 32, -1}, 0.1f},  {{-55, 78, -4}, 0.1f}, {{-60, 104, -7}, 0.1f}, {{-66, 60, -10}, 0.1f},
    {{50, 21, 0}, 0.03f},   {{47, 66, -3}, 0.1f},  {{43, 88, -6}, 0.1f},   {{38, -90, -11}, 0.06f},
};

void placeFountain(Ball* balls)
{
    for (int b = 0; b < kBallCount; ++b) {
        balls[b].position = kFountain[b].position;
        balls[b].strength = kFountain[b].strength;
    }
}

void BM_Polygonise(benchmark::State& state)
{
    buildCaseTable();
    PolygoniserRig rig;
    placeFountain(rig.balls);
    for (auto _ : state) {
        polygonise(rig.surface);
        benchmark::DoNotOptimize(rig.object->usedTriangles);
    }
    state.counters["triangles"] = rig.surface.trianglesTaken;
    state.counters["vertices"] = rig.surface.verticesTaken;
}
BENCHMARK(BM_Polygonise)->Unit(benchmark::kMicrosecond);

// The reference: the whole grid sampled into one array, then cube by cube.
struct Corner {
    Vector3 position, normal;
    Z3DTexCoord texel;
};

float coordinate(int n) { return static_cast<float>(n) * kGridSpacing + kGridOrigin; }

float fieldAt(const Ball* balls, float x, float y, float z)
{
    long double f = 0;
    for (int b = 0; b < kBallCount; ++b) {
        if (balls[b].strength == 0.0f) continue;
        long double dx = static_cast<long double>(x) - balls[b].position.x;
        long double dy = static_cast<long double>(y) - balls[b].position.y;
        long double dz = static_cast<long double>(z) - balls[b].position.z;
        f += balls[b].strength / (dx * dx + dy * dy + dz * dz);
    }
    return static_cast<float>(f);
}

Vector3 normalAt(const Ball* balls, Vector3 p)
{
    double g[3] = {};
    for (int b = 0; b < kBallCount; ++b) {
        double d[3] = {double(p.x) - balls[b].position.x, double(p.y) - balls[b].position.y,
                       double(p.z) - balls[b].position.z};
        double d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        for (int a = 0; a < 3; ++a) g[a] += 2 * d[a] / (d2 * d2);
    }
    double l = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    if (!(l > 0) || !std::isfinite(l)) return Vector3{};
    return Vector3{float(g[0] / l), float(g[1] / l), float(g[2] / l)};
}

// Corner offsets (di, dj, dk) of c0..c7 from the cube's far sample (i, j, k), and the two corners of
// each edge, later corner (b) second.
const int kCornerOffset[8][3] = {{-1, 0, 0}, {-1, -1, 0}, {0, -1, 0}, {0, 0, 0},
                                 {-1, 0, -1}, {-1, -1, -1}, {0, -1, -1}, {0, 0, -1}};
const int kEdgeEnds[12][2] = {{0, 3}, {1, 0}, {1, 2}, {2, 3}, {5, 4}, {5, 6},
                              {6, 7}, {4, 7}, {4, 0}, {5, 1}, {6, 2}, {7, 3}};

int referencePolygonise(const Ball* balls, std::vector<float>& grid, std::vector<Corner>& out)
{
    const int n = kGridSamples;
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                grid[size_t((k * n + j) * n + i)] = fieldAt(balls, coordinate(i), coordinate(j), coordinate(k));
    int corners = 0;
    for (int k = 1; k < n; ++k) {
        for (int j = 1; j < n; ++j) {
            for (int i = 1; i < n; ++i) {
                float value[8];
                int index = 0;
                for (int c = 0; c < 8; ++c) {
                    value[c] = grid[size_t(((k + kCornerOffset[c][2]) * n + j + kCornerOffset[c][1]) * n + i +
                                           kCornerOffset[c][0])];
                    if (static_cast<float>(kSurfaceThreshold - value[c]) < 0.0f) index |= 1 << c;
                }
                const CaseEntry& row = caseTable[index];
                for (int t = 0; t < row.triangleCount && corners + 3 <= 3 * kSurfacePoolSize; ++t) {
                    for (int c = 0; c < 3; ++c) {
                        const int e = row.edges[t][c], a = kEdgeEnds[e][0], b = kEdgeEnds[e][1];
                        float p[3] = {coordinate(i + kCornerOffset[b][0]), coordinate(j + kCornerOffset[b][1]),
                                      coordinate(k + kCornerOffset[b][2])};
                        int axis = kCornerOffset[a][0] != kCornerOffset[b][0] ? 0 : kCornerOffset[a][1] != kCornerOffset[b][1] ? 1 : 2;
                        // Along the axis from a to b; the edges run towards growing indices or the other way.
                        float step = float(kCornerOffset[b][axis] - kCornerOffset[a][axis]) * kGridSpacing;
                        p[axis] -= (kSurfaceThreshold - value[b]) * step / (value[a] - value[b]);
                        Corner& corner = out[size_t(corners++)];
                        corner.position = Vector3{p[0], p[1], p[2]};
                        corner.normal = normalAt(balls, corner.position);
                        corner.texel = Z3DTexCoord{int32_t(corner.normal.x * 127 + 128), int32_t(128 - corner.normal.y * 127)};
                    }
                }
            }
        }
    }
    return corners / 3;
}

void BM_ReferenceWithoutSharing(benchmark::State& state)
{
    buildCaseTable();
    Ball balls[kBallCount];
    placeFountain(balls);
    std::vector<float> grid(size_t(kGridSamples) * kGridSamples * kGridSamples);
    std::vector<Corner> out(3 * kSurfacePoolSize);
    int triangles = 0;
    for (auto _ : state) {
        triangles = referencePolygonise(balls, grid, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["triangles"] = triangles;
}
BENCHMARK(BM_ReferenceWithoutSharing)->Unit(benchmark::kMicrosecond);

// What both spend on the field alone: 21³ samples of eight balls in extended precision.
void BM_FieldSamplesOnly(benchmark::State& state)
{
    Ball balls[kBallCount];
    placeFountain(balls);
    std::vector<float> grid(size_t(kGridSamples) * kGridSamples * kGridSamples);
    for (auto _ : state) {
        size_t n = 0;
        for (int k = 0; k < kGridSamples; ++k)
            for (int j = 0; j < kGridSamples; ++j)
                for (int i = 0; i < kGridSamples; ++i) grid[n++] = fieldAt(balls, coordinate(i), coordinate(j), coordinate(k));
        benchmark::DoNotOptimize(grid.data());
    }
}
BENCHMARK(BM_FieldSamplesOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    return zelk::bench::runBenchmarks(argc, argv, {{"BM_Polygonise", {"BM_ReferenceWithoutSharing"}}});
}
