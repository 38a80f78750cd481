// For tests: the test program's operator new, which fails on request, so that a test reaches what
// code allocating with new does when memory runs out.
#pragma once

namespace plat {

// The next `count` single-object nothrow allocations of any thread answer null.
void failNothrowNew(int count);

// The n-th allocation of any kind from now (1 for the next) fails: nothrow forms answer null, the
// others throw std::bad_alloc. Allocations go on working after it; 0 fails none. Answers how many
// allocations were made since the last call.
int failNthNew(int n);

}  // namespace plat
