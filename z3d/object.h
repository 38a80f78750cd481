// The drawable part of the scene graph: Z3DVertex, Z3DTriangle and Z3DObject. An object owns fixed
// arrays of vertices, triangles and lights, sized once at creation and built in place, so a whole mesh
// can be rewritten every frame without any allocation: the application fills the elements in and says
// how many of each are in use. Same threading and ownership rules as scene_graph.h.
#pragma once
#include "z3d/scene_graph.h"
#include "z3d/types.h"

#include <cstdint>

namespace zelk {

class Z3DMaterial;
class Z3DTexture;

// Default: disabled, everything zero.
class Z3DVertex final : public Z3DNode {
public:
    Vector3 position;  // in the coordinates of the owning object
    Vector3 normal;    // lighting normal, used as stored

    virtual void enable() override { Z3DNode::enable(); }
    virtual void disable() override { Z3DNode::disable(); }
    virtual int isEnabled() const { return Z3DNode::isEnabled(); }
    virtual void setPosition(Vector3 p) { position = p; }
    virtual void setNormal(Vector3 n) { normal = n; }  // not normalised
    virtual Vector3 getPosition() const { return position; }
    virtual Vector3 getNormal() const { return normal; }
};

// The twelve operations of a triangle. Indexed operations accept only the corners 0, 1 and 2: a setter
// with any other index changes nothing (not the flag either), a getter answers null or zero.
class Z3DTriangleInterface {
public:
    virtual void enable() = 0;
    virtual void disable() = 0;
    virtual void setVertex(int32_t index, Z3DVertex* vertex) = 0;
    virtual void setMaterial(Z3DMaterial* material) = 0;        // and hasMaterial = 1
    virtual void setColour(int32_t index, Colour colour) = 0;   // and hasColours = 1
    virtual void setTexture(Z3DTexture* texture) = 0;           // and hasTexture = 1
    virtual void setTexCoord(int32_t index, Z3DTexCoord coord) = 0;
    virtual Z3DVertex* getVertex(int32_t index) const = 0;
    virtual Z3DMaterial* getMaterial() const = 0;
    virtual Colour getColour(int32_t index) const = 0;
    virtual Z3DTexture* getTexture() const = 0;
    virtual Z3DTexCoord getTexCoord(int32_t index) const = 0;

protected:
    Z3DTriangleInterface() = default;
    Z3DTriangleInterface(const Z3DTriangleInterface&) = default;
    Z3DTriangleInterface& operator=(const Z3DTriangleInterface&) = default;
    ~Z3DTriangleInterface() = default;
};

// Refers to its vertices, material and texture; owns none of them. Nothing clears hasMaterial,
// hasColours or hasTexture once set. Default: disabled, every field zero or null.
class Z3DTriangle final : public Z3DNode, public Z3DTriangleInterface {
public:
    static constexpr int32_t kCorners = 3;

    Z3DVertex* corners[kCorners] = {};  // counter-clockwise when seen from the front
    int32_t hasMaterial = 0;
    Z3DMaterial* material = nullptr;
    int32_t hasColours = 0;
    Colour colours[kCorners] = {};
    int32_t hasTexture = 0;
    Z3DTexture* texture = nullptr;
    Z3DTexCoord texCoords[kCorners] = {};  // texels of `texture`

    void enable() override { Z3DNode::enable(); }
    void disable() override { Z3DNode::disable(); }
    void setVertex(int32_t index, Z3DVertex* vertex) override;
    void setMaterial(Z3DMaterial* m) override;
    void setColour(int32_t index, Colour colour) override;
    void setTexture(Z3DTexture* t) override;
    void setTexCoord(int32_t index, Z3DTexCoord coord) override;
    Z3DVertex* getVertex(int32_t index) const override;
    Z3DMaterial* getMaterial() const override { return material; }
    Colour getColour(int32_t index) const override;
    Z3DTexture* getTexture() const override { return texture; }
    Z3DTexCoord getTexCoord(int32_t index) const override;

private:
    static bool isCorner(int32_t index) { return index >= 0 && index < kCorners; }
};

// A placed frame with its own vertex, triangle and light arrays and a list of child objects placed in
// its coordinates. It owns the arrays and the list, not the children; triangles normally point at
// vertices of the same object.
class Z3DObject final : public Z3DFrame {
public:
    int32_t vertexCapacity = 0;
    int32_t usedVertices = 0;      // vertices computeNormals takes into account
    Z3DVertex* vertices = nullptr;
    int32_t triangleCapacity = 0;
    int32_t usedTriangles = 0;     // triangles drawn and used by computeNormals
    Z3DTriangle* triangles = nullptr;
    int32_t lightCapacity = 0;
    int32_t usedLights = 0;        // lights placed by the renderer
    Z3DLight* lights = nullptr;
    int32_t childCapacity = 0;
    int32_t usedChildren = 0;      // child entries visited by the renderer
    int32_t childrenAdded = 0;     // entries filled by addChild
    Z3DObject** children = nullptr;
    Vector3 scale{1.0f, 1.0f, 1.0f};  // factors already applied to the vertices, per axis

