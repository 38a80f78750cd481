// The scene-graph base and the nodes a scene is made of: Z3DNode (the enabled flag), Z3DFrame (the
// placement cameras and objects share), Z3DCamera, Z3DLight and Z3DScene. Plain data with small accessor
// operations; the renderer reads the fields directly. Created, copied and deleted through the
// factories of Z3DInstance; used from the main thread, and by the render thread only while the main
// thread waits in render. The order of the virtual operations in each class is part of its definition.
#pragma once
#include "z3d/types.h"

#include <cstdint>

namespace zelk {

class Z3DObject;

// Owner mark for arrays that a copy shares with its source: the record made by a constructor owns its
// arrays, a copy (by copy construction or assignment) only refers to them, so deleting a copy never
// releases what the source still uses. The source must outlive its copies.
class Z3DArrayOwnership {
public:
    Z3DArrayOwnership() = default;
    Z3DArrayOwnership(const Z3DArrayOwnership&) : owner(false) {}
    Z3DArrayOwnership& operator=(const Z3DArrayOwnership&)
    {
        owner = false;
        return *this;
    }
    bool owns() const { return owner; }

private:
    bool owner = true;
};

// Every node starts disabled: nothing is drawn, lit or used until it is enabled.
class Z3DNode {
public:
    static constexpr uint32_t kEnabledBit = 1;

    uint32_t flags = 0;  // bit 0 enabled; the operations leave the other bits alone

    virtual void enable() { flags |= kEnabledBit; }
    virtual void disable() { flags &= ~kEnabledBit; }
    // Without a virtual slot here; the vertex, the light and the object give it one of their own.
    int isEnabled() const { return (flags & kEnabledBit) ? 1 : 0; }

protected:
    Z3DNode() = default;
    Z3DNode(const Z3DNode&) = default;
    Z3DNode& operator=(const Z3DNode&) = default;
    ~Z3DNode() = default;
};

// A placement: local -z runs along `direction`, local +x along normalised direction × up, local +y
// along (local +x) × direction. `up` need not be perpendicular to `direction`, only not parallel.
// The operations are not virtual here: the camera and the object each place them in their own order.
class Z3DFrame : public Z3DNode {
public:
    Vector3 position{0.0f, 0.0f, 0.0f};
    Vector3 direction{0.0f, 0.0f, -1.0f};
    Vector3 up{0.0f, 1.0f, 0.0f};

    void setPosition(Vector3 p) { position = p; }
    // Both store the vector times 1 / its length. A vector of zero (or no finite) length has no
    // direction to give: the stored vector is left as it was.
    void setDirection(Vector3 d);
    void setUp(Vector3 u);
    Vector3 getPosition() const { return position; }
    Vector3 getDirection() const { return direction; }
    Vector3 getUp() const { return up; }

protected:
    Z3DFrame() = default;
    Z3DFrame(const Z3DFrame&) = default;
    Z3DFrame& operator=(const Z3DFrame&) = default;
    ~Z3DFrame() = default;
};

// Each angle is half the opening: the projection takes the tangent of the angle itself, so the
// defaults open 90° across and about 67.7° up and down.
class Z3DCamera final : public Z3DFrame {
public:
    float horizontalFov = 45.0f;      // degrees, view axis to the left and right clipping planes
    float verticalFov = 33.834587f;   // degrees, view axis to the top and bottom clipping planes
    float nearPlane = 1.0f;
    float farPlane = 1000.0f;
    Z3DSize viewportSize{0, 0};       // pixels; either value below 2 means the whole window
    int32_t fogEnabled = 0;           // linear fog from distance 0 to fogEnd
    Colour fogColour{0, 0, 0, 0};     // also the background while fog is on
    float fogEnd = 500.0f;

