// libFuzzer entry: the decoder on a buffer in memory, its trace silenced. A valid frame of many
// megapixels decodes slowly by design, so frames above kPixelBudget (read from the first SOF0 marker)
// are skipped rather than reported as time-outs. Built by `make fuzz` only.
#include "jpeg/decoder.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr uint64_t kPixelBudget = 1u << 22;

int quiet(const char*) { return 0; }

uint64_t framePixels(const uint8_t* data, size_t size)
{
    for (size_t i = 0; i + 9 <= size; ++i) {
        if (data[i] == 0xFF && data[i + 1] == 0xC0) {
            const uint64_t height = data[i + 5] << 8 | data[i + 6], width = data[i + 7] << 8 | data[i + 8];
            return width * height;
        }
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zelk;
    if (framePixels(data, size) > kPixelBudget) return 0;
    MessageSink sink = {quiet, 0, 0};
    RgbImage* image = nullptr;
    if (decodeJpegImage({data, size}, sink, &image)) delete image;
    return 0;
}
