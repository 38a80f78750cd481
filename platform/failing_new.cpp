#include "platform/failing_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<int> failures{0};
std::atomic<int> countdown{0};  // the allocation that fails when this reaches 0 (from 1)
std::atomic<int> made{0};

// True for the allocation that is to fail.
bool failNow()
{
    made.fetch_add(1);
    for (int left = countdown; left > 0;)
        if (countdown.compare_exchange_weak(left, left - 1)) return left == 1;
    return false;
}

void* allocate(std::size_t size) { return std::malloc(size ? size : 1); }
}  // namespace

namespace plat {
void failNothrowNew(int count) { failures = count; }

int failNthNew(int n)
{
    countdown = n;
    return made.exchange(0);
}
}  // namespace plat

// Replaces the standard library's allocating forms; every operator delete frees with free, as the
// library's own does for these.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    for (int left = failures; left > 0;)
        if (failures.compare_exchange_weak(left, left - 1)) return nullptr;
    if (failNow()) return nullptr;
    return allocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    if (failNow()) return nullptr;
    return allocate(size);
}

void* operator new(std::size_t size)
{
    void* p = failNow() ? nullptr : allocate(size);
    if (!p) throw std::bad_alloc();
    return p;
}

void* operator new[](std::size_t size)
{
    void* p = failNow() ? nullptr : allocate(size);
    if (!p) throw std::bad_alloc();
    return p;
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
