#include "z3d/overlay.h"

#include "shell/shell.h"

#include <cmath>

namespace zelk {

namespace {

Z3DSize overlayTextureSize{256, 256};

bool acceptedSide(int32_t n) { return n == 64 || n == 128 || n == 256; }

// How far inside the clipping range the rectangle sits, as a fraction of the range: enough to stay
// clear of the plane after depth rounding.
constexpr float kPlaneInset = 7.476807e-6f;

constexpr Colour kWhite{255, 255, 255, 255};

void setUpTriangle(Z3DTriangle* t, Z3DObject* o, const int (&corners)[3], const Z3DTexCoord (&coords)[3],
                   Z3DTexture* texture, Z3DMaterial* material)
{
    for (int c = 0; c < 3; ++c) t->setVertex(c, o->getVertex(corners[c]));
    t->setTexture(texture);
    for (int c = 0; c < 3; ++c) t->setTexCoord(c, coords[c]);
    if (material) t->setMaterial(material);
    t->enable();
    for (int c = 0; c < 3; ++c) t->setColour(c, kWhite);
}

}  // namespace

void setOverlayTextureSize(Z3DSize size)
{
    if (!acceptedSide(size.width) || !acceptedSide(size.height)) return;
    overlayTextureSize = size;
}

Z3DSize getOverlayTextureSize() { return overlayTextureSize; }

Z3DObject* createOverlayObject(Z3DInstance* instance, Z3DTexture* texture, Z3DMaterial* material)
{
    Z3DObject* o = instance->createObject(0, 0, 2, 4);
    // A rectangle without its arrays could never be drawn: that is a failed creation too.
    if (!o || o->getTriangleCapacity() < 2 || o->getVertexCapacity() < 4) {
        instance->deleteObject(o);
        errorExit("2D scene object creation failed");
    }
    for (int v = 0; v < 4; ++v) o->getVertex(v)->enable();
    const int32_t w = overlayTextureSize.width, h = overlayTextureSize.height;
    // Vertex 0 top right, 1 top left, 2 bottom right, 3 bottom left as the camera sees them; both
    // triangles counter-clockwise from the camera.
    setUpTriangle(o->getTriangle(0), o, {0, 1, 2}, {{w, 0}, {0, 0}, {w, h}}, texture, material);
    setUpTriangle(o->getTriangle(1), o, {1, 3, 2}, {{0, 0}, {0, h}, {w, h}}, texture, material);
    return o;
}

void placeOverlay(Z3DObject* object, const Z3DCamera* camera, int side)
{
    const float n = camera->nearPlane, f = camera->farPlane;
    float d;
    if (side == kOverlayBehind) {
        d = f - (f - n) * kPlaneInset;
    } else if (side == kOverlayInFront) {
        d = n + (f - n) * kPlaneInset;
    } else {
        errorExit("Bad scene type");
    }
    // The same tangents as the renderer's frustum, so the rectangle covers the view exactly at depth d.
    const float hw = d * std::tan(camera->horizontalFov * kDegreesToRadians);
    const float hh = d * std::tan(camera->verticalFov * kDegreesToRadians);
    object->getVertex(0)->setPosition(Vector3{-hw, hh, 0.0f});
    object->getVertex(1)->setPosition(Vector3{hw, hh, 0.0f});
    object->getVertex(2)->setPosition(Vector3{-hw, -hh, 0.0f});
    object->getVertex(3)->setPosition(Vector3{hw, -hh, 0.0f});

    const Vector3 eye = camera->position, look = camera->direction;
    const Vector3 at{eye.x + d * look.x, eye.y + d * look.y, eye.z + d * look.z};
    object->setPosition(at);
    object->setDirection(Vector3{eye.x - at.x, eye.y - at.y, eye.z - at.z});
    object->resetScale();
    object->computeNormals();
}

}  // namespace zelk
