// The mixer's tables, each built from its formula in one loop. Ratios of 2^(x) are scaled by 4096 or
// 8192 and rounded by adding 0.5 before truncating toward zero (so negative entries round up).
#include <cmath>
#include <new>

#include "runtime/random.h"
#include "zss/arithmetic.h"
#include "zss/mixer_local.h"
#include "zss/mixer_state.h"

namespace zelk {
namespace {

int32_t scaledRatio(double octaves, double scale) { return static_cast<int32_t>((std::exp2(octaves) - 1.0) * scale + 0.5); }

int32_t* allocate(int count) { return new (std::nothrow) int32_t[count]; }

void fillVolume(int32_t* t)
{
    for (int h = 0; h < kVolumeLevels; ++h) {
        int32_t* row = t + h * kVolumeRow;
        for (int k = 0; k < 256; ++k) {
            // A byte read as signed (8-bit samples, high byte of 16-bit ones) times h; a low byte times
            // h / 256. Both halves together give floor(sample16 * h / 256).
            row[k] = static_cast<int8_t>(k) * h;
            row[256 + k] = (k * h) >> 8;
        }
    }
}

void fillWaveforms(int32_t* t)
{
    int32_t* sine = t;
    int32_t* ramp = t + kWaveformLength;
    int32_t* square = t + 2 * kWaveformLength;
    int32_t* random = t + 3 * kWaveformLength;
    for (int i = 0; i < kWaveformLength; ++i) {
        sine[i] = static_cast<int32_t>(std::sin(kTwoPi * i / 256.0) * 65536.0);
        ramp[i] = 65536 - 514 * i;
        square[i] = i < 128 ? 65536 : -65536;
        // Drawn before randomTable: the two share the process-wide sequence.
        random[i] = 4 * randomNext() - 65536;
    }
}

void fillPitch(int32_t* t)
{
    // Row r: fine offset (r - 128) / 128 semitone; column j: (j - 32) half semitones.
    for (int r = 0; r < kPitchRows; ++r)
        for (int j = 0; j < kPitchColumns; ++j)
            t[r * kPitchColumns + j] = scaledRatio((r - 2176 + 64 * j) / 1536.0, 8192.0);
}

void fillSlides(int32_t* t)
{
    // The E/F parameter indexes it: below 0xE0 i/16 semitone, 0xE0..0xEF extra fine u/64 semitone,
    // 0xF0..0xFF fine t/16 semitone. The down half negates the exponent.
    for (int i = 0; i < 256; ++i) {
        double octaves = i < 224 ? i / 192.0 : i < 240 ? (i - 224) / 768.0 : (i - 240) / 192.0;
        t[i] = scaledRatio(octaves, 4096.0);
        t[256 + i] = scaledRatio(-octaves, 4096.0);
    }
}

void fillPortamento(int32_t* t)
{
    for (int v = 0; v < 256; ++v) {
        t[v] = scaledRatio(v / 192.0, 4096.0);
        t[256 + v] = scaledRatio(-v / 192.0, 4096.0);
    }
}

void fillSemitones(int32_t* t)
{
    for (int k = 0; k < kSemitoneEntries; ++k) t[k] = static_cast<int32_t>(std::exp2(k / 12.0) * 4096.0 + 0.5);
}

void fillCutoffSlides(int32_t* t)
{
    // w/48 octave per tick, up then down.
    for (int w = 0; w < 16; ++w) {
        t[w] = scaledRatio(w / 48.0, 4096.0);
        t[16 + w] = scaledRatio(-w / 48.0, 4096.0);
    }
}

void fillRandom(int32_t* t)
{
    for (int i = 0; i < kRandomEntries; ++i) t[i] = randomNext();
}

struct TableEntry {
    int32_t* ZSSMixerState::*slot;
    int count;
    void (*fill)(int32_t*);
};

// In this order: the random waveform takes its 256 values before randomTable takes 1024.
const TableEntry kTables[] = {
    {&ZSSMixerState::volumeTable, kVolumeLevels * kVolumeRow, fillVolume},
    {&ZSSMixerState::waveformTable, kWaveforms * kWaveformLength, fillWaveforms},
    {&ZSSMixerState::pitchTable, kPitchRows * kPitchColumns, fillPitch},
    {&ZSSMixerState::slideTable, kSlideEntries, fillSlides},
    {&ZSSMixerState::portamentoTable, kSlideEntries, fillPortamento},
    {&ZSSMixerState::semitoneTable, kSemitoneEntries, fillSemitones},
    {&ZSSMixerState::cutoffSlideTable, kCutoffSlideEntries, fillCutoffSlides},
    {&ZSSMixerState::randomTable, kRandomEntries, fillRandom},
};

}  // namespace

int buildMixerTables()
{
    for (const TableEntry& entry : kTables) {
        int32_t* table = allocate(entry.count);
        if (!table) return 0;
        zssMixer.*entry.slot = table;
        entry.fill(table);
    }
    zssMixer.randomIndex = 0;
    return 1;
}

void freeMixerTables()
{
    for (const TableEntry& entry : kTables) {
        delete[] (zssMixer.*entry.slot);
        zssMixer.*entry.slot = nullptr;
    }
}

int nextRandomTableValue()
{
    int32_t v = zssMixer.randomTable[zssMixer.randomIndex];
    zssMixer.randomIndex = (zssMixer.randomIndex + 1) % kRandomEntries;
    return v;
}

}  // namespace zelk
