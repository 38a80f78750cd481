/*
 * Pins the generator to fixed values for two seeds and compares 100,000 draws with a separately
 * written 64-bit recurrence.
 */
#include "runtime/random.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> draw(uint32_t seed, int n)
{
    zelk::randomSeed(seed);
    std::vector<int> v;
    for (int i = 0; i < n; ++i) v.push_back(zelk::randomNext());
    return v;
}

// Reference values computed independently from the recurrence with 64-bit arithmetic.
int reference(uint64_t& s)
{
    // s stays below 2^32, so the product stays below 2^50 and cannot overflow.
    s = (s * 214013 + 2531011) % 4294967296ull;
    return static_cast<int>((s >> 16) & 32767);
}

TEST(Random, FirstValuesForSeedOne)
{
    // From state 1 the first step gives 214013 + 2531011 = 2745024, which shifted right by 16 is
    // 41.
    EXPECT_EQ(draw(1, 8), (std::vector<int>{41, 18467, 6334, 26500, 19169, 15724, 11478, 29358}));
}

TEST(Random, FirstValuesForTheEffectSeed)
{
    EXPECT_EQ(draw(123456, 6), (std::vector<int>{9977, 22818, 10150, 16017, 7706, 20368}));
}

TEST(Random, FollowsTheRecurrenceOverALongRun)
{
    uint64_t s = 0xDEADBEEF;
    zelk::randomSeed(0xDEADBEEF);
    for (int i = 0; i < 100000; ++i) {
        int v = zelk::randomNext();
        ASSERT_EQ(v, reference(s)) << "draw " << i;
        ASSERT_GE(v, 0);
        ASSERT_LE(v, zelk::kRandomMax);
    }
}

}  // namespace
