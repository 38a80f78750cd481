/*
 * Feeds zssMix one unbroken stretch of a circular buffer at a time, so a request that reaches the
 * wrap comes back short and the caller asks again.
 */
#include "tools/common/mix_ring.h"

#include "zss/mixer_state.h"

#include <algorithm>

namespace zelk {

MixRing::MixRing(int rate, int format, int ringMs)
    : frameBytes_(zelk::frameBytes(format)),
      frames_(std::max(1, static_cast<int>(static_cast<int64_t>(rate) * ringMs / 1000))),
      bytes_(static_cast<size_t>(frames_) * frameBytes_, format & kMix16Mono ? 0 : 0x80)
{
}

const uint8_t* MixRing::mix(int frames, int* count)
{
    *count = std::min(frames, frames_ - at_);
    uint8_t* at = bytes_.data() + static_cast<size_t>(at_) * frameBytes_;
    zssMix(*count * frameBytes_, at);
    at_ = (at_ + *count) % frames_;
    return at;
}

const uint8_t* MixRing::mixToBlockEnd(int frames, int* count)
{
    // With blockFrames 1024 and readIndex 1000, 24 frames are left; at 1024 none are, and asking
    // for 1 keeps the call advancing.
    const int left = zssMixer.blockFrames - zssMixer.readIndex;
    return mix(std::min(frames, left > 0 ? left : 1), count);
}

}  // namespace zelk
