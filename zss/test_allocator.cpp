/*
 * Replaces the global operator new and delete with versions that count blocks on top of malloc and
 * free, so tests can detect leaks and force failures. Throwing and nothrow requests meet in
 * allocate, which raises the counters; nothrow ones pass the failure countdown first. The deletes
 * end in release, which lowers the live count.
 */
#include "zss/test_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<int64_t> live{0};
std::atomic<int64_t> made{0};
std::atomic<int> failCountdown{0};
thread_local int64_t madeHere = 0;

void* allocate(std::size_t size)
{
    // malloc(0) may return null, which operator new would report as exhausted memory, so an empty
    // request takes one byte.
    void* p = std::malloc(size ? size : 1);
    if (p) {
        ++live;
        ++made;
        ++madeHere;
    }
    return p;
}

void* allocateNothrow(std::size_t size)
{
    // A failed exchange reloads n, so concurrent requests each claim their own count. After
    // failNothrowAllocation(3), two requests claim 3 and 2 and pass; the third claims 1, leaves 0
    // and fails.
    int n = failCountdown.load();
    while (n > 0 && !failCountdown.compare_exchange_weak(n, n - 1)) {
    }
    if (n == 1) return nullptr;
    return allocate(size);
}

void release(void* p)
{
    if (!p) return;
    --live;
    std::free(p);
}

}  // namespace

namespace zelk::test {
int64_t liveAllocations() { return live.load(); }
int64_t allocationsMade() { return made.load(); }
int64_t allocationsOnThisThread() { return madeHere; }
void failNothrowAllocation(int n) { failCountdown = n; }
}  // namespace zelk::test

void* operator new(std::size_t size)
{
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateNothrow(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateNothrow(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
