#include "jpeg/image.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace zelk {
namespace {

// Null for a negative size or one the address space cannot hold; an empty array for 0 bytes.
std::unique_ptr<unsigned char[]> allocateBytes(uint64_t count, bool valid)
{
    if (!valid || count > static_cast<uint64_t>(SIZE_MAX)) return nullptr;
    return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[static_cast<size_t>(count)]);
}

}  // namespace

RgbImage::RgbImage(int width, int height)
    : width_(width),
      height_(height),
      pixels_(allocateBytes(static_cast<uint64_t>(width < 0 ? 0 : width) * static_cast<uint64_t>(height < 0 ? 0 : height) * 3,
                            width >= 0 && height >= 0))
{
}

}  // namespace zelk
