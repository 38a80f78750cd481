// The metaball surface: eight point sources whose summed field f(P) = Σ strength / |P − position|² is
// sampled on a fixed 21 × 21 × 21 grid (−150..150 on each axis, spacing 15) and turned, once per frame,
// into the triangles of one engine object where f equals 0.0001. Vertices sit on grid edges, linearly
// interpolated and shared by every cube touching the edge; triangles come from a 256-case table built
// once from 15 base cases by symmetry; each vertex gets a normal from the field's gradient and each
// triangle corner a texture coordinate derived from that normal, so a 256 × 256 texture wraps the
// surface like a reflection map. Main thread only; nothing is allocated per frame.
#pragma once
#include "z3d/object.h"
#include "z3d/types.h"

#include <cstdint>

namespace zelk {

inline constexpr int kBallCount = 8;
inline constexpr int kGridSamples = 21;                          // per axis, indices 0..20
inline constexpr int kPlaneCells = kGridSamples * kGridSamples;  // cell (i, j) is element j × 21 + i
inline constexpr float kGridSpacing = 15.0f;
inline constexpr float kGridOrigin = -150.0f;                    // coordinate of sample 0
inline constexpr float kSurfaceThreshold = 0.0001f;
inline constexpr int kSurfacePoolSize = 2000;                    // vertices and triangles of the object

// One field source.
struct Ball {
    Vector3 position;     // centre, world units
    Vector3 velocity;     // moved by the effect's timeline, not read here
    float strength = 0;   // weight in the field, whatever `active` says
    float spawnTime = 0;  // the timeline's
    int32_t active = 0;   // the timeline's
};

// One grid sample of a plane. A vertex pointer is written only in a frame whose edge crosses the
// surface; otherwise it holds an older value that nothing reads.
struct FieldCell {
    float value = 0;                  // f at the sample
    int32_t inside = 0;               // 1 when T − f, rounded to single precision, is negative
    Z3DVertex* xVertex = nullptr;     // on the edge from sample i − 1 (same j, k) to this one
    Z3DVertex* yVertex = nullptr;     // on the edge from j − 1
    Z3DVertex* zVertex = nullptr;     // on the edge from the previous plane (k − 1)
};

// One row of the case table, indexed by a cube's inside pattern: for each triangle the cube edges
// (0..11) holding its three corners, in corner order.
struct CaseEntry {
    int32_t triangleCount = 0;  // 0..4
    int32_t edges[4][3] = {};
};

inline constexpr int kCaseCount = 256;
extern CaseEntry caseTable[kCaseCount];

// Fills caseTable from the base cases and their complements and quarter turns. Call once before the
// first polygonise. Ends the program through errorExit with "Unable to fill cases lookup" if a pass adds
// no row, or "!!" for an edge number outside 0..11.
void buildCaseTable();

// What polygonise works on: owned by the effect, which allocates the two planes and fills the pools
// with the object's vertices and triangles (enabled, textured) once at set-up.
struct Polygoniser {
    const Ball* balls = nullptr;          // kBallCount sources, summed in array order
    FieldCell* planes[2] = {};            // kPlaneCells each: the previous plane (k − 1) and the current
    int32_t previousPlane = 0;            // which of the two serves as the previous plane; swaps with each k
    Z3DObject* object = nullptr;          // gets the triangle count
    Z3DVertex** vertexPool = nullptr;     // vertexPoolSize vertices of the object, in index order
    int32_t vertexPoolSize = 0;
    Z3DTriangle** trianglePool = nullptr; // trianglePoolSize triangles of the object
    int32_t trianglePoolSize = 0;
    int32_t verticesTaken = 0;            // used by the current frame, from the front of the pools
    int32_t trianglesTaken = 0;
};

// Rebuilds the object's surface from the balls: positions of the vertices taken, corners of the
// triangles taken, normals, texture coordinates, and the object's triangle count (its vertex count is
// left alone). Ends the program through errorExit with "Ran out of vertices" or "Ran out of triangles"
// when a frame needs more than the pools hold. caseTable must have been built.
void polygonise(Polygoniser& surface);

}  // namespace zelk
