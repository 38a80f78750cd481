// jpeg-decode's operator new (also linked into bench/jpeg_bench): malloc, as the library's own, and for
// a large block (the decoded picture, the input file) its pages mapped in one call instead of one page
// fault at a time as the decoder first writes them, which cost a fifth of the whole run at 8000x6000.
// From 2 MiB up the block is aligned to and asks for transparent huge pages, which this machine gives
// only on request ("madvise" mode): a huge page costs the kernel one fault for 512 small ones, and
// mapping a 144 MB picture took about 56 ms in small pages and about 25 ms in huge ones, most of that
// the kernel clearing them (measured on this machine). Where the kernel does not know a request, the
// pages come as they would have.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr size_t kPopulateFrom = size_t{1} << 20;
constexpr size_t kHugePage = size_t{2} << 20;

void* allocate(size_t size) noexcept
{
    if (size >= kHugePage && size <= SIZE_MAX - kHugePage) {
        // The block takes whole huge pages, so that its last one is not shared with other data.
        const size_t rounded = (size + kHugePage - 1) & ~(kHugePage - 1);
        void* block = std::aligned_alloc(kHugePage, rounded);
        if (!block) return nullptr;
        madvise(block, rounded, MADV_HUGEPAGE);
        madvise(block, rounded, MADV_POPULATE_WRITE);
        return block;
    }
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
