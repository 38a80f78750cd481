// The per-tick voice update (voice_update.cpp), which the mixer runs before it mixes a block.
#pragma once
#include "zss/zss_records.h"

namespace zelk {

// Brings an active voice up to date for one tick (envelopes, auto-vibrato, fading, final values).
void updateVoice(ZSSModule* module, ZSSVoice* voice);
void stepEnvelope(ZSSVoice* voice, ZSSEnvelopeState* envelope);

}  // namespace zelk
