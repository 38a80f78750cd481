#include "files/image_file.h"

#include "files/file_layer.h"
#include "jpeg/decoder.h"

#include <cstdlib>
#include <cstring>

namespace zelk {

// The bytes come through loadWholeFile, whose copy is bounded by what was actually read: a loose
// file that changes size between opening and the size query can never be read beyond its buffer.
RgbImage* loadImageFile(const char* shortName)
{
    uint32_t size = 0;
    unsigned char* bytes = loadWholeFile(shortName, &size);
    if (!bytes) return nullptr;
    // MemoryBuffer counts in int; a file beyond that is no image of ours.
    if (size > 0x7FFFFFFFu) {
        std::free(bytes);
        return nullptr;
    }
    MemoryBuffer buffer(static_cast<int>(size));
    if (buffer.data()) std::memcpy(buffer.data(), bytes, size);
    std::free(bytes);
    if (!buffer.data()) return nullptr;

    RgbImage* image = nullptr;
    if (decodeJpegImage(buffer, &image) != 1) return nullptr;
    return image;
}

}  // namespace zelk
