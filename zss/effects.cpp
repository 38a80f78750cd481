// The effect column (A..Z) and the volume-column commands: row handlers with their parameter memories
// and the per-tick routines they install for the rest of the row. S00..S2F drive the mixer's master
// filters and echo instead of their usual meanings.
//
// First-tick rule: tick routines run on every tick of a row, the tick that read the row included. So
// that a slide still starts on the second tick, the handlers of the sliding effects first apply the
// opposite of one tick's step ("undo"); the fine variants and a few others act on the first tick too.
#include <algorithm>
#include <cmath>

#include "zss/it_format.h"
#include "zss/mixer_state.h"
#include "zss/player_local.h"

namespace zelk {
namespace {

ZSSModule* current() { return zssMixer.module; }

int high(int v) { return (v >> 4) & 15; }
int low(int v) { return v & 15; }

// Whole memory: a parameter of 0 takes the remembered one, any other is remembered.
int whole(int32_t& memory, int parameter)
{
    if (parameter == 0) return memory;
    memory = parameter;
    return parameter;
}

// Nibble memory: each zero nibble comes from the memory, and the combination is remembered.
int nibbles(int32_t& memory, int parameter)
{
    const int x = high(parameter) ? high(parameter) : high(memory);
    const int y = low(parameter) ? low(parameter) : low(memory);
    memory = (x << 4) | y;
    return memory;
}

// ---- Slides shared by D, K, L, N, P and W -------------------------------------------------------

enum class Slide { Up, Down, FineUp, FineDown, None };

// Tested in this order: low nibble 0, high nibble 0, low nibble 15, high nibble 15.
Slide slideOf(int parameter)
{
    if (low(parameter) == 0) return Slide::Up;
    if (high(parameter) == 0) return Slide::Down;
    if (low(parameter) == 15) return Slide::FineUp;
    if (high(parameter) == 15) return Slide::FineDown;
    return Slide::None;
}

// One tick of the slide that `memory` names on value, within 0..top.
void slideTick(int32_t& value, int memory, int top)
{
    const Slide kind = slideOf(memory);
    if (kind == Slide::Up) value = std::min(value + high(memory), top);
    if (kind == Slide::Down) value = std::max(value - low(memory), 0);
}

// The row part of a D-like slide: fine slides act now, plain slides are undone once (except by 15,
// which slides on the first tick as well) and report true so the caller installs the tick routine.
bool slideRow(int32_t& value, int parameter, int top, bool undo)
{
    const int x = high(parameter), y = low(parameter);
    switch (slideOf(parameter)) {
    case Slide::Up:
        if (undo && x != 15) value -= x;
        return true;
    case Slide::Down:
        if (undo && y != 15) value += y;
        return true;
    case Slide::FineUp: value = std::min(value + x, top); return false;
    case Slide::FineDown: value = std::max(value - y, 0); return false;
    case Slide::None: return false;
    }
    return false;
}

// ---- Pitch ----------------------------------------------------------------------------------------

// frequency += frequency x entry >> 12: the E/F way with a 64-bit product, the portamento and
// volume-column way with the low 32 bits of it.
void pitchStep64(ZSSVoice* v, int32_t entry)
{
    v->frequency = static_cast<int32_t>(v->frequency + ((static_cast<int64_t>(v->frequency) * entry) >> 12));
}
void pitchStep32(ZSSVoice* v, int32_t entry)
{
    const int32_t product = static_cast<int32_t>(static_cast<uint32_t>(v->frequency) * static_cast<uint32_t>(entry));
    v->frequency = static_cast<int32_t>(static_cast<uint32_t>(v->frequency) + static_cast<uint32_t>(product >> 12));
}
// The full profile slides as the format does, in units that are 1/768 octave with linear slides and a
// quarter of an Amiga period without (the period is 1712 x 8363 / frequency, so a step is larger the
// higher the note), each step in whole hertz from the last. A linear step multiplies by 2^(units/768)
// in 16.16 fixed point, rounded, as the reference players' tables hold it. Positive units raise the
// pitch. The show's profile keeps its own tables.
bool fullSlides() { return current()->profile == kZssProfileFull; }
void fullSlideStep(ZSSVoice* v, int64_t units)
{
    const int64_t f = v->frequency;
    if (f <= 0) return;
    if (current()->flags & it::kFlagLinearSlides) {
        const int64_t factor = std::llround(65536.0 * std::exp2(static_cast<double>(std::clamp<int64_t>(units, -1020, 1020)) / 768.0));
        v->frequency = static_cast<int32_t>(std::min<int64_t>((f * factor + 32768) >> 16, INT32_MAX));
        return;
    }
    constexpr int64_t kPeriodClock = 1712 * 8363;
    const int64_t below = kPeriodClock - units * f;
    // A period that would reach 0 stays where it is.
    if (below <= 0) return;
    v->frequency = static_cast<int32_t>(std::min<int64_t>(kPeriodClock * f / below, INT32_MAX));
}
// An E/F parameter's units: fine (Fx) four a step, extra fine (Ex) one, others four a step.
int64_t slideUnits(int p) { return p < 0xE0 ? 4 * p : p >= 0xF0 ? 4 * (p & 15) : (p & 15); }
// The full profile's slides round, so a step undone is not the step: their tick routines leave the
// first tick of a row (and of each pass of it) alone instead, and the row handlers undo nothing.
bool fullSlideWaits()
{
    const ZSSModule* m = current();
    return m->profile == kZssProfileFull && (m->tick == 0 || (m->rowPassTicks > 0 && m->tick % m->rowPassTicks == 0));
}

int32_t slideUp(int i) { return zssMixer.slideTable[i & 255]; }
int32_t slideDown(int i) { return zssMixer.slideTable[256 + (i & 255)]; }
int32_t portamentoUp(int i) { return zssMixer.portamentoTable[i & 255]; }
int32_t portamentoDown(int i) { return zssMixer.portamentoTable[256 + (i & 255)]; }

void pitchDownTick(ZSSChannel* c)
{
    ZSSVoice* v = c->voice;
    if (!v || fullSlideWaits()) return;
    if (fullSlides()) fullSlideStep(v, -slideUnits(c->pitchSlideMemory));
    else pitchStep64(v, slideDown(c->pitchSlideMemory));
    if (v->frequency <= 0) stopVoice(v);
}

void pitchUpTick(ZSSChannel* c)
{
    if (!c->voice || fullSlideWaits()) return;
    if (fullSlides()) fullSlideStep(c->voice, slideUnits(c->pitchSlideMemory));
    else pitchStep64(c->voice, slideUp(c->pitchSlideMemory));
}

void portamentoTick(ZSSChannel* c)
{
    ZSSVoice* v = c->voice;
    if (!v || v->frequency == c->portamentoTarget || fullSlideWaits()) return;
    const bool exact = fullSlides();
    if (c->portamentoDirection) {
        if (exact) fullSlideStep(v, 4 * c->portamentoSpeed);
        else pitchStep32(v, portamentoUp(c->portamentoSpeed));
        v->frequency = std::min(v->frequency, c->portamentoTarget);
    } else {
        if (exact) fullSlideStep(v, -4 * c->portamentoSpeed);
        else pitchStep32(v, portamentoDown(c->portamentoSpeed));
        v->frequency = std::max(v->frequency, c->portamentoTarget);
    }
}

// G's row part, shared with the volume-column portamento.
void startPortamento(ZSSChannel* c, ZSSChannelTick* slot)
{
    ZSSVoice* v = c->voice;
    if (!v) return;
    c->portamentoDirection = v->frequency < c->portamentoTarget ? 1 : 0;
    *slot = portamentoTick;
    if (!fullSlides())
        pitchStep32(v, c->portamentoDirection ? portamentoDown(c->portamentoSpeed) : portamentoUp(c->portamentoSpeed));
}

// With old effects (full profile) the vibrato moves on only after the row's first tick, at twice the
// depth and the other way up (as openmpt123 plays it; Schism keeps its sign, and the waveform follows
// openmpt123's).
bool oldEffectsVibrato()
{
    const ZSSModule* m = current();
    return m->profile == kZssProfileFull && (m->flags & it::kFlagOldEffects);
}

void vibratoStep(ZSSChannel* c)
{
    ZSSVoice* v = c->voice;
    if (!v || c->vibratoSpeed == 0) return;
    const bool old = oldEffectsVibrato();
    if (!old || current()->tick != 0) c->vibratoPosition = (c->vibratoPosition + c->vibratoSpeed) & 255;
    const int32_t depth = old ? -2 * c->vibratoDepth : c->vibratoDepth;
    v->pitchOffset += (waveformAt(c->vibratoWaveform & 3, c->vibratoPosition) * depth) >> 15;
}

void vibratoTick(ZSSChannel* c)
{
    c->vibratoSpeed = high(c->vibratoMemory) * 4;
    c->vibratoDepth = low(c->vibratoMemory) * 4;
    vibratoStep(c);
}

void fineVibratoTick(ZSSChannel* c)
{
    c->vibratoSpeed = high(c->vibratoMemory) * 4;
    c->vibratoDepth = low(c->vibratoMemory);
    vibratoStep(c);
}

void vibratoContinue(ZSSChannel* c) { c->fineVibrato ? fineVibratoTick(c) : vibratoTick(c); }

// ---- Tick routines of the volume slides --------------------------------------------------------

void volumeSlideTick(ZSSChannel* c)
{
    if (c->voice) slideTick(c->voice->volume, c->volumeSlideMemory, 64);
}
void volumeSlideVibratoTick(ZSSChannel* c)
{
    volumeSlideTick(c);
    vibratoContinue(c);
}
void volumeSlidePortamentoTick(ZSSChannel* c)
{
    volumeSlideTick(c);
    portamentoTick(c);
}
void channelVolumeSlideTick(ZSSChannel* c) { slideTick(c->volume, c->channelVolumeSlideMemory, 64); }
void globalVolumeSlideTick(ZSSChannel* c) { slideTick(current()->globalVolume, c->globalVolumeSlideMemory, 128); }

void panSlideTick(ZSSChannel* c)
{
    ZSSVoice* v = c->voice;
    if (!v) return;
    const int m = c->panSlideMemory;
    if (low(m) == 0)
        v->pan = std::max(v->pan - high(m), 0);
    else if (high(m) == 0)
        v->pan = std::min(v->pan + low(m), 64);
    // The channel's pan moves with it, for later notes.
    c->pan = v->pan;
}

// ---- Other tick routines --------------------------------------------------------------------------

void tremorTick(ZSSChannel* c)
{
    ZSSVoice* v = c->voice;
    if (!v) return;
    if (c->tremorPhase == 0) {
        if (++c->tremorCounter >= high(c->tremorMemory)) {
            c->tremorPhase = 1;
            c->tremorCounter = 0;
        }
    } else {
        v->volumeDelta = -v->volume;
        if (++c->tremorCounter >= low(c->tremorMemory)) {
            c->tremorPhase = 0;
            c->tremorCounter = 0;
        }
    }
}

void arpeggioTick(ZSSChannel* c)
{
    ZSSVoice* v = c->voice;
    if (!v) return;
    if (c->arpeggioStep == 0) {
        c->arpeggioStep = 1;
        return;
    }
    const int k = c->arpeggioStep == 1 ? high(c->arpeggioMemory) : low(c->arpeggioMemory);
    const int64_t shifted = (static_cast<int64_t>(v->frequency) * zssMixer.semitoneTable[k]) >> 12;
    v->frequencyDelta = static_cast<int32_t>(shifted - v->frequency);
    c->arpeggioStep = c->arpeggioStep == 1 ? 2 : 0;
}

void retriggerTick(ZSSChannel* c)
{
    ZSSVoice* v = c->voice;
    if (!v) return;
    if (++c->retriggerCounter < low(c->retriggerMemory)) return;
    c->retriggerCounter = 0;
    v->position = ZSSPosition{0, 0};
    int volume = v->volume;
    switch (high(c->retriggerMemory)) {
    case 1: volume -= 1; break;
    case 2: volume -= 2; break;
    case 3: volume -= 4; break;
    case 4: volume -= 8; break;
    case 5: volume -= 16; break;
    case 6: volume = volume * 2 / 3; break;
    case 7: volume = volume / 2; break;
    case 9: volume += 1; break;
    case 10: volume += 2; break;
    case 11: volume += 4; break;
    case 12: volume += 8; break;
    case 13: volume += 16; break;
    case 14: volume = volume * 3 / 2; break;
    case 15: volume = volume * 2; break;
    default: break;
    }
    v->volume = std::clamp(volume, 0, 64);
}

void tremoloTick(ZSSChannel* c)
{
    ZSSVoice* v = c->voice;
    if (!v) return;
    c->tremoloSpeed = high(c->tremoloMemory) * 4;
    c->tremoloDepth = low(c->tremoloMemory);
    if (c->tremoloSpeed == 0) return;
    c->tremoloPosition = (c->tremoloPosition + c->tremoloSpeed) & 255;
    v->volumeDelta += (waveformAt(c->tremoloWaveform & 3, c->tremoloPosition) * c->tremoloDepth) >> 15;
}

void panbrelloTick(ZSSChannel* c)
{
    ZSSVoice* v = c->voice;
    if (!v) return;
    c->panbrelloSpeed = high(c->panbrelloMemory);
    c->panbrelloDepth = low(c->panbrelloMemory);
    if (c->panbrelloSpeed == 0) return;
    if ((c->panbrelloWaveform & 3) != 3) {
        c->panbrelloPosition = (c->panbrelloPosition + c->panbrelloSpeed) & 255;
    } else if (++c->panbrelloHold >= c->panbrelloSpeed) {
        // The random waveform holds each value for `speed` ticks.
        c->panbrelloPosition = (c->panbrelloPosition + 1) & 255;
        c->panbrelloHold = 0;
    }
    v->panDelta += (waveformAt(c->panbrelloWaveform & 3, c->panbrelloPosition) * c->panbrelloDepth) >> 15;
}

void tempoSlideTick(ZSSChannel* c)
{
    ZSSModule* m = current();
    const int x = low(c->tempoSlideMemory);
    if (high(c->tempoSlideMemory) == 0)
        m->tempo = std::max(m->tempo - x, 32);
    else
        m->tempo = std::min(m->tempo + x, 255);
}

void noteCutTick(ZSSChannel* c)
{
    if (c->noteCutCountdown == 0) {
        c->effectTick = nullptr;
        triggerNote(c, kNoteCut, kAbsent);
    }
    c->noteCutCountdown -= 1;
}

void noteDelayTick(ZSSChannel* c)
{
    if (c->noteDelayCountdown == 0) {
        c->effectTick = nullptr;
        triggerNote(c, c->delayedNote, c->delayedInstrument);
        applyVolumeColumn(c, c->delayedVolume);
        if (ZSSVoice* v = c->voice) v->volumeDelta = v->panDelta = v->pitchOffset = v->frequencyDelta = 0;
    }
    c->noteDelayCountdown -= 1;
}

// SDx from the S memory; SD0 waits a tick as SD1 does, so a delayed note never starts on the row's
// first tick.
void startNoteDelay(ZSSChannel* c)
{
    c->noteDelayCountdown = std::max(low(c->specialMemory), 1);
    c->effectTick = noteDelayTick;
}

// ---- The custom filter commands ---------------------------------------------------------------------

// Hz: S08..S0F.
constexpr int kCutoffPresets[8] = {10, 30, 100, 300, 1000, 5000, 15000, 44100};

int selectedCutoff(const ZSSChannel* c)
{
    return c->filterSelect == 0 ? zssMixer.lowPassCutoff : zssMixer.highPassCutoff;
}

// A new cutoff for the selected filter (clamped and its coefficients recomputed by the mixer), keeping
// the filter switched on or off as it was.
void setCutoff(const ZSSChannel* c, int cutoff)
{
    const uint32_t flags = zssMixer.stateFlags.load();
    if (c->filterSelect == 0) {
        zssLowPassOn(cutoff);
        if (!(flags & kStateLowPass)) zssLowPassOff();
    } else {
        zssHighPassOn(cutoff);
        if (!(flags & kStateHighPass)) zssHighPassOff();
    }
}

// w/48 octave down (x from the table's down half) or up, and one Hz more so the slowest sweep moves.
int cutoffDown(int cutoff, int x) { return cutoff + ((zssMixer.cutoffSlideTable[16 + x] * cutoff) >> 12) - 1; }
int cutoffUp(int cutoff, int x) { return cutoff + ((zssMixer.cutoffSlideTable[x] * cutoff) >> 12) + 1; }

void cutoffDownTick(ZSSChannel* c) { setCutoff(c, cutoffDown(selectedCutoff(c), low(c->specialMemory))); }
void cutoffUpTick(ZSSChannel* c) { setCutoff(c, cutoffUp(selectedCutoff(c), low(c->specialMemory))); }

void filterSwitch(const ZSSChannel* c, bool on)
{
    if (c->filterSelect == 0)
        on ? zssLowPassOn(zssMixer.lowPassCutoff) : zssLowPassOff();
    else
        on ? zssHighPassOn(zssMixer.highPassCutoff) : zssHighPassOff();
}

// X and S8x set the channel's pan, which later notes start from, and override the sounding note's
// pan with its pitch-pan separation and random variation.
void setPan(ZSSChannel* c, int pan)
{
    c->pan = pan;
    c->surround = 0;
    if (ZSSVoice* v = c->voice) {
        v->pan = pan;
        v->panOffset = 0;
        v->surround = 0;
    }
}

// ---- S --------------------------------------------------------------------------------------------

// A pattern loop stays in the pattern that is playing: its start is a row, row 0 until an SB0 sets
// one, and it is kept when the pattern changes.
void patternLoop(ZSSChannel* c, int x)
{
    ZSSModule* m = current();
    if (x == 0) {
        c->loopStartRow = m->row;
        return;
    }
    if (c->loopCounter == 0) c->loopCounter = x + 1;
    c->loopCounter -= 1;
    if (c->loopCounter == 0) {
        // Done: a later SBx without a new SB0 loops from the row after this one.
        c->loopStartRow = m->row + 1 >= m->patternRows ? 0 : m->row + 1;
        return;
    }
    m->nextOrder = m->orderIndex.load();
    m->nextRow = c->loopStartRow;
    m->patternRows = -1;
}

void envelopeSwitch(ZSSVoice* v, int command)
{
    ZSSEnvelopeState* e = command <= 8 ? &v->volumeEnvelope : command <= 10 ? &v->panEnvelope : &v->pitchEnvelope;
    // 7, 9, 11 switch off; 8, 10, 12 on.
    if (command % 2) e->flags &= ~kEnvelopeOn;
    else e->flags |= kEnvelopeOn;
}

void special(ZSSChannel* c, int parameter)
{
    ZSSModule* m = current();
    ZSSVoice* v = c->voice;
    const int p = whole(c->specialMemory, parameter);
    const int x = low(p);
    switch (high(p)) {
    case 0x0:
        if (x == 2 || x == 3) c->filterSelect = x - 2;
        else if (x == 4) filterSwitch(c, false);
        else if (x == 5) filterSwitch(c, true);
        else if (x == 6) zssEchoOff();
        else if (x == 7) zssEchoOn();
        else if (x >= 8) setCutoff(c, kCutoffPresets[x - 8]);
        break;
    case 0x1:
        c->effectTick = cutoffDownTick;
        setCutoff(c, cutoffUp(selectedCutoff(c), x));
        break;
    case 0x2:
        c->effectTick = cutoffUpTick;
        setCutoff(c, cutoffDown(selectedCutoff(c), x));
        break;
    case 0x3:
        if (x < 4) c->vibratoWaveform = x;
        break;
    case 0x4:
        if (x < 4) c->tremoloWaveform = x;
        break;
    case 0x5:
        if (x < 4) c->panbrelloWaveform = x;
        break;
    case 0x6:
        m->rowDelay = x;
        m->rowPassTicks = 0;
        break;
    case 0x7:
        // S70..S72 cut, release or fade the channel's background notes, S73..S76 set the new-note
        // action of its current one.
        if (x <= it::kDcaNoteFade) {
            const int used = std::min(m->voicesInUse, m->voiceCount);
            for (int i = 0; i < used; ++i) {
                ZSSVoice* b = &m->voices[i];
                if (b->channel == c && b->state == kVoiceBackground) endNoteBy(b, x);
            }
        } else if (v && x <= 3 + it::kNnaNoteFade) {
            v->newNoteAction = x - 3;
        } else if (v && x <= 12) {
            envelopeSwitch(v, x);
        }
        break;
    case 0x8:
        setPan(c, x * 4 + 2);
        break;
    case 0xA: c->sampleOffsetMemory = (c->sampleOffsetMemory & 0xFFFF) + x * 65536; break;
    case 0xB: patternLoop(c, x); break;
    case 0xC:
        // SC0 cuts a tick into the row as SC1 does, as the format plays it.
        c->noteCutCountdown = std::max(x, 1);
        c->effectTick = noteCutTick;
        break;
    case 0xD: startNoteDelay(c); break;
    case 0xE:
        m->rowDelay = x * m->speed;
        m->rowPassTicks = x != 0 ? m->speed : 0;
        break;
    case 0x9:
        // S91 surround on, S90 off (the full profile's; the show's has none).
        if (m->profile == kZssProfileFull && x <= 1) {
            c->surround = x;
            if (v) v->surround = x;
        }
        break;
    default: break;  // SFx: nothing
    }
}

// ---- Effects A..Z ---------------------------------------------------------------------------------

// D, K and L: the volume slide (undone as D) with, for K and L, vibrato or portamento continuing;
// L's portamento keeps its direction and is not undone.
void volumeSlideFamily(ZSSChannel* c, int parameter, ZSSChannelTick slideRoutine, ZSSChannelTick continueRoutine)
{
    const int p = whole(c->volumeSlideMemory, parameter);
    ZSSVoice* v = c->voice;
    if (!v) return;
    if (slideRow(v->volume, p, 64, true))
        c->effectTick = slideRoutine;
    else if (slideOf(p) != Slide::None)
        c->effectTick = continueRoutine;
}

void sampleOffset(ZSSChannel* c, int parameter)
{
    if (parameter != 0)
        c->sampleOffsetMemory = static_cast<int32_t>((static_cast<uint32_t>(c->sampleOffsetMemory) & 0xFFFF0000u) +
                                                     static_cast<uint32_t>(parameter) * 256u);
    ZSSVoice* v = c->voice;
    if (!v || v->age != 0) return;
    uint64_t offset = static_cast<uint32_t>(c->sampleOffsetMemory);
    if (v->sourceRate > 0) offset = offset * static_cast<uint64_t>(zssMixer.rate) / static_cast<uint64_t>(v->sourceRate);
    // The offset and the length are compared in the same (possibly resampled) samples.
    if (offset >= static_cast<uint64_t>(std::max(v->length, 0))) return;
    v->position = ZSSPosition{0, static_cast<int32_t>(offset)};
}

void panSlide(ZSSChannel* c, int parameter)
{
    const int p = whole(c->panSlideMemory, parameter);
    ZSSVoice* v = c->voice;
    if (!v) return;
    switch (slideOf(p)) {
    case Slide::Up:
    case Slide::Down: c->effectTick = panSlideTick; break;
    case Slide::FineUp: c->pan = v->pan = std::max(v->pan - high(p), 0); break;
    case Slide::FineDown: c->pan = v->pan = std::min(v->pan + low(p), 64); break;
    case Slide::None: break;
    }
}

void tempo(ZSSChannel* c, int parameter)
{
    ZSSModule* m = current();
    int p = parameter;
    if (p == 0) p = c->tempoSlideMemory;
    else if (p < 0x20) c->tempoSlideMemory = p;
    if (p >= 0x20) {
        m->tempo = p;
        return;
    }
    c->effectTick = tempoSlideTick;
    // Undone without clamping.
    if (high(p) == 0) m->tempo += low(p);
    else m->tempo -= low(p);
}

void globalVolumeSlide(ZSSChannel* c, int parameter)
{
    const int p = whole(c->globalVolumeSlideMemory, parameter);
    if (slideRow(current()->globalVolume, p, 128, false)) c->effectTick = globalVolumeSlideTick;
}

void pitchSlideRow(ZSSChannel* c, int parameter, bool down)
{
    if (parameter != 0) rememberPitchSlide(c, parameter);
    const int p = c->pitchSlideMemory;
    ZSSVoice* v = c->voice;
    if (!v) return;
    if (p < 0xE0) {
        c->effectTick = down ? pitchDownTick : pitchUpTick;
        if (!fullSlides()) pitchStep64(v, down ? slideUp(p) : slideDown(p));
        return;
    }
    // Extra fine (0xE0..0xEF) and fine (0xF0..0xFF): one step now.
    if (fullSlides()) fullSlideStep(v, down ? -slideUnits(p) : slideUnits(p));
    else pitchStep64(v, down ? slideDown(p) : slideUp(p));
    if (down && v->frequency <= 0) stopVoice(v);
}

}  // namespace

void startRowPass(ZSSChannel* c)
{
    // The volume column's slides and portamento take their first-tick step back again; its fine slides
    // went with the note, which a pass does not read again.
    if (c->volumeCommand >= it::kVolSlideUp && c->volumeCommand <= it::kVolPortamento)
        runVolumeColumn(c, c->volumeCommand, c->volumeParameter);
    if (c->effect < 1 || c->effect > it::kEffectCount) return;
    // The note cut counts on across the passes; row delays and the pattern loop are the row's, once.
    if (c->effect == it::kEffectSpecial) {
        const int command = high(c->specialMemory);
        if (command == 0x6 || command == 0xB || command == 0xC || command == 0xE) return;
    }
    runEffect(c, c->effect, c->effectParameter);
}

void rememberPitchSlide(ZSSChannel* c, int value)
{
    c->pitchSlideMemory = value;
    if (!(current()->flags & it::kFlagCompatibleGxx)) c->portamentoSpeed = value;
}

void rememberPortamentoSpeed(ZSSChannel* c, int value)
{
    c->portamentoSpeed = value;
    if (!(current()->flags & it::kFlagCompatibleGxx)) c->pitchSlideMemory = value;
}

void runEffect(ZSSChannel* c, int effect, int parameter)
{
    ZSSModule* m = current();
    ZSSVoice* v = c->voice;
    switch (effect) {
    case it::kEffectSetSpeed: m->speed = parameter; break;  // 0 makes every tick start a row
    case it::kEffectPositionJump:
        if (parameter < m->orderCount) {
            m->nextOrder = parameter;
            m->patternRows = -1;
        }
        break;
    case it::kEffectPatternBreak:
        m->nextRow = parameter;
        m->patternRows = -1;
        break;
    case it::kEffectVolumeSlide: volumeSlideFamily(c, parameter, volumeSlideTick, nullptr); break;
    case it::kEffectPitchSlideDown: pitchSlideRow(c, parameter, true); break;
    case it::kEffectPitchSlideUp: pitchSlideRow(c, parameter, false); break;
    case it::kEffectTonePortamento:
        if (parameter != 0) rememberPortamentoSpeed(c, parameter);
        startPortamento(c, &c->effectTick);
        break;
    case it::kEffectVibrato:
        nibbles(c->vibratoMemory, parameter);
        c->fineVibrato = 0;
        if (v) c->effectTick = vibratoTick;
        break;
    case it::kEffectTremor:
        nibbles(c->tremorMemory, parameter);
        if (v) c->effectTick = tremorTick;
        break;
    case it::kEffectArpeggio:
        whole(c->arpeggioMemory, parameter);
        if (v) c->effectTick = arpeggioTick;
        break;
    case it::kEffectVibratoVolumeSlide:
        volumeSlideFamily(c, parameter, volumeSlideVibratoTick, vibratoContinue);
        break;
    case it::kEffectPortamentoVolumeSlide:
        volumeSlideFamily(c, parameter, volumeSlidePortamentoTick, portamentoTick);
        break;
    case it::kEffectChannelVolume:
        if (parameter <= 64) c->volume = parameter;
        break;
    case it::kEffectChannelVolumeSlide: {
        const int p = whole(c->channelVolumeSlideMemory, parameter);
        if (slideRow(c->volume, p, 64, true)) c->effectTick = channelVolumeSlideTick;
        break;
    }
    case it::kEffectSampleOffset: sampleOffset(c, parameter); break;
    case it::kEffectPanSlide: panSlide(c, parameter); break;
    case it::kEffectRetrigger:
        whole(c->retriggerMemory, parameter);
        if (v) c->effectTick = retriggerTick;
        break;
    case it::kEffectTremolo:
        nibbles(c->tremoloMemory, parameter);
        if (v) c->effectTick = tremoloTick;
        break;
    case it::kEffectSpecial: special(c, parameter); break;
    case it::kEffectTempo: tempo(c, parameter); break;
    case it::kEffectFineVibrato:
        nibbles(c->vibratoMemory, parameter);
        c->fineVibrato = 1;
        if (v) c->effectTick = fineVibratoTick;
        break;
    case it::kEffectGlobalVolume:
        if (parameter <= 128) m->globalVolume = parameter;
        break;
    case it::kEffectGlobalVolumeSlide: globalVolumeSlide(c, parameter); break;
    case it::kEffectSetPan:
        setPan(c, (parameter + 2) >> 2);
        break;
    case it::kEffectPanbrello:
        nibbles(c->panbrelloMemory, parameter);
        if (v) c->effectTick = panbrelloTick;
        break;
    case it::kEffectMacro:
        // The full profile plays the default macros: Z00..Z7F set the filter's cutoff, Z80..Z8F its
        // resonance, for the note that sounds and the channel's next ones. The show's has none.
        if (m->profile != kZssProfileFull || parameter > 0x8F) break;
        if (parameter < 0x80) c->filterCutoff = parameter;
        else c->filterResonance = (parameter & 15) * 8;
        if (v) {
            v->filterCutoff = c->filterCutoff;
            v->filterResonance = c->filterResonance;
        }
        break;
    default: break;
    }
}

namespace {

void volumeColumnSlideUpTick(ZSSChannel* c)
{
    if (c->voice) c->voice->volume = std::min(c->voice->volume + c->volumeColumnSlideMemory, 64);
}
void volumeColumnSlideDownTick(ZSSChannel* c)
{
    if (c->voice) c->voice->volume = std::max(c->voice->volume - c->volumeColumnSlideMemory, 0);
}

}  // namespace

void runVolumeColumn(ZSSChannel* c, int command, int x)
{
    ZSSVoice* v = c->voice;
    if (!v) return;
    switch (command) {
    case it::kVolFineUp: v->volume = std::min(v->volume + whole(c->volumeColumnSlideMemory, x), 64); break;
    case it::kVolFineDown: v->volume = std::max(v->volume - whole(c->volumeColumnSlideMemory, x), 0); break;
    case it::kVolSlideUp:
        c->volumeTick = volumeColumnSlideUpTick;
        v->volume -= whole(c->volumeColumnSlideMemory, x);
        break;
    case it::kVolSlideDown:
        c->volumeTick = volumeColumnSlideDownTick;
        v->volume += whole(c->volumeColumnSlideMemory, x);
        break;
    case it::kVolPitchDown:
    case it::kVolPitchUp: {
        const bool down = command == it::kVolPitchDown;
        if (x != 0) rememberPitchSlide(c, x * 4);
        c->volumeTick = down ? pitchDownTick : pitchUpTick;
        if (!fullSlides()) pitchStep32(v, down ? slideUp(c->pitchSlideMemory) : slideDown(c->pitchSlideMemory));
        break;
    }
    case it::kVolPortamento:
        if (x != 0) rememberPortamentoSpeed(c, kVolumeColumnPortamentoSpeeds[x]);
        startPortamento(c, &c->volumeTick);
        break;
    case it::kVolVibrato:
        if (x != 0) c->vibratoMemory = (c->vibratoMemory & 0xF0) | x;
        c->fineVibrato = 0;
        c->volumeTick = vibratoTick;
        break;
    default: break;
    }
}

}  // namespace zelk
