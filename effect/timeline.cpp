// The fountain's motion and the frame loop.
#include "shell/shell.h"
#include "effect/effect.h"
#include "runtime/random.h"
#include "z3d/vector_math.h"

#include <cmath>

namespace zelk {

namespace {

constexpr uint32_t kTimelineSeed = 123456;
constexpr float kMotionScale = 5.0f;       // k = 5 × seconds since the previous frame
constexpr float kGravity = 8.0f;           // taken off the y velocity per unit of k
constexpr float kFloor = -150.0f;          // a ball below this is re-launched
constexpr float kFadeOutTop = -50.0f;      // below this the strength fades to 0 at the floor
constexpr float kFullStrength = 0.1f;

// A fresh draw scaled to 0..0.5 (the generator gives 0..32767, the divisor is 65535).
float drawHalf() { return static_cast<float>(randomNext()) / 65535.0f; }

void relaunch(Ball& ball, float t, const SpawnTemplate* templates, int32_t totalWeight)
{
    int32_t r = randomNext() % totalWeight;
    int chosen = 0;
    for (; chosen < kSpawnTemplateCount - 1; ++chosen) {
        r -= templates[chosen].weight;
        if (r < 0) break;
    }
    ball.position = templates[chosen].position;
    Vector3 v = templates[chosen].velocity;
    // Each wobble lies between −0.2 and 0: the spouts lean slightly toward −x and −z.
    v.x += (drawHalf() - 0.5f) * 0.4f;
    v.y += (drawHalf() - 0.5f) * 0.4f;
    v.z += (drawHalf() - 0.5f) * 0.4f;
    v = unitByDivision(v);
    const float speed = (drawHalf() * 10.0f + 1.0f) * 7.0f;  // 7 to 42
    ball.velocity = scaled(v, speed);
    ball.spawnTime = t;
    ball.active = 1;
}

}  // namespace

void moveBall(Ball& ball, float t, float k, const SpawnTemplate* templates, int32_t totalWeight)
{
    if (ball.position.y < kFloor) ball.active = 0;
    if (ball.active) {
        ball.position.x += ball.velocity.x * k;
        ball.position.y += ball.velocity.y * k;
        ball.position.z += ball.velocity.z * k;
        ball.velocity.y -= kGravity * k;
    } else {
        relaunch(ball, t, templates, totalWeight);
    }
    // Fades in over its first second, and out as it falls from −50 to the floor.
    const float age = t - ball.spawnTime;
    if (age < 1.0f) ball.strength = age * kFullStrength;
    else if (ball.position.y >= kFadeOutTop) ball.strength = kFullStrength;
    else ball.strength = (ball.position.y - kFloor) * 0.001f;
}

void startTimeline(Effect& e)
{
    e.totalWeight = 0;
    for (const SpawnTemplate& s : e.spawnTemplates) e.totalWeight += s.weight;
    randomSeed(kTimelineSeed);
    e.startTime = secondsSinceStart();
    e.previousFrameTime = 0;
}

void advanceFrame(Effect& e, float t)
{
    const float k = (t - e.previousFrameTime) * kMotionScale;
    e.previousFrameTime = t;
    for (Ball& b : e.balls) moveBall(b, t, k, e.spawnTemplates, e.totalWeight);
    polygonise(e.surface);
    const Vector3 eye{kCameraDistance * std::cos(t), 0.0f, kCameraDistance * std::sin(t)};
    const float distance = length(eye);
    e.camera->setPosition(eye);
    e.camera->setDirection(dividedBy(negated(eye), distance));
}

float runFrame(Effect& e)
{
    const float t = static_cast<float>(secondsSinceStart() - e.startTime);
    advanceFrame(e, t);
    updateTextOverlay(e, t);
    // A frame that outlasts the render time-out is still being drawn: the scene (and the pools freed
    // at the end) stay the render thread's until it is done.
    if (!e.engine->render(e.scene))
        while (!e.engine->waitForFrame()) {
        }
    return t;
}

void runTimeline(Effect& e)
{
    startTimeline(e);
    do {
        runFrame(e);
    } while (!shell.escapePressed);
    delete[] e.vertexPool;
    delete[] e.trianglePool;
    e.vertexPool = nullptr;
    e.trianglePool = nullptr;
    errorExit(nullptr);
}

}  // namespace zelk
