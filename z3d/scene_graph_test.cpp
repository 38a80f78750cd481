/*
 * Checks the scene-graph nodes by themselves, without a window or GL: defaults, the ranges that
 * setters hold values in, normalising, and how a scene fills and empties its list. Most tests run
 * a table of inputs and expected results. Where a setter may refuse its input, each row starts
 * from a new node, so that a refused value shows as the unchanged default and not as a leftover of
 * the row before.
 */
#include "z3d/instance.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace {

using namespace zelk;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Compares within a few units in the last place, since normalising multiplies by a rounded
// reciprocal.
void expectVector(Vector3 v, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

TEST(Node, StartsDisabledAndTogglesOnlyItsEnabledBit)
{
    Z3DCamera camera;
    EXPECT_EQ(camera.isEnabled(), 0);
    // Other bits are set beforehand to show that they survive: 0xF0 becomes 0xF1 when enabled and
    // 0xF0 again when disabled.
    camera.flags = 0xF0;
    camera.enable();
    EXPECT_EQ(camera.isEnabled(), 1);
    EXPECT_EQ(camera.flags, 0xF1u);
    camera.disable();
    EXPECT_EQ(camera.isEnabled(), 0);
    EXPECT_EQ(camera.flags, 0xF0u);
}

TEST(Camera, HasTheDefaults)
{
    Z3DCamera c;
    expectVector(c.getPosition(), 0, 0, 0);
    expectVector(c.getDirection(), 0, 0, -1);
    expectVector(c.getUp(), 0, 1, 0);
    EXPECT_EQ(c.getHorizontalFov(), 45.0f);
    EXPECT_EQ(c.getVerticalFov(), 33.834587f);
    EXPECT_EQ(c.getNearPlane(), 1.0f);
    EXPECT_EQ(c.getFarPlane(), 1000.0f);
    EXPECT_EQ(c.viewportSize.width, 0);
    EXPECT_EQ(c.viewportSize.height, 0);
    EXPECT_EQ(c.fogEnabled, 0);
    EXPECT_EQ(c.fogEnd, 500.0f);
}

TEST(Camera, FieldOfViewIsHeldWithinFiveTo175Degrees)
{
    struct Case {
        float in, out;
    } cases[] = {
        {2, 5}, {200, 175}, {5, 5}, {175, 175}, {60, 60}, {-10, 5}, {kNaN, 5},
    };
    for (const Case& c : cases) {
        Z3DCamera camera;
        camera.setFieldOfView(c.in, c.in);
        EXPECT_EQ(camera.getHorizontalFov(), c.out) << c.in;
        EXPECT_EQ(camera.getVerticalFov(), c.out) << c.in;
    }
    Z3DCamera camera;
    // Different angles, out of range on opposite sides, show that each is held on its own and that
    // the two are not swapped.
    camera.setFieldOfView(2, 200);
    EXPECT_EQ(camera.getHorizontalFov(), 5.0f);
    EXPECT_EQ(camera.getVerticalFov(), 175.0f);
}

TEST(Camera, ClipPlanesAreHeldInRangeAndStoredOnlyWhenNearIsBelowFar)
{
    struct Case {
        float nearIn, farIn, nearOut, farOut;
    } cases[] = {
        {10, 5, 1, 1000},             // near beyond far: nothing changes
        {5, 5, 1, 1000},              // equal: nothing changes
        {0, 1e7f, 1e-6f, 1e6f},       // held at both ends
        {2, 50, 2, 50},
        {kNaN, 50, 1e-6f, 50},        // not a number counts as below
        {2e6f, 3e6f, 1, 1000},        // both held to 1e6, so no longer near < far
        {-4, 1e-7f, 1, 1000},         // both held to 1e-6
    };
    for (const Case& c : cases) {
        // A new camera per row: where the pair is refused, the defaults 1 and 1000 must still be
        // there.
        Z3DCamera camera;
        camera.setClipPlanes(c.nearIn, c.farIn);
        EXPECT_EQ(camera.getNearPlane(), c.nearOut) << c.nearIn << " " << c.farIn;
        EXPECT_EQ(camera.getFarPlane(), c.farOut) << c.nearIn << " " << c.farIn;
    }
}

TEST(Light, HasTheDefaultsAndHoldsTheSpotCutoffWithinZeroTo90)
{
    Z3DLight light;
    EXPECT_EQ(light.isEnabled(), 0);
    EXPECT_EQ(light.type, Point);
    expectVector(light.getPosition(), 0, 0, 0);
    expectVector(light.direction, 0, 0, -1);
    EXPECT_EQ(light.spotCutoff, 0.0f);
    EXPECT_EQ(light.ambient.red, 0);
    EXPECT_EQ(light.ambient.alpha, 255);
    EXPECT_EQ(light.diffuse.red, 255);
    EXPECT_EQ(light.specular.blue, 255);

    struct Case {
        float in, out;
    } cases[] = {{-3, 0}, {120, 90}, {0, 0}, {90, 90}, {30, 30}, {kNaN, 0}};
    // One light serves all rows because the setter stores a value each time. Not a number comes
    // after 30, so the 0 shows that it was stored as the lower limit and did not just leave the
    // old angle.
    for (const Case& c : cases) {
        light.setSpotCutoff(c.in);
        EXPECT_EQ(light.spotCutoff, c.out) << c.in;
    }
}

TEST(Frame, DirectionAndUpAreNormalisedButALightDirectionIsNot)
{
    // For (3, 0, 4) the length is 5, and each part times 1/5 gives 0.6 and 0.8.
    struct Case {
        Vector3 in, out;
    } cases[] = {
        {{0, 0, -5}, {0, 0, -1}},
        {{3, 0, 4}, {0.6f, 0, 0.8f}},
        {{0, 2, 0}, {0, 1, 0}},
        {{-1e-3f, 0, 0}, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        Z3DCamera camera;
        camera.setDirection(c.in);
        // Direction and up are parallel here, which gives no usable placement, but the setters do
        // not compare them and only the stored vectors are checked.
        camera.setUp(c.in);
        expectVector(camera.getDirection(), c.out.x, c.out.y, c.out.z);
        expectVector(camera.getUp(), c.out.x, c.out.y, c.out.z);
        Z3DObject object(0, 0, 0, 0);
        object.setDirection(c.in);
        expectVector(object.getDirection(), c.out.x, c.out.y, c.out.z);
        Z3DLight light;
        light.setDirection(c.in);
        expectVector(light.direction, c.in.x, c.in.y, c.in.z);
    }
}

TEST(Frame, AVectorWithoutALengthLeavesTheStoredOneAsItWas)
{
    // Negative zero has length zero too, and a single part that is not a number makes the whole
    // length not a number.
    const Vector3 noDirection[] = {{0, 0, 0}, {-0.0f, 0, 0}, {kNaN, 1, 0}, {0, kNaN, kNaN}};
    for (Vector3 v : noDirection) {
        Z3DCamera camera;
        // A direction other than the default goes in first, so that keeping the stored vector can
        // be told from falling back to the default.
        camera.setDirection(Vector3{1, 0, 0});
        camera.setDirection(v);
        camera.setUp(v);
        expectVector(camera.getDirection(), 1, 0, 0);
        expectVector(camera.getUp(), 0, 1, 0);
    }
}

TEST(Scene, IsBuiltWithDefaultCamerasAnEmptyListAndNoActiveCamera)
{
    Z3DScene scene(2, 3);
    ASSERT_EQ(scene.cameraCount, 2);
    ASSERT_EQ(scene.objectCapacity, 3);
    EXPECT_EQ(scene.objectCount, 0);
    EXPECT_EQ(scene.getActiveCamera(), nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(scene.getObject(i), nullptr);
    EXPECT_EQ(scene.getCamera(1)->getFarPlane(), 1000.0f);
    EXPECT_EQ(scene.getCamera(1)->isEnabled(), 0);
    scene.setActiveCamera(scene.getCamera(1));
    // The active camera is a pointer into the scene's own array, not a copy.
    EXPECT_EQ(scene.getActiveCamera(), &scene.cameras[1]);

    Z3DScene empty(0, 0);
    EXPECT_EQ(empty.cameras, nullptr);
    EXPECT_EQ(empty.objects, nullptr);
}

TEST(Scene, AddObjectStopsAtTheCapacityAndRemovalLeavesHolesThatAreNotReused)
{
    // Declared before the scene so that they outlive it; the scene only holds pointers and deletes
    // none of them.
    Z3DObject a(0, 0, 0, 0), b(0, 0, 0, 0), c(0, 0, 0, 0);
    Z3DScene scene(1, 3);
    scene.addObject(&a);
    scene.addObject(&b);
    // The same object may stand in the list twice, and each entry counts towards the capacity.
    scene.addObject(&a);
    scene.addObject(&c);  // beyond the capacity: ignored
    EXPECT_EQ(scene.objectCount, 3);
    EXPECT_EQ(scene.getObject(0), &a);
    EXPECT_EQ(scene.getObject(1), &b);
    EXPECT_EQ(scene.getObject(2), &a);

    scene.removeObject(&a);  // every entry of it
    EXPECT_EQ(scene.getObject(0), nullptr);
    EXPECT_EQ(scene.getObject(1), &b);
    EXPECT_EQ(scene.getObject(2), nullptr);
    EXPECT_EQ(scene.objectCount, 3);
    // objectCount is still 3, equal to the capacity, so the object is dropped even though two
    // entries are null.
    scene.addObject(&c);  // the holes stay
    EXPECT_EQ(scene.getObject(0), nullptr);
    EXPECT_EQ(scene.getObject(2), nullptr);
}

TEST(Scene, ArraysThatCannotBeMadeLeaveCountZeroButTheSceneExists)
{
    // The two arrays fail independently: in the first row the cameras cannot be allocated but the
    // list of 2 is made, and in the last it is the other way round. A count of 0 goes with a null
    // pointer.
    struct Case {
        int32_t cameras, objects, cameraCount, objectCapacity;
    } cases[] = {
        {INT_MAX, 2, 0, 2},  // far more cameras than any memory holds
        {-1, -1, 0, 0},
        {1, -5, 1, 0},
    };
    Z3DInstance instance;
    for (const Case& c : cases) {
        Z3DScene* scene = instance.createScene(c.cameras, c.objects);
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(scene->cameraCount, c.cameraCount) << c.cameras;
        EXPECT_EQ(scene->objectCapacity, c.objectCapacity) << c.objects;
        EXPECT_EQ(scene->cameras == nullptr, c.cameraCount == 0);
        EXPECT_EQ(scene->objects == nullptr, c.objectCapacity == 0);
        instance.deleteScene(scene);
    }
}

}  // namespace
