// The per-frame sweep: two grid planes at a time, each edge vertex computed once and shared by every
// cube that touches its edge.
#include "effect/polygoniser.h"
#include "effect/polygoniser_local.h"

#include "shell/shell.h"

#include <cmath>

namespace zelk {

namespace {

float gridCoordinate(int n) { return static_cast<float>(n) * kGridSpacing + kGridOrigin; }

FieldCell& cellAt(FieldCell* plane, int i, int j) { return plane[j * kGridSamples + i]; }

// f at (x, y, z) in extended precision. A ball of strength 0 adds nothing, also on its own centre,
// where the division would give 0 / 0.
void sample(const Ball* balls, FieldCell& cell, float x, float y, float z)
{
    long double f = 0;
    for (int b = 0; b < kBallCount; ++b) {
        const Ball& ball = balls[b];
        if (ball.strength == 0.0f) continue;
        long double dx = static_cast<long double>(x) - ball.position.x;
        long double dy = static_cast<long double>(y) - ball.position.y;
        long double dz = static_cast<long double>(z) - ball.position.z;
        f += ball.strength / (dx * dx + dy * dy + dz * dz);
    }
    cell.value = static_cast<float>(f);
    cell.inside = static_cast<float>(kSurfaceThreshold - f) < 0.0f ? 1 : 0;
}

Z3DVertex* takeVertex(Polygoniser& s, Vector3 position)
{
    if (s.verticesTaken >= s.vertexPoolSize) errorExit("Ran out of vertices");
    Z3DVertex* v = s.vertexPool[s.verticesTaken++];
    v->setPosition(position);
    return v;
}

Z3DTriangle* takeTriangle(Polygoniser& s)
{
    if (s.trianglesTaken >= s.trianglePoolSize) errorExit("Ran out of triangles");
    return s.trianglePool[s.trianglesTaken++];
}

// One plane of the sweep with its coordinates.
struct PlaneSweep {
    Polygoniser& s;
    FieldCell* previous;  // plane k − 1 (unused for the first plane)
    FieldCell* current;
    float z;

    void sampleAt(int i, int j) { sample(s.balls, cellAt(current, i, j), gridCoordinate(i), gridCoordinate(j), z); }

    void xEdge(int i, int j)
    {
        const FieldCell& a = cellAt(current, i - 1, j);
        FieldCell& b = cellAt(current, i, j);
        if (a.inside == b.inside) return;
        b.xVertex = takeVertex(s, Vector3{surfaceCrossing(gridCoordinate(i), a.value, b.value), gridCoordinate(j), z});
    }

    void yEdge(int i, int j)
    {
        const FieldCell& a = cellAt(current, i, j - 1);
        FieldCell& b = cellAt(current, i, j);
        if (a.inside == b.inside) return;
        b.yVertex = takeVertex(s, Vector3{gridCoordinate(i), surfaceCrossing(gridCoordinate(j), a.value, b.value), z});
    }

    void zEdge(int i, int j)
    {
        const FieldCell& a = cellAt(previous, i, j);
        FieldCell& b = cellAt(current, i, j);
        if (a.inside == b.inside) return;
        b.zVertex = takeVertex(s, Vector3{gridCoordinate(i), gridCoordinate(j), surfaceCrossing(z, a.value, b.value)});
    }

