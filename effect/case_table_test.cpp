/*
 * Checks the table that turns a cube's eight corner bits into surface triangles. Two tests run
 * fillCaseTable on a table of their own, to see its pass counts and its failure strings. The
 * others call buildCaseTable first and read the shared caseTable, so none depends on another
 * having run. They check how many rows have each triangle count, a few exact rows, and that the
 * triangles use just the edges the surface crosses.
 */
#include "effect/polygoniser.h"
#include "effect/polygoniser_local.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace zelk;

// The corners at either end of each cube edge.
const int kEdgeCorners[12][2] = {{0, 3}, {1, 0}, {1, 2}, {2, 3}, {5, 4}, {5, 6},
                                 {6, 7}, {4, 7}, {4, 0}, {5, 1}, {6, 2}, {7, 3}};

// Copies only the first triangleCount triples, so unused slots never enter a comparison and a row
// without triangles gives an empty list.
std::vector<std::vector<int>> trianglesOf(const CaseEntry& row)
{
    std::vector<std::vector<int>> out;
    for (int t = 0; t < row.triangleCount; ++t) out.push_back({row.edges[t][0], row.edges[t][1], row.edges[t][2]});
    return out;
}

TEST(CaseTable, FillsInThreePassesFromTheBaseCases)
{
    CaseEntry table[kCaseCount];
    CaseFill fill = fillCaseTable(kBaseCases, kBaseCaseCount, table);
    EXPECT_EQ(fill.failure, nullptr);
    // Stops here on a different pass count, since the entries below are written one per pass. They
    // are running totals: 137, then 99 more, then the last 20.
    ASSERT_EQ(fill.passes, 3);
    EXPECT_EQ(fill.filledAfterPass[0], 137);
    EXPECT_EQ(fill.filledAfterPass[1], 236);
    EXPECT_EQ(fill.filledAfterPass[2], 256);
}

TEST(CaseTable, HasTheExpectedNumbersOfCasesPerTriangleCount)
{
    buildCaseTable();
    int cases[5] = {};
    for (const CaseEntry& row : caseTable) {
        ASSERT_GE(row.triangleCount, 0);
        // Keeps the index below within the five counters.
        ASSERT_LE(row.triangleCount, 4);
        ++cases[row.triangleCount];
    }
    EXPECT_EQ(cases[0], 2);
    EXPECT_EQ(cases[1], 16);
    EXPECT_EQ(cases[2], 62);
    EXPECT_EQ(cases[3], 112);
    EXPECT_EQ(cases[4], 64);
}

TEST(CaseTable, AmbiguousAndFinalCasesGetTheTriangulationOfTheFillingOrder)
{
    buildCaseTable();
    struct Case {
        int index;
        std::vector<std::vector<int>> triangles;
    } cases[] = {
        {60, {{9, 0, 8}, {9, 2, 0}, {5, 7, 10}, {10, 7, 11}}},
        {90, {{0, 8, 1}, {10, 3, 2}, {6, 7, 11}, {9, 4, 5}}},
        {165, {{0, 1, 8}, {10, 2, 3}, {6, 11, 7}, {9, 5, 4}}},
        {254, {{0, 8, 1}}},
        {255, {}},
        {0, {}},
        {1, {{0, 1, 8}}},
    };
    for (const Case& c : cases) EXPECT_EQ(trianglesOf(caseTable[c.index]), c.triangles) << "case " << c.index;
}

TEST(CaseTable, EveryTriangleCornerLiesOnAnEdgeThatCrossesTheSurface)
{
    buildCaseTable();
    for (int index = 0; index < kCaseCount; ++index) {
        bool crossing[12];
        for (int e = 0; e < 12; ++e) {
            // For index 1 only corner 0 is set, so edges 0, 1 and 8 cross, the three of its one
            // triangle.
            bool a = index >> kEdgeCorners[e][0] & 1, b = index >> kEdgeCorners[e][1] & 1;
            crossing[e] = a != b;
        }
        bool used[12] = {};
        for (const std::vector<int>& t : trianglesOf(caseTable[index])) {
            for (int e : t) {
                ASSERT_GE(e, 0);
                ASSERT_LT(e, 12);
                EXPECT_TRUE(crossing[e]) << "case " << index << " edge " << e;
                used[e] = true;
            }
        }
        // And every crossing edge gets a vertex of some triangle.
        for (int e = 0; e < 12; ++e) {
            if (crossing[e]) {
                EXPECT_TRUE(used[e]) << "case " << index << " edge " << e;
            }
        }
    }
}

TEST(CaseTable, FailsWhenAPassAddsNothingOrAnEdgeIsOutOfRange)
{
    CaseEntry table[kCaseCount];
    // Nothing but the empty cube reaches only itself and the full cube.
    const BaseCase emptyOnly[] = {{0, {0, {}}}};
    // The first pass adds row 255 as the complement of 0; turning either gives itself, so the
    // second pass adds nothing.
    CaseFill fill = fillCaseTable(emptyOnly, 1, table);
    EXPECT_STREQ(fill.failure, "Unable to fill cases lookup");
    EXPECT_EQ(fill.passes, 2);
    EXPECT_EQ(fill.filledAfterPass[0], 2);
    EXPECT_EQ(fill.filledAfterPass[1], 2);

    // Edge 12 is one past the last. Complementing row 1 copies it unchecked; the first quarter
    // turn then refuses it.
    const BaseCase badEdge[] = {{0, {0, {}}}, {1, {1, {{0, 12, 8}}}}};
    EXPECT_STREQ(fillCaseTable(badEdge, 2, table).failure, "!!");
    const BaseCase negativeEdge[] = {{0, {0, {}}}, {1, {1, {{0, 1, -1}}}}};
    EXPECT_STREQ(fillCaseTable(negativeEdge, 2, table).failure, "!!");
}

}  // namespace