    virtual void setPosition(Vector3 p) { Z3DFrame::setPosition(p); }
    virtual void setDirection(Vector3 d) { Z3DFrame::setDirection(d); }
    virtual void setUp(Vector3 u) { Z3DFrame::setUp(u); }
    // Each angle is held within 5 to 175 degrees; not a number counts as below.
    virtual void setFieldOfView(float horizontal, float vertical);
    // Each distance is held within 1e-6 to 1e6 (not a number counts as below); both are then stored
    // only if near is below far, otherwise both planes stay as they were.
    virtual void setClipPlanes(float nearDistance, float farDistance);
    virtual void setViewportSize(Z3DSize size) { viewportSize = size; }
    virtual void setFog(int32_t enabled, float endDistance, Colour colour);
    virtual Vector3 getPosition() const { return position; }
    virtual Vector3 getDirection() const { return direction; }
    virtual Vector3 getUp() const { return up; }
    virtual float getHorizontalFov() const { return horizontalFov; }
    virtual float getVerticalFov() const { return verticalFov; }
    virtual float getNearPlane() const { return nearPlane; }
    virtual float getFarPlane() const { return farPlane; }
};

enum Z3DLightType : int32_t {
    Directional = 0,  // no position; the light travels along `direction`
    Point = 1,        // at `position`, shining everywhere
    Spot = 2,         // at `position`, along `direction`, inside `spotCutoff`
};  // any other value is drawn like Point

// A light is not a frame: its direction is stored as given, not normalised.
class Z3DLight final : public Z3DNode {
public:
    int32_t type = Point;
    Vector3 position{0.0f, 0.0f, 0.0f};  // in the coordinates of the object that carries the light
    Vector3 direction{0.0f, 0.0f, -1.0f};
    float spotCutoff = 0.0f;             // degrees, half-angle of a spot light's cone
    Colour ambient{0, 0, 0, 255};
    Colour diffuse{255, 255, 255, 255};
    Colour specular{255, 255, 255, 255};

    virtual void enable() override { Z3DNode::enable(); }
    virtual void disable() override { Z3DNode::disable(); }
    virtual int isEnabled() const { return Z3DNode::isEnabled(); }
    virtual void setType(int32_t t) { type = t; }
    virtual void setPosition(Vector3 p) { position = p; }
    virtual void setDirection(Vector3 d) { direction = d; }
    // Held within 0 to 90 degrees; not a number counts as below.
    virtual void setSpotCutoff(float angle);
    virtual void setAmbient(Colour c) { ambient = c; }
    virtual void setDiffuse(Colour c) { diffuse = c; }
    virtual void setSpecular(Colour c) { specular = c; }
    virtual Vector3 getPosition() const { return position; }
};

// What render draws: cameras of its own (one of them active) and a list of top-level objects, which it
// does not own. The active camera may also be one from outside the scene.
class Z3DScene final {
public:
    int32_t cameraCount = 0;
    Z3DCamera* cameras = nullptr;      // cameraCount cameras, built with the camera defaults
    int32_t objectCapacity = 0;
    int32_t objectCount = 0;           // entries filled by addObject so far
    Z3DObject** objects = nullptr;     // objectCapacity entries, null at first
    Z3DCamera* activeCamera = nullptr; // null until setActiveCamera: such a scene cannot be drawn

    // An array that cannot be allocated (or a negative size) leaves its count at 0; the scene itself is
    // made all the same.
    Z3DScene(int32_t cameraCount, int32_t objectCapacity);
    // A copy refers to the source's camera array and object list; only the source releases them.
    Z3DScene(const Z3DScene&) = default;
    Z3DScene& operator=(const Z3DScene&) = delete;
    ~Z3DScene();

    virtual void setActiveCamera(Z3DCamera* camera) { activeCamera = camera; }
    virtual Z3DCamera* getActiveCamera() const { return activeCamera; }
    // Appended at entry objectCount if there is room; otherwise nothing happens.
    virtual void addObject(Z3DObject* object);
    // Every entry of the whole list equal to the object becomes null. The count is not lowered, so the
    // hole is never reused.
    virtual void removeObject(Z3DObject* object);
    // The index must lie below cameraCount / objectCapacity; it is not checked.
    virtual Z3DCamera* getCamera(int32_t index) const { return &cameras[index]; }
    virtual Z3DObject* getObject(int32_t index) const { return objects[index]; }

private:
    Z3DArrayOwnership arrays;
};

}  // namespace zelk
