// Platform contract: a millisecond wall clock that counts from the start of the process. Any thread.
#pragma once
#include <cstdint>

namespace plat {

// Milliseconds since the process started (since this library's static initialisation). It wraps
// modulo 2^32 after about 24.8 days; differences of two readings stay right across the wrap when they
// are taken in 32-bit arithmetic.
int32_t wallClockMilliseconds();

}  // namespace plat
