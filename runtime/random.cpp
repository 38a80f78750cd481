#include "runtime/random.h"

namespace zelk {
namespace {
uint32_t state = 1;
}

void randomSeed(uint32_t seed) { state = seed; }

int randomNext()
{
    // Unsigned arithmetic wraps modulo 2^32 by definition.
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 32767u);
}

}  // namespace zelk
