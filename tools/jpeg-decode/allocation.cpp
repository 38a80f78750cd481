// jpeg-decode's operator new: malloc, as the library's own, and for a large block (the decoded picture,
// the input file) one more call that maps all of its pages at once. Taking them one page fault at a time
// as the decoder first writes them cost a fifth of the whole run at 8000x6000; one madvise takes about
// two thirds of that time (measured on this machine). Where the kernel does not know the request, the
// pages fault in as they would have.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr size_t kPopulateFrom = size_t{1} << 20;

void* allocate(size_t size) noexcept
{
    void* block = std::malloc(size ? size : 1);
    if (block && size >= kPopulateFrom) {
        // The whole pages inside the block; the partial ones at its ends fault in as usual.
        const uintptr_t page = 4096;
        uintptr_t start = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
        uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(page - 1);
        if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
    }
    return block;
}

void* allocateOrThrow(size_t size)
{
    void* block = allocate(size);
    if (!block) throw std::bad_alloc();
    return block;
}

}  // namespace

void* operator new(size_t size) { return allocateOrThrow(size); }
void* operator new[](size_t size) { return allocateOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
