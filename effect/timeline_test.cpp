/*
 * Checks the fountain's motion at two levels. The first tests hand moveBall a ball built on the
 * spot and two fixed spouts, so one step can be compared with numbers worked out by hand. The last
 * test runs startTimeline and then advanceFrame on a wired-up effect, passing the frame times
 * itself so that the clock has no influence. All launches draw from one shared random generator,
 * so a test that depends on the draws has to seed it first.
 */
#include "effect/effect.h"
#include "effect/polygoniser_rig.h"
#include "runtime/random.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace zelk;

// Equal height, equal weight and opposite x, so the sign of x tells which spout launched a ball.
// moveBall does not add up the weights itself, which is why the tests pass the total of 2.
const SpawnTemplate kSpouts[kSpawnTemplateCount] = {
    {{-50, 20, 0}, {0, 1, 0}, 1},
    {{50, 20, 0}, {0, 1, 0}, 1},
};

float length(Vector3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

TEST(Timeline, StrengthFadesInOverTheFirstSecondAndOutBelowMinus50)
{
    // Worked example: at y = -100 the strength is (-100 + 150) × 0.001 = 0.05. At exactly -50 the
    // full 0.1 still applies, and the fade formula gives the same value there, so there is no
    // jump.
    struct Case {
        float spawnTime, t, y, strength;
    } cases[] = {
        {10.0f, 10.0f, 40.0f, 0.0f},     // launched in this frame
        {10.0f, 10.5f, 40.0f, 0.05f},
        {10.0f, 11.0f, 40.0f, 0.1f},     // a second later, above -50
        {10.0f, 12.0f, -50.0f, 0.1f},
        {10.0f, 12.0f, -100.0f, 0.05f},
        {10.0f, 12.0f, -149.0f, 0.001f},
        {10.0f, 10.5f, -100.0f, 0.05f},  // still fading in: the height does not count yet
    };
    for (const Case& c : cases) {
        Ball b;
        b.active = 1;
        b.spawnTime = c.spawnTime;
        b.position = Vector3{0, c.y, 0};
        // A k of 0 keeps the ball at the height under test, because moveBall moves it before
        // working out the strength.
        moveBall(b, c.t, 0.0f, kSpouts, 2);
        EXPECT_NEAR(b.strength, c.strength, 1e-6f) << c.t - c.spawnTime << " s at " << c.y;
    }
}

TEST(Timeline, AnActiveBallMovesByItsVelocityAndFalls)
{
    Ball b;
    b.active = 1;
    b.position = Vector3{1, 2, 3};
    b.velocity = Vector3{4, 10, -2};
    moveBall(b, 5.0f, 0.5f, kSpouts, 2);
    EXPECT_FLOAT_EQ(b.position.x, 3.0f);
    // 2 + 10 × 0.5: the step uses the velocity from before gravity is taken off. With the order
    // swapped the result would be 5.
    EXPECT_FLOAT_EQ(b.position.y, 7.0f);
    EXPECT_FLOAT_EQ(b.position.z, 2.0f);
    EXPECT_FLOAT_EQ(b.velocity.y, 6.0f);  // 10 - 8 × 0.5
    EXPECT_EQ(b.active, 1);
}

TEST(Timeline, ABallBelowTheFloorIsRelaunchedFromASpoutAlmostStraightUp)
{
    randomSeed(123456);
    int fromSpout[2] = {};
    for (int i = 0; i < 200; ++i) {
        Ball b;
        b.active = 1;
        b.position = Vector3{3, -151, 3};
        moveBall(b, 7.0f, 0.1f, kSpouts, 2);
        EXPECT_EQ(b.active, 1);
        EXPECT_EQ(b.spawnTime, 7.0f);
        EXPECT_EQ(b.strength, 0.0f);
        // A re-launch replaces the motion step, so the ball sits exactly on its spout even though
        // k is 0.1.
        ASSERT_EQ(b.position.y, 20.0f);
        ASSERT_TRUE(b.position.x == -50.0f || b.position.x == 50.0f);
        ++fromSpout[b.position.x > 0];
        const float speed = length(b.velocity);
        EXPECT_GE(speed, 7.0f - 1e-4f);
        EXPECT_LE(speed, 42.0f + 1e-4f);
        // The wobbles only ever lean toward -x and -z.
        EXPECT_LE(b.velocity.x, 0.0f);
        EXPECT_LE(b.velocity.z, 0.0f);
        // In the worst case the direction before scaling is (-0.2, 0.8, -0.2), whose y share is
        // 0.8 / 0.849, about 0.94.
        EXPECT_GT(b.velocity.y, 0.9f * speed);
    }
    // Equal weights give about 100 launches each out of 200, so 50 leaves a wide margin.
    EXPECT_GT(fromSpout[0], 50);
    EXPECT_GT(fromSpout[1], 50);
}

TEST(Timeline, TheWeightsChooseTheSpout)
{
    // A spout of weight 0 must never be picked. With {0, 3} the draw is 0 to 2, subtracting 0
    // never makes it negative, and the choice moves on to the second spout.
    struct Case {
        int32_t weights[2];
        float x;
    } cases[] = {{{1, 0}, -50.0f}, {{0, 1}, 50.0f}, {{0, 3}, 50.0f}};
    for (const Case& c : cases) {
        SpawnTemplate spouts[2] = {kSpouts[0], kSpouts[1]};
        spouts[0].weight = c.weights[0];
        spouts[1].weight = c.weights[1];
        for (int i = 0; i < 20; ++i) {
            Ball b;
            moveBall(b, 0.0f, 0.0f, spouts, c.weights[0] + c.weights[1]);
            EXPECT_EQ(b.position.x, c.x);
        }
    }
}

// The effect's frame over the polygoniser's rig, as the set-up would wire it.
struct TimelineRig {
    TimelineRig()
    {
        buildCaseTable();
        scene = rig.instance.createScene(1, 2);
        effect.engine = &rig.instance;
        effect.scene = scene;
        effect.camera = scene->getCamera(0);
        effect.effectObject = rig.object;
        for (int n = 0; n < kSpawnTemplateCount; ++n) effect.spawnTemplates[n] = kSpouts[n];
        effect.surface = rig.surface;
        // Must follow the assignment of the whole surface, which would overwrite it. It makes
        // polygonise work on the same balls that advanceFrame moves.
        effect.surface.balls = effect.balls;
    }
    // The destructor body runs before the members are destroyed, so the rig's instance still
    // exists when the scene is deleted.
    ~TimelineRig() { rig.instance.deleteScene(scene); }
    PolygoniserRig rig;
    Z3DScene* scene;
    Effect effect;
};

TEST(Timeline, TheSameSeedGivesTheSameShowAndTheCameraCirclesTheOrigin)
{
    TimelineRig a, b;
    startTimeline(a.effect);
    EXPECT_EQ(a.effect.totalWeight, 2);
    advanceFrame(a.effect, 0.1f);
    for (const Ball& ball : a.effect.balls) {
        EXPECT_EQ(ball.active, 1) << "every ball is launched in the first frame";
        EXPECT_EQ(ball.spawnTime, 0.1f);
    }
    for (int f = 2; f <= 30; ++f) advanceFrame(a.effect, f * 0.1f);
    // Seeds the shared generator again, so b repeats a's draws. a has to finish first: interleaved
    // frames would split one sequence between the two.
    startTimeline(b.effect);
    for (int f = 1; f <= 30; ++f) advanceFrame(b.effect, f * 0.1f);
    for (int i = 0; i < kBallCount; ++i) {
        EXPECT_EQ(a.effect.balls[i].position.x, b.effect.balls[i].position.x) << i;
        EXPECT_EQ(a.effect.balls[i].position.y, b.effect.balls[i].position.y) << i;
        EXPECT_EQ(a.effect.balls[i].velocity.z, b.effect.balls[i].velocity.z) << i;
        EXPECT_EQ(a.effect.balls[i].strength, b.effect.balls[i].strength) << i;
        EXPECT_EQ(a.effect.balls[i].spawnTime, b.effect.balls[i].spawnTime) << i;
    }
    EXPECT_GT(a.rig.object->usedTriangles, 0) << "three seconds in, the fountain has a surface";
    EXPECT_EQ(a.rig.object->usedTriangles, b.rig.object->usedTriangles);

    const float t = 3.0f;
    const Vector3 eye = a.effect.camera->getPosition(), look = a.effect.camera->getDirection();
    EXPECT_NEAR(eye.x, 250.0f * std::cos(t), 1e-3f);
    EXPECT_EQ(eye.y, 0.0f);
    EXPECT_NEAR(eye.z, 250.0f * std::sin(t), 1e-3f);
    EXPECT_NEAR(look.x, -std::cos(t), 1e-5f);
    EXPECT_NEAR(look.z, -std::sin(t), 1e-5f);
}

}  // namespace
