// The fixed-point arithmetic the mixer, its tables and the voice update share.
#pragma once
#include <cstdint>
#include <numbers>

namespace zelk {

inline constexpr double kTwoPi = 2 * std::numbers::pi;

// Products and sums wrap at 32 bits (and shifts of them are arithmetic), as the fixed-point filters
// and the voice update define them.
inline int32_t wrapMul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
inline int32_t wrapAdd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }

}  // namespace zelk
