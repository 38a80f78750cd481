// What a loaded module uses, for zss-render --info: its header flags, instruments or samples, the
// effects and volume-column commands its patterns hold, its filters, and the most voices it sounds at
// once (counted while it plays).
#pragma once
#include <cstdio>

#include "zss/zss.h"

namespace zelk {

struct ModuleUse {
    int effects[27] = {};       // rows using each effect letter, 1 = A .. 26 = Z
    int specials[16] = {};      // rows using each S command, by its high nibble
    int volumeCommands[10] = {};  // set volume, slides, pitch, set pan, portamento, vibrato (VolumeUse)
    int filterInstruments = 0;  // instruments with an initial cutoff or resonance
    int filterEnvelopes = 0;    // pitch envelopes that act as a filter envelope
    int carryEnvelopes = 0;     // envelopes with the carry flag
};

// Reads the module's patterns and instruments.
ModuleUse moduleUse(const ZSSModule* module);

// Voices that are not free.
int voicesSounding(const ZSSModule* module);

// The report, one "name: value" line each.
void printModuleInfo(std::FILE* out, const char* path, const ZSSModule* module, const ModuleUse& use, int peakVoices);

}  // namespace zelk
