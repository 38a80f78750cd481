/*
 * Brings camera and light settings into range before storing them, and builds and releases a
 * scene's arrays. The counts a scene keeps always match what was really allocated, and adding and
 * removing objects rely on them.
 */
#include "z3d/scene_graph.h"

#include "z3d/allocation_local.h"
#include "z3d/vector_math.h"

namespace zelk {

namespace {

// Not a number counts as below the range.
float heldWithin(float value, float low, float high)
{
    // Written as a negated >= because every comparison with not a number is false; value < low
    // would let it through.
    if (!(value >= low)) return low;
    if (value > high) return high;
    return value;
}

constexpr float kMinFov = 5.0f, kMaxFov = 175.0f;
constexpr float kMinClip = 1e-6f, kMaxClip = 1e6f;
constexpr float kMinCutoff = 0.0f, kMaxCutoff = 90.0f;

}  // namespace

void Z3DFrame::setDirection(Vector3 d) { unitByReciprocal(d, &direction); }

void Z3DFrame::setUp(Vector3 u) { unitByReciprocal(u, &up); }

void Z3DCamera::setFieldOfView(float horizontal, float vertical)
{
    horizontalFov = heldWithin(horizontal, kMinFov, kMaxFov);
    verticalFov = heldWithin(vertical, kMinFov, kMaxFov);
}

void Z3DCamera::setClipPlanes(float nearDistance, float farDistance)
{
    float n = heldWithin(nearDistance, kMinClip, kMaxClip);
    float f = heldWithin(farDistance, kMinClip, kMaxClip);
    if (!(n < f)) return;
    nearPlane = n;
    farPlane = f;
}

void Z3DCamera::setFog(int32_t enabled, float endDistance, Colour colour)
{
    fogEnabled = enabled;
    fogEnd = endDistance;
    fogColour = colour;
}

void Z3DLight::setSpotCutoff(float angle) { spotCutoff = heldWithin(angle, kMinCutoff, kMaxCutoff); }

Z3DScene::Z3DScene(int32_t cameras_, int32_t objects_)
{
    cameras = allocateArray<Z3DCamera>(cameras_);
    // A failed array gets count 0, so addObject and removeObject never touch a null list.
    cameraCount = cameras ? cameras_ : 0;
    objects = allocateArray<Z3DObject*>(objects_);
    objectCapacity = objects ? objects_ : 0;
}

Z3DScene::~Z3DScene()
{
    // A copied scene shares these arrays and must not release them.
    if (!arrays.owns()) return;
    delete[] cameras;
    delete[] objects;
}

void Z3DScene::addObject(Z3DObject* object)
{
    if (objectCount >= objectCapacity) return;
    objects[objectCount++] = object;
}

void Z3DScene::removeObject(Z3DObject* object)
{
    // Goes to the capacity, as unused entries are null anyway.
    for (int32_t i = 0; i < objectCapacity; ++i)
        if (objects[i] == object) objects[i] = nullptr;
}

}  // namespace zelk
