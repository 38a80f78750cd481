#include "platform/failing_new.h"

#include <atomic>
#include <new>

namespace {
std::atomic<int> failures{0};
}

namespace plat {
void failNothrowNew(int count) { failures = count; }
}  // namespace plat

// Replaces the standard library's; the others (and every operator delete) stay its own.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    for (int left = failures; left > 0;)
        if (failures.compare_exchange_weak(left, left - 1)) return nullptr;
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
