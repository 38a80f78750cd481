// Among the mixer's own files (mixer.cpp, mixer_tables.cpp, mixer_quality.cpp): the tables' making,
// the voice routing and what the block needs.
#pragma once
#include <cstdint>

#include "zss/mixer_state.h"

namespace zelk {

inline constexpr int kMixAreaBytes = 128 * 1024;

// Allocates and fills every table (0 when an allocation fails; the tables made so far stay);
// freeMixerTables frees whichever exist.
int buildMixerTables();
void freeMixerTables();

// Mixes frames frames of the voice into the accumulators at out, with the loop chosen for it.
void mixVoice(ZSSVoice* voice, int32_t* out, int frames);

// ZSSVoice::mixFlags: the note's first tick has been mixed; the voice has passed its loop's end.
inline constexpr int32_t kMixNoteStarted = 1;
inline constexpr int32_t kMixLooped = 2;

// Whether zssMixerQuality chose anything but the show's mixer (mixVoiceQuality renders the voices).
bool qualityPath();
// mixVoice for the quality path: the loop s..e - 1 (when looped) chosen, the position within the sample.
void mixVoiceQuality(ZSSVoice* voice, int32_t* out, int frames, int32_t s, int32_t e, bool looped, bool pingPong);
// Frees a voice that has come to its end (no tail: nothing is left to fade).
void endVoice(ZSSVoice* voice);

// Frames of one tick: (2 * rate + rate / 2) / tempo.
int blockFramesForTempo(int tempo);

// Filter coefficients for a cutoff at the mixer's rate, each clamped to 1..1023.
void lowPassCoefficients(int cutoff, int* a, int* b);
int highPassCoefficient(int cutoff);

}  // namespace zelk
