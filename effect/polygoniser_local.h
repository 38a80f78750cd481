// Inside the polygoniser: the case-table filling over any set of base cases, so its passes and failures
// can be watched on other sets than the real one.
#pragma once
#include "effect/polygoniser.h"

namespace zelk {

struct BaseCase {
    int32_t index;  // inside pattern, bit n for corner cn
    CaseEntry entry;
};

inline constexpr int kBaseCaseCount = 15;
extern const BaseCase kBaseCases[kBaseCaseCount];

struct CaseFill {
    const char* failure = nullptr;  // null, "Unable to fill cases lookup" or "!!"
    int passes = 0;
    int filledAfterPass[kCaseCount] = {};  // rows filled after pass 1, 2, ...
};

// Clears `table` and fills it from `bases`; on failure the table is left as far as it got.
CaseFill fillCaseTable(const BaseCase* bases, int baseCount, CaseEntry* table);

// Where the surface crosses the edge from sample a (coordinate q − 15, value fa) to sample b (coordinate
// q, value fb) on the edge's axis.
float surfaceCrossing(float q, float fa, float fb);

// The texel a vertex normal picks on the 256 × 256 surface texture.
Z3DTexCoord reflectionTexel(Vector3 normal);

}  // namespace zelk
