/*
 * Checks meshes from creation to copying: default elements, failed allocations, count limits, the
 * child list, triangle corners, scaling, normals and the copy factories. Some objects are made
 * through a Z3DInstance and deleted through it, others are built on the stack and release their
 * arrays when the test ends. flatSquare supplies the mesh for the normal tests, with room for
 * spare elements that those tests fill in themselves. The scaling tests apply their steps to one
 * object in sequence, so each expected value depends on the steps before it.
 */
#include "z3d/instance.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace {

using namespace zelk;

// Compares to within a few units in the last place, so results of division and square roots need
// not match bit for bit. A failure is reported at these lines, not at the caller's.
void expectVector(Vector3 v, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

bool sameColour(Colour a, Colour b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

TEST(Object, IsCreatedWithDefaultElementsAllDisabled)
{
    Z3DInstance instance;
    // The order is children, lights, triangles, vertices, so this is a mesh of two triangles and
    // four vertices without lists of children or lights.
    Z3DObject* o = instance.createObject(0, 0, 2, 4);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->getChildCapacity(), 0);
    EXPECT_EQ(o->getLightCapacity(), 0);
    EXPECT_EQ(o->getTriangleCapacity(), 2);
    EXPECT_EQ(o->getVertexCapacity(), 4);
    EXPECT_EQ(o->children, nullptr);
    EXPECT_EQ(o->lights, nullptr);
    EXPECT_EQ(o->usedTriangles, 2);
    EXPECT_EQ(o->usedVertices, 4);
    EXPECT_EQ(o->childrenAdded, 0);
    EXPECT_EQ(o->isEnabled(), 0);
    expectVector(o->scale, 1, 1, 1);
    expectVector(o->getDirection(), 0, 0, -1);
    for (int i = 0; i < 4; ++i) {
        Z3DVertex* v = o->getVertex(i);
        EXPECT_EQ(v->isEnabled(), 0);
        expectVector(v->getPosition(), 0, 0, 0);
        expectVector(v->getNormal(), 0, 0, 0);
    }
    for (int i = 0; i < 2; ++i) {
        Z3DTriangle* t = o->getTriangle(i);
        EXPECT_EQ(t->isEnabled(), 0);
        // The or of the three flags is 0 only if none of them is set.
        EXPECT_EQ(t->hasMaterial | t->hasColours | t->hasTexture, 0);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(t->getVertex(c), nullptr);
            EXPECT_TRUE(sameColour(t->getColour(c), Colour{0, 0, 0, 0}));
            EXPECT_EQ(t->getTexCoord(c).u, 0);
        }
    }
    Z3DObject* lit = instance.createObject(2, 3, 0, 0);
    // Index 2 is the last of three lights, so the defaults are seen to reach the end of the array.
    EXPECT_EQ(lit->getLight(2)->type, Point);
    EXPECT_EQ(lit->getLight(2)->isEnabled(), 0);
    EXPECT_EQ(lit->getChild(0), nullptr);
    EXPECT_EQ(lit->getChild(1), nullptr);
    instance.deleteObject(lit);
    instance.deleteObject(o);
}

TEST(Object, ArraysThatCannotBeMadeGetCapacityZeroAndTheObjectExistsAnyway)
{
    Z3DInstance instance;
    // Far more vertices, triangles or lights than any memory holds, and negative capacities.
    Z3DObject* o = instance.createObject(3, INT_MAX, INT_MAX, INT_MAX);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->getVertexCapacity(), 0);
    EXPECT_EQ(o->getTriangleCapacity(), 0);
    EXPECT_EQ(o->getLightCapacity(), 0);
    // The child list is allocated after the three arrays that fail, so its capacity of 3 shows
    // that a failure does not stop the later allocations.
    EXPECT_EQ(o->getChildCapacity(), 3);
    EXPECT_EQ(o->usedVertices, 0);
    EXPECT_EQ(o->usedChildren, 3);
    instance.deleteObject(o);
    o = instance.createObject(-1, -2, -3, -4);
    ASSERT_NE(o, nullptr);
    // One comparison covers all four: a negative capacity stored as given would leave bits set in
    // the result.
    EXPECT_EQ(o->getVertexCapacity() | o->getTriangleCapacity() | o->getLightCapacity() | o->getChildCapacity(), 0);
    instance.deleteObject(o);
}

