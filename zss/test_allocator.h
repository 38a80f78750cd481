// For tests: the program's operator new and delete replaced by counting ones, which can also be told to
// fail the n-th nothrow allocation from now, so that every failure path can be reached.
#pragma once
#include <cstdint>

namespace zelk::test {

// Blocks allocated and not yet freed, and allocations made, since the program started.
int64_t liveAllocations();
int64_t allocationsMade();
// Allocations made by the calling thread since it started.
int64_t allocationsOnThisThread();

// The n-th nothrow allocation from now (1 = the next) returns null; 0 disarms.
void failNothrowAllocation(int n);

}  // namespace zelk::test