    // Arrays are made in the order vertices, triangles, lights, children; one that cannot be allocated
    // (or has a negative capacity) is left out with capacity 0, and the object is made all the same.
    // Every used count starts at its capacity.
    Z3DObject(int32_t childCapacity, int32_t lightCapacity, int32_t triangleCapacity, int32_t vertexCapacity);
    // A copy refers to the source's four arrays; only the source releases them.
    Z3DObject(const Z3DObject&) = default;
    Z3DObject& operator=(const Z3DObject&) = delete;
    ~Z3DObject();

    virtual void enable() override { Z3DNode::enable(); }
    virtual void disable() override { Z3DNode::disable(); }
    virtual int isEnabled() const { return Z3DNode::isEnabled(); }
    virtual void setPosition(Vector3 p) { Z3DFrame::setPosition(p); }
    virtual void setDirection(Vector3 d) { Z3DFrame::setDirection(d); }
    virtual void setUp(Vector3 u) { Z3DFrame::setUp(u); }
    virtual Vector3 getPosition() const { return position; }
    virtual Vector3 getDirection() const { return direction; }
    virtual Vector3 getUp() const { return up; }
    // Appended at entry childrenAdded if there is room; otherwise nothing happens.
    virtual void addChild(Z3DObject* child);
    // Every entry of the whole list equal to the child becomes null; the hole is never reused.
    virtual void removeChild(Z3DObject* child);
    // The index must lie below the capacity; it is not checked.
    virtual Z3DVertex* getVertex(int32_t index) const { return &vertices[index]; }
    virtual Z3DTriangle* getTriangle(int32_t index) const { return &triangles[index]; }
    virtual Z3DLight* getLight(int32_t index) const { return &lights[index]; }
    virtual Z3DObject* getChild(int32_t index) const { return children[index]; }
    // A count below 0 or above the capacity stands for the capacity; each returns the stored count.
    virtual int32_t setVertexCount(int32_t count);
    virtual int32_t setTriangleCount(int32_t count);
    virtual int32_t setLightCount(int32_t count);
    virtual int32_t setChildCount(int32_t count);
    virtual int32_t getVertexCapacity() const { return vertexCapacity; }
    virtual int32_t getTriangleCapacity() const { return triangleCapacity; }
    virtual int32_t getLightCapacity() const { return lightCapacity; }
    virtual int32_t getChildCapacity() const { return childCapacity; }
    // scale = 1, 1, 1; the vertices are left as they are.
    virtual void resetScale() { scale = Vector3{1.0f, 1.0f, 1.0f}; }
    // For each flagged axis the factor is value / the stored scale, which becomes value; every vertex
    // of the array (used or not) has its position and normal multiplied by the factors, and the normal
    // is normalised again. A zero normal stays zero; an axis whose stored scale is 0 cannot be scaled
    // back (its factor would not be finite), so its coordinates stay as they are.
    virtual void setScale(float value, int32_t applyX, int32_t applyY, int32_t applyZ);
    // Each enabled used triangle adds its unit normal (counter-clockwise front) to its three corners'
    // normals, which are then normalised. A degenerate triangle adds nothing; an enabled vertex that no
    // triangle touches keeps the normal 0, 0, 0. Every enabled used triangle must have its corners.
    virtual void computeNormals();

private:
    Z3DArrayOwnership arrays;
};

}  // namespace zelk