TEST(Object, CountSettersStandInTheCapacityForCountsOutOfRange)
{
    Z3DObject o(6, 6, 6, 6);
    using Setter = int32_t (Z3DObject::*)(int32_t);
    // Pairs each setter with the field it writes, so a setter that stored into a neighbour's count
    // would be noticed.
    struct Field {
        Setter set;
        int32_t Z3DObject::*used;
    } fields[] = {
        {&Z3DObject::setVertexCount, &Z3DObject::usedVertices},
        {&Z3DObject::setTriangleCount, &Z3DObject::usedTriangles},
        {&Z3DObject::setLightCount, &Z3DObject::usedLights},
        {&Z3DObject::setChildCount, &Z3DObject::usedChildren},
    };
    struct Case {
        // 6 + 5 is 11, beyond the capacity. Zero counts as a valid request for nothing and must
        // not be replaced by 6.
        int32_t in, stored;
    } cases[] = {{-1, 6}, {6 + 5, 6}, {0, 0}, {3, 3}, {6, 6}, {INT_MIN, 6}, {INT_MAX, 6}};
    for (const Field& f : fields) {
        for (const Case& c : cases) {
            EXPECT_EQ((o.*f.set)(c.in), c.stored) << c.in;
            EXPECT_EQ(o.*f.used, c.stored) << c.in;
        }
    }
}

TEST(Object, AddChildStopsAtTheCapacityAndRemoveChildLeavesHoles)
{
    Z3DObject parent(2, 0, 0, 0), a(0, 0, 0, 0), b(0, 0, 0, 0);
    parent.addChild(&a);
    // Adding the same child again takes a second entry; duplicates are not looked for.
    parent.addChild(&a);
    parent.addChild(&b);  // no room left
    EXPECT_EQ(parent.childrenAdded, 2);
    EXPECT_EQ(parent.getChild(0), &a);
    EXPECT_EQ(parent.getChild(1), &a);
    parent.removeChild(&a);
    EXPECT_EQ(parent.getChild(0), nullptr);
    EXPECT_EQ(parent.getChild(1), nullptr);
    // The count stays at 2, equal to the capacity, which is why the next addChild finds no room
    // although both entries are null.
    EXPECT_EQ(parent.childrenAdded, 2);
    parent.addChild(&b);  // holes are not reused
    EXPECT_EQ(parent.getChild(0), nullptr);

    Z3DObject none(0, 0, 0, 0);
    none.addChild(&a);  // no list at all
    EXPECT_EQ(none.childrenAdded, 0);
}

TEST(Triangle, IndexedOperationsTakeOnlyCornersZeroToTwo)
{
    Z3DVertex v;
    const Colour red{255, 0, 0, 255};
    struct Case {
        int index;
        bool corner;
    } cases[] = {{0, true}, {1, true}, {2, true}, {3, false}, {-1, false}, {INT_MAX, false}};
    for (const Case& c : cases) {
        // A new triangle for each case, since hasColours would otherwise stay 1 from an earlier
        // valid index.
        Z3DTriangle t;
        t.setVertex(c.index, &v);
        t.setColour(c.index, red);
        t.setTexCoord(c.index, Z3DTexCoord{7, 9});
        EXPECT_EQ(t.hasColours, c.corner ? 1 : 0) << c.index;
        EXPECT_EQ(t.getVertex(c.index), c.corner ? &v : nullptr) << c.index;
        EXPECT_TRUE(sameColour(t.getColour(c.index), c.corner ? red : Colour{})) << c.index;
        EXPECT_EQ(t.getTexCoord(c.index).u, c.corner ? 7 : 0) << c.index;
        EXPECT_EQ(t.getTexCoord(c.index).v, c.corner ? 9 : 0) << c.index;
        int set = 0;
        // Counts the filled corners directly, so a bad index that was wrapped or clamped onto a
        // real corner would show up as 1.
        for (int i = 0; i < 3; ++i) set += t.corners[i] != nullptr;
        EXPECT_EQ(set, c.corner ? 1 : 0) << c.index;
    }
}