    // The cube spanning i − 1..i, j − 1..j, k − 1..k.
    void cube(int i, int j)
    {
        const FieldCell &c0 = cellAt(current, i - 1, j), &c1 = cellAt(current, i - 1, j - 1);
        const FieldCell &c2 = cellAt(current, i, j - 1), &c3 = cellAt(current, i, j);
        const FieldCell &c4 = cellAt(previous, i - 1, j), &c5 = cellAt(previous, i - 1, j - 1);
        const FieldCell &c6 = cellAt(previous, i, j - 1), &c7 = cellAt(previous, i, j);
        const int index = c0.inside | c1.inside << 1 | c2.inside << 2 | c3.inside << 3 | c4.inside << 4 |
                          c5.inside << 5 | c6.inside << 6 | c7.inside << 7;
        const CaseEntry& row = caseTable[index];
        if (row.triangleCount == 0) return;
        Z3DVertex* const edgeVertex[12] = {
            c3.xVertex, c0.yVertex, c2.xVertex, c3.yVertex,  // edges 0..3, this plane
            c4.yVertex, c6.xVertex, c7.yVertex, c7.xVertex,  // edges 4..7, previous plane
            c0.zVertex, c1.zVertex, c2.zVertex, c3.zVertex,  // edges 8..11, between the planes
        };
        for (int t = 0; t < row.triangleCount; ++t) {
            Z3DTriangle* triangle = takeTriangle(s);
            for (int c = 0; c < 3; ++c) triangle->setVertex(c, edgeVertex[row.edges[t][c]]);
        }
    }
};

void sweepFirstPlane(PlaneSweep& p)
{
    p.sampleAt(0, 0);
    for (int i = 1; i < kGridSamples; ++i) {
        p.sampleAt(i, 0);
        p.xEdge(i, 0);
    }
    for (int j = 1; j < kGridSamples; ++j) {
        p.sampleAt(0, j);
        p.yEdge(0, j);
    }
    for (int j = 1; j < kGridSamples; ++j) {
        for (int i = 1; i < kGridSamples; ++i) {
            p.sampleAt(i, j);
            p.xEdge(i, j);
            p.yEdge(i, j);
        }
    }
}

void sweepPlane(PlaneSweep& p)
{
    p.sampleAt(0, 0);
    p.zEdge(0, 0);
    for (int i = 1; i < kGridSamples; ++i) {
        p.sampleAt(i, 0);
        p.zEdge(i, 0);
        p.xEdge(i, 0);
    }
    for (int j = 1; j < kGridSamples; ++j) {
        p.sampleAt(0, j);
        p.zEdge(0, j);
        p.yEdge(0, j);
    }
    for (int j = 1; j < kGridSamples; ++j) {
        for (int i = 1; i < kGridSamples; ++i) {
            p.sampleAt(i, j);
            p.zEdge(i, j);
            p.xEdge(i, j);
            p.yEdge(i, j);
            p.cube(i, j);
        }
    }
}

// The falling direction of the field, Σ 2 (P − c) / |P − c|⁴ over every ball (the strengths left out),
// normalised. Where it has no direction (a point midway between balls, or on a centre) the normal is
// 0, 0, 0, which keeps the texture coordinates defined.
Vector3 surfaceNormal(const Ball* balls, Vector3 p)
{
    double gx = 0, gy = 0, gz = 0;
    for (int b = 0; b < kBallCount; ++b) {
        double dx = static_cast<double>(p.x) - balls[b].position.x;
        double dy = static_cast<double>(p.y) - balls[b].position.y;
        double dz = static_cast<double>(p.z) - balls[b].position.z;
        double d2 = dx * dx + dy * dy + dz * dz;
        double w = 2.0 / (d2 * d2);
        gx += dx * w;
        gy += dy * w;
        gz += dz * w;
    }
    double length = std::sqrt(gx * gx + gy * gy + gz * gz);
    if (!(length > 0.0) || !std::isfinite(length)) return Vector3{};
    return Vector3{static_cast<float>(gx / length), static_cast<float>(gy / length), static_cast<float>(gz / length)};
}

}  // namespace

// Where the surface crosses the edge from sample a (coordinate q − 15, value fa) to sample b
// (coordinate q, value fb) on the edge's axis. A sample on the centre of a ball has an infinite value;
// the interpolation then tends to the other sample, which is where the vertex goes.
float surfaceCrossing(float q, float fa, float fb)
{
    float c = q - (kSurfaceThreshold - fb) * kGridSpacing / (fa - fb);
    if (std::isfinite(c)) return c;
    if (std::isinf(fb)) return q - kGridSpacing;
    if (std::isinf(fa)) return q;
    return q - kGridSpacing / 2;
}

// A normal's texel on a 256 × 256 texture: u = n.x × 127 + 128, v = 128 − n.y × 127, truncated.
Z3DTexCoord reflectionTexel(Vector3 n)
{
    return Z3DTexCoord{static_cast<int32_t>(n.x * 127.0f + 128.0f), static_cast<int32_t>(128.0f - n.y * 127.0f)};
}

void polygonise(Polygoniser& s)
{
    s.verticesTaken = 0;
    s.trianglesTaken = 0;

    PlaneSweep first{s, nullptr, s.planes[s.previousPlane], gridCoordinate(0)};
    sweepFirstPlane(first);
    for (int k = 1; k < kGridSamples; ++k) {
        PlaneSweep plane{s, s.planes[s.previousPlane], s.planes[1 - s.previousPlane], gridCoordinate(k)};
        sweepPlane(plane);
        s.previousPlane = 1 - s.previousPlane;
    }
    s.object->setTriangleCount(s.trianglesTaken);

    for (int v = 0; v < s.verticesTaken; ++v) {
        Z3DVertex* vertex = s.vertexPool[v];
        vertex->setNormal(surfaceNormal(s.balls, vertex->getPosition()));
    }
    for (int t = 0; t < s.trianglesTaken; ++t) {
        Z3DTriangle* triangle = s.trianglePool[t];
        for (int c = 0; c < 3; ++c) triangle->setTexCoord(c, reflectionTexel(triangle->getVertex(c)->getNormal()));
    }
}

}  // namespace zelk
