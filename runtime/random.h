// The process-wide 15-bit pseudo-random generator: a linear congruential generator whose sequence is
// the same on every target (the C library's rand differs between them, so it is never used).
// Not thread-safe: the main thread and the mixer's initialisation draw from it, never at once.
#pragma once
#include <cstdint>

namespace zelk {

// Largest value randomNext returns.
inline constexpr int kRandomMax = 32767;

// Restarts the sequence; before any call the state is 1.
void randomSeed(uint32_t seed);

// state = state * 214013 + 2531011 (mod 2^32); returns (state >> 16) & 32767.
int randomNext();

}  // namespace zelk
