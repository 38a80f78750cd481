// The 256-case triangle table, filled from 15 base cases by complement and two quarter turns. The
// first filling of a row wins, so ambiguous patterns get whatever triangulation this order produces.
#include "shell/shell.h"
#include "effect/polygoniser_local.h"

namespace zelk {

CaseEntry caseTable[kCaseCount];

// Corners c0..c7 of the cube at interior sample (i, j, k): c0 (i−1, j, k), c1 (i−1, j−1, k),
// c2 (i, j−1, k), c3 (i, j, k), and c4..c7 the same in plane k − 1. Edges: 0 c0–c3, 1 c1–c0, 2 c1–c2,
// 3 c2–c3, 4 c5–c4, 5 c5–c6, 6 c6–c7, 7 c4–c7, 8 c4–c0, 9 c5–c1, 10 c6–c2, 11 c7–c3.
const BaseCase kBaseCases[kBaseCaseCount] = {
    {0, {0, {}}},
    {1, {1, {{0, 1, 8}}}},
    {5, {2, {{0, 1, 8}, {10, 2, 3}}}},
    {9, {2, {{3, 1, 11}, {1, 8, 11}}}},
    {65, {2, {{0, 1, 8}, {5, 10, 6}}}},
    {73, {3, {{1, 11, 3}, {1, 8, 11}, {5, 10, 6}}}},
    {74, {3, {{5, 10, 6}, {3, 0, 11}, {9, 1, 2}}}},
    {152, {3, {{4, 0, 8}, {4, 3, 0}, {4, 6, 3}}}},
    {153, {2, {{4, 3, 1}, {4, 6, 3}}}},
    {154, {4, {{9, 1, 2}, {4, 0, 8}, {4, 3, 0}, {4, 6, 3}}}},
    // The triangle round c5 takes that corner's three edges 9, 5 and 4. Edge 2 in its place would
    // leave edge 4 without a vertex and open a hole in every checkerboard cube (cases 165 and 90).
    {165, {4, {{0, 1, 8}, {10, 2, 3}, {6, 11, 7}, {9, 5, 4}}}},
    {177, {4, {{9, 5, 1}, {5, 0, 1}, {5, 6, 0}, {6, 11, 0}}}},
    {184, {4, {{9, 0, 8}, {9, 6, 0}, {9, 5, 6}, {6, 3, 0}}}},
    {195, {4, {{9, 8, 0}, {9, 0, 2}, {5, 10, 7}, {10, 11, 7}}}},
    {209, {4, {{4, 0, 1}, {5, 10, 4}, {4, 10, 0}, {10, 11, 0}}}},
};

namespace {

constexpr int kEdgeCount = 12;

// A quarter turn of the cube: for each new corner bit, the old bit it comes from, and for each old
// edge, the edge it lands on.
struct Turn {
    int newBitFrom[8];
    int edgeTo[kEdgeCount];
};

// About the x axis: c0→c4, c1→c0, c2→c3, c3→c7, c4→c5, c5→c1, c6→c2, c7→c6.
constexpr Turn kTurnA = {{1, 5, 6, 2, 0, 4, 7, 3}, {7, 8, 0, 11, 9, 2, 10, 5, 4, 1, 3, 6}};
// About the y axis: c0→c4, c1→c5, c2→c1, c3→c0, c4→c7, c5→c6, c6→c2, c7→c3.
constexpr Turn kTurnB = {{3, 2, 6, 7, 0, 1, 5, 4}, {8, 4, 9, 1, 6, 10, 3, 11, 7, 5, 2, 0}};
constexpr const Turn* kTurns[] = {&kTurnA, &kTurnB};

int turnedCase(const Turn& turn, int index)
{
    int turned = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (index & (1 << turn.newBitFrom[bit])) turned |= 1 << bit;
    return turned;
}

// Inside and outside exchanged: the same triangles facing the other way.
CaseEntry complemented(const CaseEntry& row)
{
    CaseEntry out = row;
    for (int t = 0; t < row.triangleCount; ++t) {
        out.edges[t][1] = row.edges[t][2];
        out.edges[t][2] = row.edges[t][1];
    }
    return out;
}

bool turned(const Turn& turn, const CaseEntry& row, CaseEntry* out)
{
    *out = row;
    for (int t = 0; t < row.triangleCount; ++t) {
        for (int c = 0; c < 3; ++c) {
            int e = row.edges[t][c];
            if (e < 0 || e >= kEdgeCount) return false;
            out->edges[t][c] = turn.edgeTo[e];
        }
    }
    return true;
}

}  // namespace

CaseFill fillCaseTable(const BaseCase* bases, int baseCount, CaseEntry* table)
{
    CaseFill result;
    bool filled[kCaseCount] = {};
    for (int i = 0; i < kCaseCount; ++i) table[i] = CaseEntry{};
    int count = 0;
    for (int b = 0; b < baseCount; ++b) {
        table[bases[b].index] = bases[b].entry;
        if (!filled[bases[b].index]) ++count;
        filled[bases[b].index] = true;
    }
    while (count < kCaseCount) {
        const int before = count;
        // The flags are live: a row filled earlier in this pass is used when its index comes up.
        for (int i = 0; i < kCaseCount; ++i) {
            if (!filled[i]) continue;
            const int complement = kCaseCount - 1 - i;
            if (!filled[complement]) {
                table[complement] = complemented(table[i]);
                filled[complement] = true;
                ++count;
            }
            for (const Turn* turn : kTurns) {
                const int target = turnedCase(*turn, i);
                if (filled[target]) continue;
                if (!turned(*turn, table[i], &table[target])) {
                    result.failure = "!!";
                    return result;
                }
                filled[target] = true;
                ++count;
            }
        }
        result.filledAfterPass[result.passes++] = count;
        if (count == before) {
            result.failure = "Unable to fill cases lookup";
            return result;
        }
    }
    return result;
}

void buildCaseTable()
{
    CaseFill fill = fillCaseTable(kBaseCases, kBaseCaseCount, caseTable);
    if (fill.failure) errorExit(fill.failure);
}

}  // namespace zelk
