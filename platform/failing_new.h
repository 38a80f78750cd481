// For tests: the test program's nothrow operator new, which answers null on request, so that a test
// reaches what code allocating with new (std::nothrow) does when memory runs out.
#pragma once

namespace plat {

// The next `count` single-object nothrow allocations of any thread answer null.
void failNothrowNew(int count);

}  // namespace plat
