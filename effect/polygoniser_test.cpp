#include "effect/polygoniser.h"
#include "effect/polygoniser_local.h"
#include "effect/polygoniser_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace zelk;

struct Source {
    Vector3 position;
    float strength;
};

void placeBalls(PolygoniserRig& rig, const std::vector<Source>& sources)
{
    for (int b = 0; b < kBallCount; ++b) {
        rig.balls[b] = Ball{};
        if (b < static_cast<int>(sources.size())) {
            rig.balls[b].position = sources[static_cast<size_t>(b)].position;
            rig.balls[b].strength = sources[static_cast<size_t>(b)].strength;
        }
    }
}

class Polygonise : public ::testing::Test {
protected:
    static void SetUpTestSuite() { buildCaseTable(); }
};

Vector3 minus(Vector3 a, Vector3 b) { return Vector3{a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(Vector3 a, Vector3 b) { return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z; }
Vector3 cross(Vector3 a, Vector3 b)
{
    return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double length(Vector3 a) { return std::sqrt(dot(a, a)); }

// The direction in which the field (with its strengths) falls fastest at p: outward from the blobs.
Vector3 fallingDirection(const Ball* balls, Vector3 p)
{
    double g[3] = {};
    for (int b = 0; b < kBallCount; ++b) {
        Vector3 d = minus(p, balls[b].position);
        double d2 = dot(d, d);
        double w = 2.0 * balls[b].strength / (d2 * d2);
        g[0] += d.x * w;
        g[1] += d.y * w;
        g[2] += d.z * w;
    }
    return Vector3{float(g[0]), float(g[1]), float(g[2])};
}

bool onGridFace(Vector3 a, Vector3 b)
{
    auto face = [](float u, float v) { return (u == -150 && v == -150) || (u == 150 && v == 150); };
    return face(a.x, b.x) || face(a.y, b.y) || face(a.z, b.z);
}

// What is wrong with the surface as a mesh, or an empty text: every edge must be used by exactly two
// triangles in opposite directions, except edges lying in a face of the grid, where the surface is cut
// open and an edge is used once.
std::string meshFaults(const Polygoniser& s)
{
    std::map<std::pair<const Z3DVertex*, const Z3DVertex*>, int> directed;
    for (int t = 0; t < s.trianglesTaken; ++t) {
        const Z3DTriangle* tri = s.trianglePool[t];
        for (int c = 0; c < 3; ++c) {
            const Z3DVertex *a = tri->getVertex(c), *b = tri->getVertex((c + 1) % 3);
            if (!a || !b) return "triangle " + std::to_string(t) + " lacks a corner";
            if (a == b) return "triangle " + std::to_string(t) + " repeats a corner";
            ++directed[{a, b}];
        }
    }
    for (const auto& [edge, uses] : directed) {
        if (uses != 1) return "an edge is used " + std::to_string(uses) + " times in one direction";
        auto reverse = directed.find({edge.second, edge.first});
        if (reverse == directed.end() && !onGridFace(edge.first->position, edge.second->position))
            return "an edge inside the grid is used by one triangle only";
    }
    return "";
}

// What is wrong with the windings: each triangle's counter-clockwise normal must agree with the
// field's falling direction at its centre.
std::string windingFaults(const Polygoniser& s)
{
    int wrong = 0;
    for (int t = 0; t < s.trianglesTaken; ++t) {
        const Z3DTriangle* tri = s.trianglePool[t];
        Vector3 p = tri->getVertex(0)->position, q = tri->getVertex(1)->position, r = tri->getVertex(2)->position;
        Vector3 n = cross(minus(q, p), minus(r, p));
        if (length(n) < 1e-3) continue;  // a sliver has no reliable side
        Vector3 centre{(p.x + q.x + r.x) / 3, (p.y + q.y + r.y) / 3, (p.z + q.z + r.z) / 3};
        if (dot(n, fallingDirection(s.balls, centre)) <= 0) ++wrong;
    }
    return wrong ? std::to_string(wrong) + " triangles face inward" : "";
}

TEST_F(Polygonise, NoStrengthGivesNoSurface)
{
    PolygoniserRig rig;
    placeBalls(rig, {{{0, 0, 0}, 0}, {{15, 15, 15}, 0}, {{3, 4, 5}, 0}});
    rig.object->setTriangleCount(-1);
    polygonise(rig.surface);
    EXPECT_EQ(rig.surface.verticesTaken, 0);
    EXPECT_EQ(rig.surface.trianglesTaken, 0);
    EXPECT_EQ(rig.object->usedTriangles, 0);
    EXPECT_EQ(rig.object->usedVertices, kSurfacePoolSize);  // left at its capacity
}

TEST_F(Polygonise, OneBallGivesAClosedOutwardFacingSphereOfRadiusAbout31_6)
{
    PolygoniserRig rig;
    const Vector3 centre{1.3f, -2.1f, 0.7f};
    // The normals take every ball into account, whatever its strength: the seven without strength sit
    // on the same centre so that they leave the normals radial.
    std::vector<Source> sources(kBallCount, Source{centre, 0});
    sources[3].strength = 0.1f;
    placeBalls(rig, sources);
    polygonise(rig.surface);
    const Polygoniser& s = rig.surface;
    ASSERT_GT(s.trianglesTaken, 100);
    EXPECT_EQ(rig.object->usedTriangles, s.trianglesTaken);
    EXPECT_EQ(meshFaults(s), "");
    EXPECT_EQ(windingFaults(s), "");
    // A closed surface of genus 0: V − E + F = 2 with E = 3F / 2.
    EXPECT_EQ(s.verticesTaken - 3 * s.trianglesTaken / 2 + s.trianglesTaken, 2);
    const double radius = std::sqrt(0.1 / 0.0001);
    for (int v = 0; v < s.verticesTaken; ++v) {
        const Z3DVertex* vertex = s.vertexPool[v];
        Vector3 out = minus(vertex->position, centre);
        // Linear interpolation of the 1 / r² field puts the vertices a little outside the true sphere.
        EXPECT_GT(length(out), radius - 1.0) << v;
        EXPECT_LT(length(out), radius + 3.0) << v;
        // The normal is the unit radial direction.
        EXPECT_NEAR(length(vertex->normal), 1.0, 1e-5) << v;
        EXPECT_GT(dot(vertex->normal, out) / length(out), 0.9999) << v;
    }
}

TEST_F(Polygonise, SeveralBallsGiveClosedOutwardFacingSurfacesAlsoWhereTheGridCutsThem)
{
    const std::vector<std::vector<Source>> configurations = {
        // Two blobs that have merged into one.
        {{{-20, 0, 0}, 0.1f}, {{20, 3, -2}, 0.1f}},
        // Two apart, and a weak one between them.
        {{{-80, 10, 5}, 0.1f}, {{80, -10, -5}, 0.08f}, {{0, 0, 0}, 0.02f}},
        // Cut open by the faces of the grid: centres on and beyond them.
        {{{-150, 0, 0}, 0.1f}, {{150, 150, 150}, 0.2f}, {{0, 0, 140}, 0.1f}, {{0, -170, 0}, 0.1f}},
        // Weak balls on alternate corners of one cube, c0, c2, c5 and c7: inside and outside samples in
        // a checkerboard (case 165). The other checkerboard, case 90, is the complement and joins the
        // inside corners where its neighbours part them, so the table leaves that one open.
        {{{0, 15, 15}, 0.005f}, {{15, 0, 15}, 0.005f}, {{0, 0, 0}, 0.005f}, {{15, 15, 0}, 0.005f}},
        // A fountain-like stream of eight.
        {{{-52, 20, -1}, 0.1f}, {{-55, 60, -4}, 0.1f}, {{-58, 95, -6}, 0.1f}, {{-62, 110, -8}, 0.1f},
         {{49, 25, -2}, 0.05f}, {{45, 70, -5}, 0.1f}, {{40, 5, -9}, 0.1f}, {{35, -70, -12}, 0.08f}},
    };
    for (size_t n = 0; n < configurations.size(); ++n) {
        PolygoniserRig rig;
        placeBalls(rig, configurations[n]);
        polygonise(rig.surface);
        ASSERT_GT(rig.surface.trianglesTaken, 0) << n;
        EXPECT_EQ(meshFaults(rig.surface), "") << "configuration " << n;
        EXPECT_EQ(windingFaults(rig.surface), "") << "configuration " << n;
    }
}

TEST_F(Polygonise, EachEdgeVertexIsMadeOnceAndUsedByTheTriangles)
{
    PolygoniserRig rig;
    placeBalls(rig, {{{-20, 7, 3}, 0.1f}, {{25, -4, 1}, 0.07f}});
    polygonise(rig.surface);
    const Polygoniser& s = rig.surface;
    std::set<std::vector<float>> positions;
    std::set<const Z3DVertex*> used;
    for (int t = 0; t < s.trianglesTaken; ++t)
        for (int c = 0; c < 3; ++c) used.insert(s.trianglePool[t]->getVertex(c));
    for (int v = 0; v < s.verticesTaken; ++v) {
        Vector3 p = s.vertexPool[v]->position;
        EXPECT_TRUE(positions.insert({p.x, p.y, p.z}).second) << "two vertices at one place";
        EXPECT_EQ(used.count(s.vertexPool[v]), 1u) << "vertex " << v << " belongs to no triangle";
        // On a grid edge: two of its coordinates are grid coordinates.
        int onGrid = 0;
        for (float u : {p.x, p.y, p.z}) onGrid += std::fmod(u + 150.0f, 15.0f) == 0.0f;
        EXPECT_GE(onGrid, 2) << v;
    }
}

TEST_F(Polygonise, TheNextFrameRebuildsTheSameSurfaceFromTheFrontOfThePools)
{
    PolygoniserRig rig;
    placeBalls(rig, {{{10, 20, 30}, 0.1f}});
    polygonise(rig.surface);
    const int vertices = rig.surface.verticesTaken, triangles = rig.surface.trianglesTaken;
    std::vector<float> first;
    for (int v = 0; v < vertices; ++v) first.push_back(rig.surface.vertexPool[v]->position.x);
    // A larger blob in between, then the first one again.
    placeBalls(rig, {{{10, 20, 30}, 0.3f}});
    polygonise(rig.surface);
    EXPECT_GT(rig.surface.trianglesTaken, triangles);
    placeBalls(rig, {{{10, 20, 30}, 0.1f}});
    polygonise(rig.surface);
    ASSERT_EQ(rig.surface.verticesTaken, vertices);
    EXPECT_EQ(rig.surface.trianglesTaken, triangles);
    EXPECT_EQ(rig.object->usedTriangles, triangles);
    for (int v = 0; v < vertices; ++v) EXPECT_EQ(rig.surface.vertexPool[v]->position.x, first[size_t(v)]);
    EXPECT_EQ(meshFaults(rig.surface), "");
}

TEST_F(Polygonise, ABallOnAGridSampleStillGivesFiniteVertices)
{
    // The sample on the centre has an infinite value; with a weak ball its neighbours are outside.
    for (float strength : {0.01f, 0.1f}) {
        PolygoniserRig rig;
        placeBalls(rig, {{{0, 0, 0}, strength}, {{45, 45, 45}, 0}});
        polygonise(rig.surface);
        ASSERT_GT(rig.surface.trianglesTaken, 0);
        for (int v = 0; v < rig.surface.verticesTaken; ++v) {
            Vector3 p = rig.surface.vertexPool[v]->position, n = rig.surface.vertexPool[v]->normal;
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << v;
            EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z)) << v;
        }
        EXPECT_EQ(meshFaults(rig.surface), "");
    }
}

TEST_F(Polygonise, CornersGetTheTexelOfTheirVertexNormal)
{
    PolygoniserRig rig;
    placeBalls(rig, {{{0, 0, 0}, 0.1f}});  // symmetric about the grid axes
    polygonise(rig.surface);
    const Polygoniser& s = rig.surface;
    // Vertices on the axes through the centre have normals straight along them.
    struct Axis {
        Vector3 direction;
        Z3DTexCoord texel;
    } axes[] = {
        {{1, 0, 0}, {255, 128}}, {{-1, 0, 0}, {1, 128}}, {{0, 1, 0}, {128, 1}}, {{0, 0, 1}, {128, 128}},
    };
    for (const Axis& axis : axes) {
        int found = 0;
        for (int t = 0; t < s.trianglesTaken; ++t) {
            for (int c = 0; c < 3; ++c) {
                const Z3DVertex* v = s.trianglePool[t]->getVertex(c);
                Vector3 n = v->getNormal();
                if (n.x != axis.direction.x || n.y != axis.direction.y || n.z != axis.direction.z) continue;
                ++found;
                EXPECT_EQ(s.trianglePool[t]->getTexCoord(c).u, axis.texel.u);
                EXPECT_EQ(s.trianglePool[t]->getTexCoord(c).v, axis.texel.v);
            }
        }
        EXPECT_GT(found, 0) << axis.direction.x << axis.direction.y << axis.direction.z;
    }
    for (int t = 0; t < s.trianglesTaken; ++t) {
        for (int c = 0; c < 3; ++c) {
            Z3DTexCoord expected = reflectionTexel(s.trianglePool[t]->getVertex(c)->getNormal());
            EXPECT_EQ(s.trianglePool[t]->getTexCoord(c).u, expected.u);
            EXPECT_EQ(s.trianglePool[t]->getTexCoord(c).v, expected.v);
        }
    }
}

TEST(SurfaceTexel, FollowsTheNormal)
{
    struct Case {
        Vector3 normal;
        int u, v;
    } cases[] = {
        {{1, 0, 0}, 255, 128}, {{-1, 0, 0}, 1, 128}, {{0, 1, 0}, 128, 1},
        {{0, -1, 0}, 128, 255}, {{0, 0, 1}, 128, 128}, {{0, 0, 0}, 128, 128},
        {{0.5f, -0.5f, 0.7071f}, 191, 191},
    };
    for (const Case& c : cases) {
        Z3DTexCoord t = reflectionTexel(c.normal);
        EXPECT_EQ(t.u, c.u) << c.normal.x << " " << c.normal.y;
        EXPECT_EQ(t.v, c.v) << c.normal.x << " " << c.normal.y;
    }
}

TEST(SurfaceCrossing, InterpolatesBetweenTheSamples)
{
    const float T = kSurfaceThreshold;
    struct Case {
        float fa, fb, at;  // coordinate on an edge from -15 to 0
    } cases[] = {
        {2 * T, 0, -7.5f},
        {0, 2 * T, -7.5f},
        {T, 0, -15},                   // exactly on the threshold at a
        {0, T, 0},                     // at b
        {4 * T, 0, -3.75f},
        {0, 4 * T, -11.25f},
        {INFINITY, T / 2, 0},          // a on a ball's centre: the crossing tends to b
        {T / 2, INFINITY, -15},        // b on a ball's centre: it tends to a
    };
    for (const Case& c : cases) EXPECT_NEAR(surfaceCrossing(0, c.fa, c.fb), c.at, 1e-5) << c.fa << " " << c.fb;
    EXPECT_EQ(surfaceCrossing(30, 2 * T, 0), 22.5f);
}

}  // namespace
