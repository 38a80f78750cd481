// The output driver's ring as the tools feed the mixer offline: zssMix writes each chunk where the ring
// stands, so the echo adds what was written one ring length earlier, exactly as in the show, whatever
// the chunks' sizes. The mixer must be initialised in the ring's format.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelk {

class MixRing {
public:
    // A ring of ringMs at rate in `format` (a MixFormat), starting as the format's silence, as the
    // driver's buffer does.
    MixRing(int rate, int format, int ringMs);

    // Mixes up to `frames` frames at the ring's position, never past the ring's end, and moves on.
    // Answers the bytes mixed; *count gets how many frames they are (at least 1 for frames >= 1).
    const uint8_t* mix(int frames, int* count);

    // As mix, but never past the end of the current tick's block either, and a fresh block's first
    // frame alone: each call then sees the mixer's state flags (the echo among them) as the driver's
    // block-sized requests do, so every tool that mixes this way gets the same bytes.
    const uint8_t* mixToBlockEnd(int frames, int* count);

    int frameBytes() const { return frameBytes_; }

private:
    int frameBytes_;
    int frames_;
    int at_ = 0;
    std::vector<uint8_t> bytes_;
};

}  // namespace zelk
