// For the polygoniser's tests and benchmark: the surface object, its pools and the two planes, set up
// the way the effect does it (vertices and triangles enabled, normals 0, 0, 1, no triangles counted).
#pragma once
#include "effect/polygoniser.h"
#include "z3d/instance.h"

#include <vector>

namespace zelk {

class PolygoniserRig {
public:
    explicit PolygoniserRig(int vertexPoolSize = kSurfacePoolSize, int trianglePoolSize = kSurfacePoolSize)
        : object(instance.createObject(0, 1, kSurfacePoolSize, kSurfacePoolSize)),
          planeA(kPlaneCells), planeB(kPlaneCells)
    {
        for (int i = 0; i < kSurfacePoolSize; ++i) {
            Z3DVertex* v = object->getVertex(i);
            v->enable();
            v->setNormal(Vector3{0, 0, 1});
            vertexPool.push_back(v);
            Z3DTriangle* t = object->getTriangle(i);
            t->enable();
            trianglePool.push_back(t);
        }
        object->setTriangleCount(0);
        surface.balls = balls;
        surface.planes[0] = planeA.data();
        surface.planes[1] = planeB.data();
        surface.object = object;
        surface.vertexPool = vertexPool.data();
        surface.vertexPoolSize = vertexPoolSize;
        surface.trianglePool = trianglePool.data();
        surface.trianglePoolSize = trianglePoolSize;
    }
    ~PolygoniserRig() { instance.deleteObject(object); }
    PolygoniserRig(const PolygoniserRig&) = delete;
    PolygoniserRig& operator=(const PolygoniserRig&) = delete;

    Z3DInstance instance;
    Z3DObject* object;
    Ball balls[kBallCount];
    std::vector<FieldCell> planeA, planeB;
    std::vector<Z3DVertex*> vertexPool;
    std::vector<Z3DTriangle*> trianglePool;
    Polygoniser surface;
};

}  // namespace zelk
