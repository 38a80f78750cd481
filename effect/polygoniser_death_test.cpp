/*
 * Runs polygonise in child processes on frames that need more than the pools offer, and checks for
 * exit code 1 and the message naming the exhausted pool.
 */
#include "effect/polygoniser.h"
#include "effect/polygoniser_rig.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace zelk;

struct Source {
    Vector3 position;
    float strength;
};

class PolygoniseDeath : public ::testing::Test {
protected:
    // The threadsafe style starts the program afresh for each death check, so the child builds its
    // own table here.
    static void SetUpTestSuite() { buildCaseTable(); }
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

void run(int vertexPool, int trianglePool, const std::vector<Source>& sources)
{
    // The rig still creates kSurfacePoolSize vertices and triangles; a smaller argument only
    // lowers the limit given to the surface.
    PolygoniserRig rig(vertexPool, trianglePool);
    for (size_t b = 0; b < sources.size(); ++b) {
        rig.balls[b].position = sources[b].position;
        rig.balls[b].strength = sources[b].strength;
    }
    polygonise(rig.surface);
}

TEST_F(PolygoniseDeath, AFrameNeedingMoreThanThePoolsHoldEndsTheProgram)
{
    const std::vector<Source> one{{{0, 0, 0}, 0.1f}};
    EXPECT_EXIT(run(10, kSurfacePoolSize, one), ::testing::ExitedWithCode(1),
                "Zarnok Mirevault Demo Error: Ran out of vertices");
    EXPECT_EXIT(run(kSurfacePoolSize, 10, one), ::testing::ExitedWithCode(1),
                "Zarnok Mirevault Demo Error: Ran out of triangles");
    // With the real pools: eight big blobs apart have more surface than 2000 triangles.
    std::vector<Source> eight;
    // The three low bits of b pick the signs: b = 5 gives (70, -70, 70).
    for (int b = 0; b < kBallCount; ++b)
        eight.push_back({{(b & 1) ? 70.0f : -70.0f, (b & 2) ? 70.0f : -70.0f, (b & 4) ? 70.0f : -70.0f}, 0.25f});
    EXPECT_EXIT(run(kSurfacePoolSize, kSurfacePoolSize, eight), ::testing::ExitedWithCode(1),
                "Zarnok Mirevault Demo Error: Ran out of triangles");
}

}  // namespace
