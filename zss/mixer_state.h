// The mixer's process-wide state and tables, and what the player, the effects, sample playback and
// the output drivers take from the mixer.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "zss/zss.h"

namespace zelk {

// State flag bits (ZSSMixerState::stateFlags).
inline constexpr uint32_t kStatePlaying = 1;   // blocks are rendered; clear: zssMix outputs silence
inline constexpr uint32_t kStateEcho = 2;      // output adds the destination's previous content
inline constexpr uint32_t kStateLowPass = 4;   // the low-pass filter runs over each block
inline constexpr uint32_t kStateHighPass = 8;  // the high-pass filter runs over each block

inline constexpr int kVolumeLevels = 256;
inline constexpr int kVolumeRow = 512;       // per level: 256 entries for a signed byte, 256 for a low byte
inline constexpr int kWaveforms = 4;
inline constexpr int kWaveformLength = 256;
inline constexpr int kPitchRows = 257;       // fine pitch offset 0..256 in 1/128 semitone, 128 = none
inline constexpr int kPitchColumns = 65;     // pitch envelope value + 32, in half semitones
inline constexpr int kSlideEntries = 512;    // up 0..255, down 256..511
inline constexpr int kSemitoneEntries = 16;
inline constexpr int kCutoffSlideEntries = 32;  // up 0..15, down 16..31
inline constexpr int kRandomEntries = 1024;

// Everything the mixer keeps between calls; one instance, zssMixer.
struct ZSSMixerState {
    // Settings from zssMixerInit, read-only afterwards.
    int initialised = 0;
    int format = -1;         // MixFormat; -1 until zssMixerInit
    int channelOrder = 1;    // non-zero: left accumulator first in each output frame
    int rate = 0;            // Hz
    int voiceCount = 0;
    uint32_t rateStep = 0;   // trunc(2^32 / rate)
    int blockSpan = 0;       // zssSettings.blockSpan when the mixer was initialised (it sizes the area)
    // Whether voices are rendered by the AVX2 kernels (set when the processor has them; tests clear
    // it to run the portable ones).
    bool avx2Kernels = false;
    // Converts frames of accumulators into the output format (one of eight: format x channel order).
    void (*outputRoutine)(const int32_t* block, uint8_t* out, int frames, bool echo, int shift) = nullptr;

    std::atomic<uint32_t> stateFlags{0};
    std::atomic<uint32_t> ticksRendered{0};  // player ticks run by renderTick, counted for zssTicksRendered

    // Tables (all built by zssMixerInit from their formulas).
    int32_t* volumeTable = nullptr;      // [kVolumeLevels][kVolumeRow]
    int32_t* waveformTable = nullptr;    // [kWaveforms][kWaveformLength], full scale +-65536
    int32_t* pitchTable = nullptr;       // [kPitchRows][kPitchColumns], ratio - 1 scaled by 8192
    int32_t* slideTable = nullptr;       // [kSlideEntries], ratio - 1 scaled by 4096
    int32_t* portamentoTable = nullptr;  // [kSlideEntries], ratio - 1 scaled by 4096
    int32_t* semitoneTable = nullptr;    // [kSemitoneEntries], ratio scaled by 4096
    int32_t* cutoffSlideTable = nullptr; // [kCutoffSlideEntries], ratio - 1 scaled by 4096
    int32_t* randomTable = nullptr;      // [kRandomEntries], 0..32767
    int randomIndex = 0;

    // Mix area of 32-bit accumulators; a stereo frame is the right accumulator, then the left.
    int32_t* mixArea = nullptr;
    int mixAreaFrames = 0;
    int blockStart = 0;   // frame index of the current block in the area
    int blockFrames = 0;  // n, frames in the current block
    int readIndex = 0;    // next frame of the block to convert

    // Filters (cutoffs in Hz, coefficients 1..1023 scaled by 256); history per accumulator.
    int lowPassCutoff = 0;
    int lowPassA = 0;
    int lowPassB = 0;
    int32_t lowPassPrevious[2] = {0, 0};
    int highPassCutoff = 0;
    int highPassG = 0;
    int32_t highPassPreviousOut[2] = {0, 0};
    int32_t highPassPreviousIn[2] = {0, 0};

    // The module the player made current, and the player's two per-block calls (null until the
    // player installs them: blocks are then rendered from the voices alone).
    ZSSModule* module = nullptr;
    void (*sequencerTick)() = nullptr;
    void (*processRow)() = nullptr;

    // zssMixerQuality's choices; voices stopped by the player while ramping fade out as tails.
    int interpolation = 0;  // ZSSInterpolation
    int rampUpFrames = 0;
    int rampDownFrames = 0;
    static constexpr int kTails = 64;
    ZSSVoice tails[kTails] = {};
    int tailCount = 0;
    const ZSSModule* tailModule = nullptr;  // the module the tails' samples belong to

    // Serialises block rendering with the main thread's calls that touch the module or its voices
    // (module start and stop, position setting, sound effects, release). Recursive, because the
    // player restarts a finished song from inside a block.
    std::recursive_mutex lock;
};
extern ZSSMixerState zssMixer;

inline const int32_t* volumeRow(int level) { return zssMixer.volumeTable + level * kVolumeRow; }
inline int32_t waveformAt(int waveform, int position)
{
    return zssMixer.waveformTable[waveform * kWaveformLength + position];
}
inline int32_t pitchAt(int row, int column) { return zssMixer.pitchTable[row * kPitchColumns + column]; }

// Next value of randomTable, advancing its read index (wraps from 1024 to 0).
int nextRandomTableValue();

// Frees the voice; when the voice is its channel's current one, the channel forgets it and keeps its
// volume and pan as the saved volume and pan.
void stopVoice(ZSSVoice* voice);

// One tick: player, voice update, mixing and filtering of a fresh block. Called with the lock held.
void renderTick();

// The voice's step from its final frequency at the mixer's rate.
ZSSStep stepForFrequency(int32_t frequency);

// Bytes of one output frame in a MixFormat.
inline int frameBytes(int format) { return (format & kMix16Mono ? 2 : 1) * (format & kMix8Stereo ? 2 : 1); }

}  // namespace zelk
