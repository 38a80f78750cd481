/*
 * Checks the overlay rectangle from texture size to final place in the world. The size tests set
 * the shared overlay size, which createOverlayObject reads when it builds the texture coordinates;
 * the placement tests run placeOverlay and compare its result with geometry worked out here from
 * the camera. The small vector helpers rebuild the object-to-world mapping, so corners and normals
 * are judged as the camera sees them and not by their local signs.
 */
#include "z3d/overlay.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace zelk;

Vector3 add(Vector3 a, Vector3 b) { return Vector3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 times(float k, Vector3 a) { return Vector3{k * a.x, k * a.y, k * a.z}; }
Vector3 cross(Vector3 a, Vector3 b)
{
    return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The vector must not be zero, so direction and up must not be parallel where their cross product
// comes in here.
Vector3 unit(Vector3 a)
{
    float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return times(1 / l, a);
}

// Where a point given in an object's coordinates lies in the world: local x along s = D × U, local y
// along s × D, local z against D, origin at the object's position.
Vector3 turnToWorld(const Z3DObject& o, Vector3 p)
{
    // Direction and up need not be perpendicular, so s is scaled to length 1. With direction
    // (0,0,1) and up (0,1,0), s is (-1,0,0): vertex 0's negative local x lands on the camera's
    // right.
    Vector3 s = unit(cross(o.direction, o.up));
    Vector3 u = cross(s, o.direction);
    return add(times(p.x, s), add(times(p.y, u), times(-p.z, o.direction)));
}
// Scale is left out, so the mapping holds only at scale 1, which the last test checks separately.
Vector3 toWorld(const Z3DObject& o, Vector3 p) { return add(o.position, turnToWorld(o, p)); }

void expectNear(Vector3 a, Vector3 b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

class Overlay : public ::testing::Test {
protected:
    // The size outlives a test, and the first one expects to start from 256 × 256.
    void TearDown() override { setOverlayTextureSize(Z3DSize{256, 256}); }
    Z3DInstance instance;
    Z3DTexture texture;
};

TEST_F(Overlay, TextureSizeAcceptsOnly64_128And256PerSide)
{
    EXPECT_EQ(getOverlayTextureSize().width, 256);
    EXPECT_EQ(getOverlayTextureSize().height, 256);
    struct Case {
        Z3DSize in;
        bool accepted;
    } cases[] = {
        {{256, 64}, true}, {{64, 128}, true}, {{128, 128}, true}, {{512, 256}, false},
        {{100, 100}, false}, {{256, 0}, false}, {{-64, 64}, false}, {{32, 32}, false},
    };
    for (const Case& c : cases) {
        // An accepted size that differs from every case, so a refusal must leave 128 × 256. The
        // 256 × 0 case would expose a width stored before the height was checked.
        setOverlayTextureSize(Z3DSize{128, 256});
        setOverlayTextureSize(c.in);
        Z3DSize now = getOverlayTextureSize();
        EXPECT_EQ(now.width, c.accepted ? c.in.width : 128) << c.in.width << "x" << c.in.height;
        EXPECT_EQ(now.height, c.accepted ? c.in.height : 256) << c.in.width << "x" << c.in.height;
    }
}

TEST_F(Overlay, RectangleHasTwoTexturedWhiteTrianglesOverTheWholeTexture)
{
    // Unequal sides make swapped u and v show up.
    setOverlayTextureSize(Z3DSize{256, 64});
    Z3DMaterial material;
    Z3DObject* o = createOverlayObject(&instance, &texture, &material);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->getLightCapacity(), 0);
    EXPECT_EQ(o->getChildCapacity(), 0);
    ASSERT_EQ(o->getTriangleCapacity(), 2);
    ASSERT_EQ(o->getVertexCapacity(), 4);
    EXPECT_EQ(o->isEnabled(), 0);
    for (int v = 0; v < 4; ++v) EXPECT_EQ(o->getVertex(v)->isEnabled(), 1);
    struct Expected {
        int corners[3];
        Z3DTexCoord coords[3];
    } expected[2] = {
        {{0, 1, 2}, {{256, 0}, {0, 0}, {256, 64}}},
        {{1, 3, 2}, {{0, 0}, {0, 64}, {256, 64}}},
    };
    for (int t = 0; t < 2; ++t) {
        Z3DTriangle* tri = o->getTriangle(t);
        EXPECT_EQ(tri->isEnabled(), 1);
        EXPECT_EQ(tri->getTexture(), &texture);
        EXPECT_EQ(tri->getMaterial(), &material);
        EXPECT_EQ(tri->hasColours, 1);
        for (int c = 0; c < 3; ++c) {
            // Compares pointers: the triangles must share the object's own vertices, since
            // placeOverlay moves only those four.
            EXPECT_EQ(tri->getVertex(c), o->getVertex(expected[t].corners[c])) << t << c;
            EXPECT_EQ(tri->getTexCoord(c).u, expected[t].coords[c].u) << t << c;
            EXPECT_EQ(tri->getTexCoord(c).v, expected[t].coords[c].v) << t << c;
            Colour w = tri->getColour(c);
            // One AND covers the four channels: a single 254 among them would make the result 254.
            EXPECT_EQ(w.red & w.green & w.blue & w.alpha, 255);
        }
    }
    instance.deleteObject(o);

    o = createOverlayObject(&instance, &texture, nullptr);
    EXPECT_EQ(o->getTriangle(0)->hasMaterial, 0);
    EXPECT_EQ(o->getTriangle(1)->getMaterial(), nullptr);
    instance.deleteObject(o);
}

TEST_F(Overlay, PlacementForTheDefaultCameraCoversTheViewJustBeyondTheNearPlane)
{
    Z3DObject* o = createOverlayObject(&instance, &texture, nullptr);
    Z3DCamera camera;
    placeOverlay(o, &camera, kOverlayInFront);
    // Vertex 1 is the corner whose local x and y are both positive.
    const float hw = o->getVertex(1)->getPosition().x, hh = o->getVertex(1)->getPosition().y;
    EXPECT_NEAR(-o->getPosition().z, 1.00747, 5e-6);  // depth 1 + 999 k
    // tan 45° is 1, so the half width equals the depth.
    EXPECT_NEAR(hw, 1.00747, 5e-6);
    EXPECT_NEAR(hh, 0.6753, 5e-5);
    // Exact comparison works because the corners differ only in the signs of the same two floats.
    const Vector3 expected[4] = {{-hw, hh, 0}, {hw, hh, 0}, {-hw, -hh, 0}, {hw, -hh, 0}};
    for (int v = 0; v < 4; ++v) {
        Vector3 p = o->getVertex(v)->getPosition();
        EXPECT_EQ(p.x, expected[v].x);
        EXPECT_EQ(p.y, expected[v].y);
        EXPECT_EQ(p.z, 0.0f);
    }
    // The vector given to setDirection is as long as the depth, 1.00747, so this also expects it
    // to be normalised.
    expectNear(o->getDirection(), Vector3{0, 0, 1}, 1e-6f);
    instance.deleteObject(o);
}

TEST_F(Overlay, TheRectangleFacesTheCameraUprightFromEitherSideForAnyCamera)
{
    struct Case {
        Vector3 position, direction;
        float near, far, hfov, vfov;
        int side;
    } cases[] = {
        {{0, 0, 0}, {0, 0, -1}, 1, 1000, 45, 33.834587f, kOverlayInFront},
        {{0, 0, 0}, {0, 0, -1}, 1, 1000, 45, 33.834587f, kOverlayBehind},
        {{250, 0, 0}, {-1, 0, 0}, 1, 1000, 45, 33.834587f, kOverlayInFront},
        {{10, -20, 30}, {3, 0, 4}, 2, 500, 60, 40, kOverlayBehind},
    };
    for (const Case& c : cases) {
        Z3DObject* o = createOverlayObject(&instance, &texture, nullptr);
        o->enable();
        Z3DCamera camera;
        camera.setPosition(c.position);
        camera.setDirection(c.direction);
        camera.setClipPlanes(c.near, c.far);
        camera.setFieldOfView(c.hfov, c.vfov);
        placeOverlay(o, &camera, c.side);

        const float k = 7.476807e-6f;
        // For the last case, 500 - 498 × k gives about 499.9963.
        const float d = c.side == kOverlayInFront ? c.near + (c.far - c.near) * k : c.far - (c.far - c.near) * k;
        const float hw = d * std::tan(c.hfov * 3.14159265f / 180), hh = d * std::tan(c.vfov * 3.14159265f / 180);
        // The camera's own right and up.
        const Vector3 look = camera.direction, right = unit(cross(look, camera.up)), up = cross(right, look);
        // Needs the camera's stored direction at unit length: the last case sets (3,0,4), whose
        // length of 5 would put the centre five times too far away.
        const Vector3 centre = add(camera.position, times(d, look));
        // Float error grows with depth: about 0.0002 is allowed near depth 1 and 0.05 near 500.
        const float tol = 1e-4f * (1 + d);
        // Vertex 0 top right, 1 top left, 2 bottom right, 3 bottom left as the camera sees them.
        const float sx[4] = {1, -1, 1, -1}, sy[4] = {1, 1, -1, -1};
        for (int v = 0; v < 4; ++v) {
            Vector3 world = toWorld(*o, o->getVertex(v)->getPosition());
            expectNear(world, add(centre, add(times(sx[v] * hw, right), times(sy[v] * hh, up))), tol);
        }
        // The normals point back at the camera.
        for (int v = 0; v < 4; ++v) {
            // A normal is a direction, so the object's position is not added.
            expectNear(turnToWorld(*o, o->getVertex(v)->getNormal()), times(-1, look), 1e-5f);
        }
        // Zero tolerance: the scale must be exactly 1.
        expectNear(o->scale, Vector3{1, 1, 1}, 0);
        instance.deleteObject(o);
    }
}

}  // namespace
