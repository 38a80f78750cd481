#include "runtime/cpu_features.h"

#include <gtest/gtest.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace zelk {
namespace {

// The answer read from the processor directly, as the instruction set manuals define it: AVX2 in
// leaf 7, and AVX with the system's XSAVE, which must save both the SSE and the AVX state.
bool avx2FromCpuid()
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & 6) != 6) return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return (b & bit_AVX2) != 0;
#else
    return false;
#endif
}

TEST(CpuFeatures, Avx2IsWhatTheProcessorAndTheSystemSay)
{
    EXPECT_EQ(processorHasAvx2(), avx2FromCpuid());
}

}  // namespace
}  // namespace zelk
