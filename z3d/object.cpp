/*
 * Implements the triangle setters and getters, which check the corner index, and the mesh work of
 * an object: allocating its arrays, keeping its child list, scaling it and computing normals. The
 * constructor fixes the capacities, and the count setters then choose how much of each array is in
 * use. setScale and removeChild walk whole arrays, while computeNormals stays within the used
 * counts. Copies share the four arrays, so the destructor releases them only through the owning
 * object.
 */
#include "z3d/object.h"

#include "z3d/allocation_local.h"
#include "z3d/vector_math.h"

#include <cmath>

namespace zelk {

namespace {

// Turns a count out of range into the whole capacity: with a capacity of 6, both -1 and 11 give 6,
// while 0 stays 0.
int32_t heldCount(int32_t count, int32_t capacity) { return (count < 0 || count > capacity) ? capacity : count; }

}  // namespace

void Z3DTriangle::setVertex(int32_t index, Z3DVertex* vertex)
{
    if (isCorner(index)) corners[index] = vertex;
}

void Z3DTriangle::setMaterial(Z3DMaterial* m)
{
    material = m;
    hasMaterial = 1;
}

void Z3DTriangle::setColour(int32_t index, Colour colour)
{
    // Leaves before the flag is set, so a bad index cannot turn on colours that were never given.
    if (!isCorner(index)) return;
    hasColours = 1;
    colours[index] = colour;
}

void Z3DTriangle::setTexture(Z3DTexture* t)
{
    texture = t;
    hasTexture = 1;
}

void Z3DTriangle::setTexCoord(int32_t index, Z3DTexCoord coord)
{
    if (isCorner(index)) texCoords[index] = coord;
}

Z3DVertex* Z3DTriangle::getVertex(int32_t index) const { return isCorner(index) ? corners[index] : nullptr; }

Colour Z3DTriangle::getColour(int32_t index) const { return isCorner(index) ? colours[index] : Colour{}; }

Z3DTexCoord Z3DTriangle::getTexCoord(int32_t index) const
{
    return isCorner(index) ? texCoords[index] : Z3DTexCoord{};
}

Z3DObject::Z3DObject(int32_t childCap, int32_t lightCap, int32_t triangleCap, int32_t vertexCap)
{
    vertices = allocateArray<Z3DVertex>(vertexCap);
    // The capacity follows the pointer, so a missing array has capacity 0 and the loops below
    // never enter it.
    vertexCapacity = vertices ? vertexCap : 0;
    triangles = allocateArray<Z3DTriangle>(triangleCap);
    triangleCapacity = triangles ? triangleCap : 0;
    lights = allocateArray<Z3DLight>(lightCap);
    lightCapacity = lights ? lightCap : 0;
    children = allocateArray<Z3DObject*>(childCap);
    childCapacity = children ? childCap : 0;
    usedVertices = vertexCapacity;
    usedTriangles = triangleCapacity;
    usedLights = lightCapacity;
    usedChildren = childCapacity;
    childrenAdded = 0;
    scale = Vector3{1.0f, 1.0f, 1.0f};
}

Z3DObject::~Z3DObject()
{
    if (!arrays.owns()) return;
    delete[] vertices;
    delete[] triangles;
    delete[] lights;
    delete[] children;
}

void Z3DObject::addChild(Z3DObject* child)
{
    // childrenAdded is only ever raised, so a list that has been filled once stays full even after
    // removals.
    if (childrenAdded >= childCapacity) return;
    children[childrenAdded++] = child;
}

void Z3DObject::removeChild(Z3DObject* child)
{
    // Walks the whole capacity without stopping at the first match, because the same child may
    // have been added more than once.
    for (int32_t i = 0; i < childCapacity; ++i)
        if (children[i] == child) children[i] = nullptr;
}

int32_t Z3DObject::setVertexCount(int32_t count) { return usedVertices = heldCount(count, vertexCapacity); }

int32_t Z3DObject::setTriangleCount(int32_t count) { return usedTriangles = heldCount(count, triangleCapacity); }

int32_t Z3DObject::setLightCount(int32_t count) { return usedLights = heldCount(count, lightCapacity); }

int32_t Z3DObject::setChildCount(int32_t count) { return usedChildren = heldCount(count, childCapacity); }

void Z3DObject::setScale(float value, int32_t applyX, int32_t applyY, int32_t applyZ)
{
    // Axis factor value / scale; an axis flattened by a scale of 0 has no finite way back.
    auto factorFor = [value](int32_t apply, float& stored) {
        if (!apply) return 1.0f;
        // The old scale must be read before value replaces it: going from 2 to 4 gives a factor of
        // 2. The new scale is stored even when the factor falls back to 1.
        float factor = value / stored;
        stored = value;
        return std::isfinite(factor) ? factor : 1.0f;
    };
    float fx = factorFor(applyX, scale.x);
    float fy = factorFor(applyY, scale.y);
    float fz = factorFor(applyZ, scale.z);
    for (int32_t i = 0; i < vertexCapacity; ++i) {
        Z3DVertex& v = vertices[i];
        v.position = Vector3{v.position.x * fx, v.position.y * fy, v.position.z * fz};
        v.normal = Vector3{v.normal.x * fx, v.normal.y * fy, v.normal.z * fz};
        unitByDivision(v.normal, &v.normal);
    }
}

void Z3DObject::computeNormals()
{
    // Old normals are cleared first, because the triangles add to what is there and a second call
    // would otherwise pile onto the first.
    for (int32_t i = 0; i < usedVertices; ++i)
        if (vertices[i].isEnabled()) vertices[i].setNormal(Vector3{});
    for (int32_t t = 0; t < usedTriangles; ++t) {
        Z3DTriangle& tri = triangles[t];
        if (!tri.isEnabled()) continue;
        Vector3 p = tri.corners[0]->position, q = tri.corners[1]->position, r = tri.corners[2]->position;
        // (Q - R) × (Q - P) = (Q - P) × (R - P): the normal of the counter-clockwise front.
        Vector3 n;
        // For P (0,0,0), Q (1,0,0), R (1,1,0) this is (0,-1,0) × (1,0,0) = (0,0,1). Making it unit
        // length before adding gives large and small triangles equal weight at a shared corner.
        if (!unitByDivision(cross(minus(q, r), minus(q, p)), &n)) continue;  // degenerate: no side to face
        for (Z3DVertex* corner : tri.corners) {
            corner->normal.x += n.x;
            corner->normal.y += n.y;
            corner->normal.z += n.z;
        }
    }
    // Has to wait until every triangle has added its share, since a corner's sum is not complete
    // before that.
    for (int32_t i = 0; i < usedVertices; ++i)
        if (vertices[i].isEnabled()) unitByDivision(vertices[i].normal, &vertices[i].normal);
}

}  // namespace zelk
