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

// The decode's messages go to a sink of its own that gathers them; its status reaches the caller's.
int decodeGathered(std::span<const unsigned char> bytes, MessageSink& sink, RgbImage** image)
{
    if (!sink.writeText) return decodeJpegImage(bytes, sink, image);
    gathered.writer = sink.writeText;
    MessageSink gathering = {gather, 0, sink.bgrOrder};
    const int result = decodeJpegImage(bytes, gathering, image);
    passGathered();
    if (gathering.status != 0) setStatus(sink, gathering.status);
    return result;
}

}  // namespace

// The decoder reads the bytes where loadWholeFile put them: a loose file that changes size between
// opening and the size query can never be read beyond its buffer, as the copy is bounded by what was
// actually read.
RgbImage* loadImageFile(const char* shortName, MessageSink& sink)
{
    uint32_t size = 0;
    unsigned char* bytes = loadWholeFile(shortName, &size);
    if (!bytes) return nullptr;
    RgbImage* image = nullptr;
    const int decoded = decodeGathered({bytes, size}, sink, &image);
    std::free(bytes);
    return decoded == 1 ? image : nullptr;
}

}  // namespace zelk
