// libFuzzer entry: an IT file through the loader and, when it loads, play through the mixer at 44100 Hz
// 16-bit stereo, the show's format: up to 30 s in the show's profile, 5 s in the full one (its voice
// table is eight times larger); play stops early once the song has restarted, as everything after that
// is a repeat of what was played. The first byte picks the profile, resampling and the echo, so every
// path is explored; the rest is the file. Built by `make fuzz` only.
#include "zss/zss.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kPlaySeconds = 30;
constexpr int kFullProfilePlaySeconds = 5;
constexpr int kChunkFrames = 1024;  // the driver hands the mixer pieces of this order

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zelk;
    static const int mixerReady = zssMixerInit(kMix16Stereo, 1, kRate, 32);
    if (!mixerReady || size < 1) return 0;
    const int resample = data[0] & 1;
    const bool full = data[0] & 4;
    ZSSModule* module = full ? zssLoadItWith(data + 1, size - 1, ZSSLoadOptions{kZssProfileFull, resample, 0})
                             : zssLoadIt(data + 1, size - 1, resample);
    if (!module) return 0;
    zssStartModule(module);
    if (data[0] & 2) zssEchoOn();
    // A ring like the driver's, so the echo reads earlier output.
    static std::vector<uint8_t> ring(static_cast<size_t>(kRate) / 5 * 4);
    const int chunkBytes = kChunkFrames * 4;
    size_t at = 0;
    const int seconds = full ? kFullProfilePlaySeconds : kPlaySeconds;
    for (int done = 0; done < kRate * seconds; done += kChunkFrames) {
        zssMix(chunkBytes, ring.data() + at);
        if (module->restarts > 0) break;
        at = (at + chunkBytes) % (ring.size() - ring.size() % chunkBytes);
    }
    zssStopModule();
    zssFreeModule(module);
    return 0;
}
