// Test-only: every form of operator new and delete replaced for the test program that includes this
// (in one file), over allocateForTest, which that program defines and which is told the caller's
// address too; a null block is bad_alloc for the throwing forms. Blocks come from malloc and go back to
// free.
#pragma once
#include <cstdlib>
#include <new>

void* allocateForTest(std::size_t size, void* caller);

void* operator new(std::size_t size)
{
    if (void* p = allocateForTest(size, __builtin_return_address(0))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    if (void* p = allocateForTest(size, __builtin_return_address(0))) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateForTest(size, __builtin_return_address(0)); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateForTest(size, __builtin_return_address(0)); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