TEST(Triangle, MaterialAndTextureSetTheirFlagsForGood)
{
    Z3DMaterial m;
    Z3DTexture tex;
    Z3DTriangle t;
    t.setMaterial(&m);
    t.setTexture(&tex);
    EXPECT_EQ(t.hasMaterial, 1);
    EXPECT_EQ(t.hasTexture, 1);
    EXPECT_EQ(t.getMaterial(), &m);
    EXPECT_EQ(t.getTexture(), &tex);
    // A null pointer is stored like any other while the flag stays 1, so the flag alone does not
    // promise that there is a material or texture.
    t.setMaterial(nullptr);
    t.setTexture(nullptr);
    EXPECT_EQ(t.hasMaterial, 1);
    EXPECT_EQ(t.hasTexture, 1);
    EXPECT_EQ(t.getMaterial(), nullptr);
}

TEST(Object, SetScaleRescalesPositionsByTheChangeOfScale)
{
    struct Step {
        float value;
        int x, y, z;
        Vector3 position;  // vertex starting at 1, 1, 1
        Vector3 scale;
    } steps[] = {
        {2, 1, 0, 0, {2, 1, 1}, {2, 1, 1}},
        {2, 1, 0, 0, {2, 1, 1}, {2, 1, 1}},  // same value again: factor 2 / 2
        {4, 1, 1, 1, {4, 4, 4}, {4, 4, 4}},  // x by 2, y and z by 4
        {1, 0, 1, 0, {4, 1, 4}, {4, 1, 4}},
        {3, 0, 0, 0, {4, 1, 4}, {4, 1, 4}},  // no axis flagged: nothing
    };
    Z3DObject o(0, 0, 0, 2);
    for (int i = 0; i < 2; ++i) o.getVertex(i)->setPosition(Vector3{1, 1, 1});
    o.getVertex(1)->enable();  // enabled or not, every vertex is scaled
    // The steps build on each other. After the second one the scale is (2, 1, 1), so 4 on all axes
    // multiplies x by 4 / 2 and y and z by 4 / 1; the fourth step then brings y from 4 back to 1
    // with the factor 1 / 4.
    for (const Step& s : steps) {
        o.setScale(s.value, s.x, s.y, s.z);
        for (int i = 0; i < 2; ++i) expectVector(o.getVertex(i)->getPosition(), s.position.x, s.position.y, s.position.z);
        expectVector(o.scale, s.scale.x, s.scale.y, s.scale.z);
    }
    o.resetScale();
    expectVector(o.scale, 1, 1, 1);
    expectVector(o.getVertex(0)->getPosition(), 4, 1, 4);  // reset leaves the vertices
}

TEST(Object, SetScaleRenormalisesNormalsAndLeavesZeroNormalsAndFlattenedAxesFinite)
{
    Z3DObject o(0, 0, 0, 3);
    o.getVertex(0)->setNormal(Vector3{1, 1, 0});
    o.getVertex(1)->setNormal(Vector3{0, 0, 0});
    o.getVertex(2)->setPosition(Vector3{5, 6, 7});
    // With only x flagged, the normal (1, 1, 0) becomes (2, 1, 0), whose length is the square root
    // of 5, and vertex 2 moves from x = 5 to x = 10.
    o.setScale(2, 1, 0, 0);
    // The normal's components are multiplied by the axis factors too, then normalised.
    expectVector(o.getVertex(0)->getNormal(), 2 / std::sqrt(5.0f), 1 / std::sqrt(5.0f), 0);
    expectVector(o.getVertex(1)->getNormal(), 0, 0, 0);

    // The factor 0 / 1 turns y = 6 into 0 and leaves a stored scale of 0, which the next call has
    // to divide by.
    o.setScale(0, 0, 1, 0);  // flattens y
    expectVector(o.getVertex(2)->getPosition(), 10, 0, 7);
    // 3 / 0 is infinite, and infinity times the flattened 0 would not be a number. The factor 1 is
    // used instead, so y stays 0 while the stored scale still becomes 3.
    o.setScale(3, 0, 1, 0);  // no finite factor brings y back
    expectVector(o.getVertex(2)->getPosition(), 10, 0, 7);
    EXPECT_EQ(o.scale.y, 3.0f);
    // Vertex 0 lost the y part of its normal when y was flattened and vertex 1 never had a normal,
    // so both the shortened and the zero case pass through normalisation here.
    for (int i = 0; i < 3; ++i) {
        Vector3 n = o.getVertex(i)->getNormal();
        EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z)) << i;
    }
}

