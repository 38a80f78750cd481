// The nearest-sample mixer's render kernels (mixer_kernels.cpp) and what the voice routing
// (mixer.cpp) shares with them: 32.32 positions and the vector types.
#pragma once

#include <cstdint>

#include "zss/zss_records.h"

namespace zelk {

inline constexpr uint32_t kFractionMax = 0xFFFFFFFFu;  // F, the largest fraction

inline int64_t fixedOf(ZSSPosition p)
{
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(p.index)) << 32) | p.frac);
}
inline ZSSPosition positionOf(int64_t x)
{
    return {static_cast<uint32_t>(x), static_cast<int32_t>(static_cast<uint64_t>(x) >> 32)};
}
inline uint64_t fixedOf(ZSSStep s) { return (static_cast<uint64_t>(s.whole) << 32) | s.frac; }
inline int64_t sampleStart(int32_t index) { return fixedOf(ZSSPosition{0, index}); }
// (e - 1).F: the last position of a range that stops before sample e.
inline int64_t rangeEnd(int32_t e) { return fixedOf(ZSSPosition{kFractionMax, e - 1}); }

// Whole steps from `from` that stay at or before `to` (the frames left), counted up to limit: a
// voice needs no more than the frames it has to do, and a distance of at least that many steps needs
// no division. Negative when `to` < `from`. Exact, so rounding can never carry a run past its range.
inline int64_t stepsBetween(int64_t from, int64_t to, uint64_t step, int limit)
{
    if (to < from) return -1;
    const uint64_t distance = static_cast<uint64_t>(to) - static_cast<uint64_t>(from);
    uint64_t span;
    if (step == 0 || (!__builtin_mul_overflow(step, static_cast<uint64_t>(limit), &span) && distance >= span))
        return limit;
    return static_cast<int64_t>(distance / step);
}

// Eight 16-bit lanes and four 32-bit ones: one SSE2 register each, plain words where the target has no
// vector unit.
using Lanes16 = int16_t __attribute__((vector_size(16)));
using LanesU16 = uint16_t __attribute__((vector_size(16)));
using Lanes32 = int32_t __attribute__((vector_size(16)));
using LanesU32 = uint32_t __attribute__((vector_size(16)));

// Renders count frames of one voice from position on, adding sample x level to the accumulators
// at out (stereo: levelA to the right one, levelB to the left one), and moves the position on.
using Kernel = void (*)(int32_t*, const void*, int64_t&, uint64_t, int, int32_t, int32_t);
using KernelTable = Kernel[2][2][2];  // [stereo][16-bit][backward]

// The kernels the mixer uses: the AVX2 ones when zssMixer.avx2Kernels is set, else the portable ones.
const KernelTable& nearestKernels();

}  // namespace zelk
