#include "files/image_file.h"

#include "files/file_layer.h"
#include "jpeg/decoder.h"

#include <cstdlib>
#include <cstring>

namespace zelk {

namespace {

// One decode's trace, gathered and handed to the sink's writer in few pieces: the decoder reports
// in small bits (a dot per row of MCUs), and a writer into a file opens and closes it for each.
struct GatheredTrace {
    WriteTextFunction writer = nullptr;
    size_t used = 0;
    char text[8192];
};
GatheredTrace gathered;

void passGathered()
{
    if (gathered.used == 0) return;
    gathered.text[gathered.used] = '\0';
    gathered.writer(gathered.text);
    gathered.used = 0;
}

int gather(const char* text)
{
    const size_t length = std::strlen(text);
    if (gathered.used + length >= sizeof gathered.text) passGathered();
    if (length >= sizeof gathered.text) return gathered.writer(text);
    std::memcpy(gathered.text + gathered.used, text, length);
    gathered.used += length;
    return 0;
}

int decodeGathered(MemoryBuffer& buffer, RgbImage** image)
{
    gathered.writer = messageSink.writeText;
    if (!gathered.writer) return decodeJpegImage(buffer, image);
    messageSink.writeText = gather;
    const int result = decodeJpegImage(buffer, image);
    messageSink.writeText = gathered.writer;
    passGathered();
    return result;
}

}  // namespace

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
    if (decodeGathered(buffer, &image) != 1) return nullptr;
    return image;
}

}  // namespace zelk
