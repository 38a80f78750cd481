/*
 * Counts what a loaded module's patterns and instruments ask for and prints the totals as a text
 * report. moduleUse sends each pattern that has data through scanPattern, which unpacks the
 * channel entries and adds to the totals in ModuleUse, sorting volume bytes with volumeUse. A
 * pattern is scanned once, however often the orders play it. printModuleInfo only formats: its
 * caller passes in those totals and a peak voice count, for which voicesSounding gives the figure
 * at one moment.
 */
#include "tools/zss-render/module_info.h"

#include "zss/it_format.h"
#include "zss/zss_records.h"

namespace zelk {
namespace {

enum VolumeUse { kVolumeSet, kVolumeFine, kVolumeSlide, kVolumePitch, kVolumePan, kVolumePortamento, kVolumeVibrato };
// Indexed by VolumeUse, so the names must keep the order of the enumerators.
const char* const kVolumeUseNames[] = {"set volume", "fine volume slide", "volume slide", "pitch slide",
                                        "set pan", "tone portamento", "vibrato"};

// The tests run from low values to high, so each slide test needs only its upper bound. Fine and
// plain volume slides take two runs of kVolCommandValues values each, and pitch slides the rest up
// to kVolSlidesLast. A value in no range gives -1, which scanPattern leaves uncounted.
int volumeUse(int v)
{
    if (v <= it::kVolSetVolumeLast) return kVolumeSet;
    if (v < it::kVolSlidesFirst + 2 * it::kVolCommandValues) return kVolumeFine;
    if (v < it::kVolSlidesFirst + 4 * it::kVolCommandValues) return kVolumeSlide;
    if (v <= it::kVolSlidesLast) return kVolumePitch;
    if (v >= it::kVolSetPanFirst && v <= it::kVolSetPanLast) return kVolumePan;
    if (v >= it::kVolPortamentoFirst && v <= it::kVolPortamentoLast) return kVolumePortamento;
    if (v > it::kVolPortamentoLast && v <= it::kVolVibratoLast) return kVolumeVibrato;
    return -1;
}

// Walks the packed rows as the player decodes them, with each channel's mask memory.
void scanPattern(const ZSSPattern& p, ModuleUse& use)
{
    int masks[kChannelCount] = {}, volumes[kChannelCount] = {}, effects[kChannelCount] = {},
        parameters[kChannelCount] = {};
    const int n = p.dataLength;
    for (int i = 0; i < n;) {
        const int b = p.data[i++];
        // A zero byte ends a row; the totals need no row number, so none is kept.
        if (b == 0) continue;
        // Channels count from 0 here, and the mask also drops the high flag bit: with 64 channels,
        // 0x81 becomes 0x80 and then channel 0.
        const int c = (b - 1) & (kChannelCount - 1);
        if (b & 0x80) {
            // Data that ends before a byte this scan must read stops it, and the unfinished entry
            // adds nothing.
            if (i >= n) return;
            masks[c] = p.data[i++];
        }
        const int mask = masks[c];
        int volume = -1, effect = -1, parameter = 0;
        // Note and instrument bytes are not counted, but must be stepped over to reach the volume
        // byte.
        if (mask & 1) ++i;
        if (mask & 2) ++i;
        if (mask & 4) {
            if (i >= n) return;
            volume = volumes[c] = p.data[i++];
        }
        if (mask & 8) {
            if (i + 1 >= n) return;
            effect = effects[c] = p.data[i++];
            parameter = parameters[c] = p.data[i++];
        }
        // These two bits repeat the channel's last volume or effect with no bytes in the data, so
        // each repeat counts as one more use.
        if (mask & 64) volume = volumes[c];
        if (mask & 128) {
            effect = effects[c];
            parameter = parameters[c];
        }
        if (volume >= 0 && volumeUse(volume) >= 0) use.volumeCommands[volumeUse(volume)] += 1;
        // Keeps effect 0, which is no effect, and numbers past the last letter out of the table.
        if (effect >= 1 && effect <= it::kEffectCount) {
            use.effects[effect] += 1;
            // A parameter of 0xD3 counts under 13, which the report prints as SDx.
            if (effect == it::kEffectSpecial) use.specials[(parameter >> 4) & 15] += 1;
        }
    }
}

}  // namespace

ModuleUse moduleUse(const ZSSModule* m)
{
    ModuleUse use;
    for (int p = 0; p < m->patternCount; ++p)
        if (m->patterns[p].data) scanPattern(m->patterns[p], use);
    // In sample mode the loop never runs, so the three instrument totals stay 0.
    for (int j = 0; j < m->instrumentCount && !m->sampleMode; ++j) {
        const ZSSInstrument& ins = m->instruments[j];
        // The high bit marks a cutoff or resonance as set; an instrument with both still counts
        // once.
        if ((ins.filterCutoff & 0x80) || (ins.filterResonance & 0x80)) use.filterInstruments += 1;
        if (ins.pitchEnvelope.flags & it::kEnvFlagFilter) use.filterEnvelopes += 1;
        for (const ZSSEnvelope* e : {&ins.volumeEnvelope, &ins.panEnvelope, &ins.pitchEnvelope})
            if (e->flags & it::kEnvFlagCarry) use.carryEnvelopes += 1;
    }
    return use;
}

int voicesSounding(const ZSSModule* m)
{
    int n = 0;
    for (int i = 0; i < m->voiceCount; ++i) n += m->voices[i].state != kVoiceFree;
    return n;
}

void printModuleInfo(std::FILE* out, const char* path, const ZSSModule* m, const ModuleUse& use, int peakVoices)
{
    const int f = m->flags;
    std::fprintf(out, "file: %s\n", path);
    std::fprintf(out, "profile: %s\n", m->profile == kZssProfileFull ? "full" : "strict (the show's)");
    // Versions hold their digits in hexadecimal, so 0x0214 prints as 2.14.
    std::fprintf(out, "created with: %X.%02X, format %X.%02X%s\n", m->createdWith >> 8, m->createdWith & 0xFF,
                 m->compatibleWith >> 8, m->compatibleWith & 0xFF,
                 m->compatibleWith < it::kNewInstrumentVersion ? " (old instrument layout)" : "");
    std::fprintf(out, "flags: %s, %s slides%s%s\n", m->sampleMode ? "sample mode" : "instrument mode",
                 (f & it::kFlagLinearSlides) ? "linear" : "Amiga", (f & it::kFlagOldEffects) ? ", old effects" : "",
                 (f & it::kFlagCompatibleGxx) ? ", compatible Gxx" : "");
    if (m->sampleMode)
        std::fprintf(out, "samples: %d\n", m->sampleCount);
    else
        std::fprintf(out, "instruments: %d, samples: %d\n", m->instrumentCount, m->sampleCount);
    int stereo = 0;
    for (int i = 0; i < m->sampleCount; ++i) stereo += (m->samples[i].flags & it::kSmpFlagStereo) != 0;
    if (stereo) std::fprintf(out, "stereo samples: %d\n", stereo);
    if (m->shortSamples) std::fprintf(out, "samples cut short by the file: %d\n", m->shortSamples);
    std::fprintf(out, "orders: %d, patterns: %d\n", m->orderCount, m->patternCount);
    std::fprintf(out, "effects:");
    bool any = false;
    for (int e = 1; e <= it::kEffectCount; ++e) {
        if (!use.effects[e]) continue;
        // S is shown split by command instead of as one total.
        if (e == it::kEffectSpecial) {
            for (int x = 0; x < 16; ++x)
                if (use.specials[x]) std::fprintf(out, " S%Xx(%d)", x, use.specials[x]);
        } else {
            std::fprintf(out, " %c(%d)", 'A' + e - 1, use.effects[e]);
        }
        any = true;
    }
    std::fprintf(out, "%s\nvolume column:", any ? "" : " none");
    any = false;
    for (int k = 0; k <= kVolumeVibrato; ++k) {
        if (!use.volumeCommands[k]) continue;
        std::fprintf(out, "%s %s(%d)", any ? "," : "", kVolumeUseNames[k], use.volumeCommands[k]);
        any = true;
    }
    std::fprintf(out, "%s\n", any ? "" : " none");
    std::fprintf(out, "filters: %d instruments with cutoff or resonance, %d filter envelopes, Z used on %d rows\n",
                 use.filterInstruments, use.filterEnvelopes, use.effects[it::kEffectMacro]);
    std::fprintf(out, "envelopes with carry: %d\n", use.carryEnvelopes);
    std::fprintf(out, "voices at peak: %d of %d\n", peakVoices, m->voiceCount);
}

}  // namespace zelk