// A unit square in z = 0 with the corners 0 (0,0), 1 (1,0), 2 (1,1), 3 (0,1), split into two triangles
// counter-clockwise seen from +z; `extra` more vertices follow.
Z3DObject* flatSquare(Z3DInstance& instance, int extraTriangles, int extraVertices)
{
    // Extra triangles and vertices keep their defaults, disabled and zero, until a test sets them
    // up.
    Z3DObject* o = instance.createObject(0, 0, 2 + extraTriangles, 4 + extraVertices);
    const Vector3 p[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (int i = 0; i < 4; ++i) {
        o->getVertex(i)->setPosition(p[i]);
        o->getVertex(i)->enable();
    }
    // Both triangles run along the diagonal from 0 to 2, so these two vertices collect two normals
    // each and the other two only one.
    const int corners[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int t = 0; t < 2; ++t) {
        for (int c = 0; c < 3; ++c) o->getTriangle(t)->setVertex(c, o->getVertex(corners[t][c]));
        o->getTriangle(t)->enable();
    }
    return o;
}

TEST(Object, ComputeNormalsGivesAFlatCounterClockwiseSquareTheNormalPlusZ)
{
    Z3DInstance instance;
    Z3DObject* o = flatSquare(instance, 0, 0);
    o->computeNormals();
    // Vertices 0 and 2 add up to (0, 0, 2) before the last pass brings them back to length 1;
    // vertices 1 and 3 receive a single (0, 0, 1).
    for (int i = 0; i < 4; ++i) expectVector(o->getVertex(i)->getNormal(), 0, 0, 1);
    instance.deleteObject(o);
}

TEST(Object, ComputeNormalsSkipsDisabledUnusedAndDegenerateTriangles)
{
    Z3DInstance instance;
    // Triangle 2 is degenerate (all corners on one line), triangle 3 is disabled and tilted, vertex 4
    // is enabled but touched by no triangle, vertex 5 is disabled and keeps its normal.
    Z3DObject* o = flatSquare(instance, 2, 2);
    Z3DTriangle* line = o->getTriangle(2);
    line->setVertex(0, o->getVertex(0));
    line->setVertex(1, o->getVertex(1));
    // Corners 1 and 2 are the same vertex, so one edge is zero, the cross product is zero and
    // there is no direction to add.
    line->setVertex(2, o->getVertex(1));
    line->enable();
    // Never enabled. If it were counted, its corner at z = 3 would tilt the normals of vertices 0
    // and 2 away from +z.
    Z3DTriangle* off = o->getTriangle(3);
    off->setVertex(0, o->getVertex(0));
    off->setVertex(1, o->getVertex(2));
    off->setVertex(2, o->getVertex(5));
    o->getVertex(5)->setPosition(Vector3{0, 0, 3});
    // Deliberately not of unit length, so both clearing and normalising this disabled vertex would
    // be visible.
    o->getVertex(5)->setNormal(Vector3{7, 7, 7});
    o->getVertex(4)->enable();
    // An old normal that has to be wiped: the vertex is enabled, and nothing adds to it
    // afterwards.
    o->getVertex(4)->setNormal(Vector3{1, 2, 3});
    o->computeNormals();
    for (int i = 0; i < 4; ++i) expectVector(o->getVertex(i)->getNormal(), 0, 0, 1);
    expectVector(o->getVertex(4)->getNormal(), 0, 0, 0);
    expectVector(o->getVertex(5)->getNormal(), 7, 7, 7);

    // Only the used range counts: with one used triangle, vertex 3 is left at zero.
    o->setTriangleCount(1);
    // Triangle 0 uses vertices 0, 1 and 2 only. Vertex 3 still held (0, 0, 1) from the first call,
    // so finding zero shows that each call starts from cleared normals.
    o->computeNormals();
    expectVector(o->getVertex(3)->getNormal(), 0, 0, 0);
    expectVector(o->getVertex(1)->getNormal(), 0, 0, 1);
    instance.deleteObject(o);
}

TEST(Factories, CopiesCarryEveryFieldAndObjectCopiesShareTheArrays)
{
    Z3DInstance instance;
    Z3DVertex* v = instance.createVertex();
    v->setPosition(Vector3{1, 2, 3});
    v->enable();
    Z3DVertex* vc = instance.copyVertex(v);
    expectVector(vc->getPosition(), 1, 2, 3);
    EXPECT_EQ(vc->isEnabled(), 1);

    Z3DMaterial* m = instance.createMaterial();
    Z3DTriangle* t = instance.createTriangle();
    t->setVertex(1, v);
    t->setMaterial(m);
    Z3DTriangle* tc = instance.copyTriangle(t);
    // The copied triangle points at the original vertex, not at vc: copying a triangle does not
    // copy what it refers to.
    EXPECT_EQ(tc->getVertex(1), v);
    EXPECT_EQ(tc->getMaterial(), m);
    EXPECT_EQ(tc->hasMaterial, 1);

    Z3DObject* o = instance.createObject(1, 1, 1, 1);
    o->setPosition(Vector3{4, 5, 6});
    Z3DObject* oc = instance.copyObject(o);
    EXPECT_EQ(oc->vertices, o->vertices);
    EXPECT_EQ(oc->triangles, o->triangles);
    EXPECT_EQ(oc->lights, o->lights);
    EXPECT_EQ(oc->children, o->children);
    expectVector(oc->getPosition(), 4, 5, 6);
    // The copy only refers to the arrays: deleting it first leaves the source intact (and the sanitizer
    // build would report a double release otherwise).
    instance.deleteObject(oc);
    // Writes into the shared vertex array after the copy is gone, which would touch freed memory
    // if the copy had released it.
    o->getVertex(0)->enable();
    instance.deleteObject(o);

    Z3DScene* s = instance.createScene(1, 1);
    Z3DScene* sc = instance.copyScene(s);
    EXPECT_EQ(sc->cameras, s->cameras);
    EXPECT_EQ(sc->objects, s->objects);
    // As with the object, the copy goes first and the source last, because both refer to the same
    // lists.
    instance.deleteScene(sc);
    instance.deleteScene(s);

    Z3DLight* l = instance.createLight();
    l->setSpotCutoff(20);
    Z3DLight* lc = instance.copyLight(l);
    EXPECT_EQ(lc->spotCutoff, 20.0f);
    Z3DCamera* c = instance.createCamera();
    c->setFieldOfView(30, 20);
    Z3DCamera* cc = instance.copyCamera(c);
    EXPECT_EQ(cc->getVerticalFov(), 20.0f);

    // Null in gives null out, and the delete calls accept null as well.
    EXPECT_EQ(instance.copyObject(nullptr), nullptr);
    EXPECT_EQ(instance.copyTexture(nullptr), nullptr);
    instance.deleteObject(nullptr);
    instance.deleteScene(nullptr);
    for (Z3DCamera* x : {c, cc}) instance.deleteCamera(x);
    for (Z3DLight* x : {l, lc}) instance.deleteLight(x);
    // Triangles own neither vertices nor material, so v, vc and m still have to be deleted
    // separately.
    for (Z3DTriangle* x : {t, tc}) instance.deleteTriangle(x);
    for (Z3DVertex* x : {v, vc}) instance.deleteVertex(x);
    instance.deleteMaterial(m);
    EXPECT_STREQ(instance.getLastError(), "No Error");  // factories never touch lastError
}

}  // namespace
