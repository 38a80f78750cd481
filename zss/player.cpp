// The IT player: ticks and rows, the order list, packed pattern decoding with the channels' mask
// memory, notes with new-note actions and duplicate checks, voice allocation and the volume column.
// Pattern data is read through a bounds-checked cursor: a row that runs past the pattern's bytes ends
// there, and a note outside 0..119 never indexes the 120-entry note table.
#include <algorithm>
#include <mutex>
#include <utility>

#include "zss/it_format.h"
#include "zss/mixer_state.h"
#include "zss/player_local.h"

namespace zelk {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// A tempo of 0 from the file would make the block size divide by zero; it plays at the slowest
// tempo the effects can set.
constexpr int kMinimumTempo = 32;

struct Entry {
    int channel;
    int note = kAbsent;
    int instrument = kAbsent;
    int volume = kAbsent;
    int effect = kAbsent;
    int parameter = 0;
};

// Reads the next byte of the current pattern; false at the end of its data.
bool nextByte(ZSSModule* m, const ZSSPattern& p, int* value)
{
    if (m->patternReadPosition < 0 || m->patternReadPosition >= p.dataLength) {
        m->patternReadPosition = p.dataLength;
        return false;
    }
    *value = p.data[m->patternReadPosition++];
    return true;
}

// Decodes one channel entry of the row at the read position into *e, updating the channel's pattern
// decoding memory. False when the row ends (a 0 byte, or the end of the pattern's data).
bool decodeEntry(ZSSModule* m, Entry* e)
{
    if (m->patternNumber < 0 || m->patternNumber >= m->patternCount) return false;
    const ZSSPattern& p = m->patterns[m->patternNumber];
    int b;
    if (!nextByte(m, p, &b) || b == 0) return false;
    *e = Entry{(b - 1) & (kChannelCount - 1)};
    ZSSChannel& c = m->channels[e->channel];
    if (b & 0x80) {
        int mask;
        if (!nextByte(m, p, &mask)) return false;
        c.lastMask = mask;
    }
    const int mask = c.lastMask;
    int v;
    if (mask & 1) {
        if (!nextByte(m, p, &v)) return false;
        c.lastNote = v;
        e->note = v;
    }
    if (mask & 2) {
        if (!nextByte(m, p, &v)) return false;
        c.lastInstrument = v - 1;
        e->instrument = v - 1;
    }
    if (mask & 4) {
        if (!nextByte(m, p, &v)) return false;
        c.lastVolume = v;
        e->volume = v;
    }
    if (mask & 8) {
        int parameter;
        if (!nextByte(m, p, &v) || !nextByte(m, p, &parameter)) return false;
        c.lastEffect = v;
        c.lastEffectParameter = parameter;
        e->effect = v;
        e->parameter = parameter;
    }
    if (mask & 16) e->note = c.lastNote;
    if (mask & 32) e->instrument = c.lastInstrument;
    if (mask & 64) e->volume = c.lastVolume;
    if (mask & 128) {
        e->effect = c.lastEffect;
        e->parameter = c.lastEffectParameter;
    }
    return true;
}

bool isNote(int note) { return note >= 0 && note < kNoteCount; }

void resetChannel(ZSSChannel& c, bool full)
{
    // The pattern decoding memory is kept; the rest starts over.
    const int32_t initialVolume = c.initialVolume, initialPan = c.initialPan;
    const int32_t lastMask = c.lastMask, lastNote = c.lastNote, lastInstrument = c.lastInstrument,
                  lastVolume = c.lastVolume, lastEffect = c.lastEffect, lastParameter = c.lastEffectParameter;
    c = ZSSChannel{};
    c.initialVolume = initialVolume;
    c.initialPan = initialPan;
    c.lastMask = lastMask;
    c.lastNote = lastNote;
    c.lastInstrument = lastInstrument;
    c.lastVolume = lastVolume;
    c.lastEffect = lastEffect;
    c.lastEffectParameter = lastParameter;
    c.volume = (initialPan & 0x80) ? 0 : initialVolume;
    c.pan = initialPan;
    // The full profile reads the header's pan 100 as surround.
    if (full && (initialPan & 0x7F) == kSurroundPan) {
        c.pan = 32;
        c.surround = 1;
    }
    c.filterCutoff = kFilterOpenCutoff;
    c.volumeCommand = kAbsent;
    c.effect = kAbsent;
}

// Starts the pattern that the next order names at the next row; at the end of the order list the song
// starts again. False when the song cannot go on (a module without a playable order).
bool startNextPattern(ZSSModule* m)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        int order = m->nextOrder;
        while (order >= 0 && order < m->orderCount && m->orders[order] == it::kOrderSkip) ++order;
        // An order index past the list (no final 255) ends the song like a 255 does.
        const bool ended = order < 0 || order >= m->orderCount || m->orders[order] == it::kOrderEnd ||
                           m->orders[order] >= m->patternCount;
        if (ended) {
            m->restarts += 1;
            zssStartModule(m);
            m->tick = 0;
            continue;
        }
        m->orderIndex.store(order);
        m->row = m->nextRow;
        m->patternNumber = m->orders[order];
        const ZSSPattern& p = m->patterns[m->patternNumber];
        m->patternRows = p.rows;
        m->patternReadPosition = 0;
        // Rows before the start row only update the pattern decoding memory; a start row beyond the
        // pattern stops at the end of its data.
        Entry e;
        for (int r = 0; r < m->row && m->patternReadPosition < p.dataLength; ++r)
            while (decodeEntry(m, &e)) {
            }
        m->nextOrder = order + 1;
        m->nextRow = 0;
        return true;
    }
    return false;
}

int panChoice(const ZSSChannel* c, const ZSSInstrument* ins, const ZSSSample* s)
{
    if (!(ins->defaultPan & 0x80)) return ins->defaultPan;
    if (s->defaultPan & 0x80) return s->defaultPan - 128;
    return c->pan;
}

// Instrument volume with its random variation, and the pan offset (random variation plus pitch-pan
// separation), from the instrument and sample of a note.
void levelsForNote(ZSSModule* m, ZSSVoice* v, const ZSSInstrument* ins, const ZSSSample* s, int note)
{
    const int32_t randomVolume = (nextRandomTableValue() * ins->randomVolume) >> 15;
    v->instrumentVolume = ((ins->globalVolume + randomVolume) * s->globalVolume * m->currentMixVolume) >> 12;
    const int32_t randomPan = (nextRandomTableValue() * ins->randomPan) >> 15;
    v->panOffset = randomPan + (((note - ins->pitchPanCentre) * ins->pitchPanSeparation) >> 3);
}

ZSSEnvelopeState envelopeFrom(const ZSSEnvelope& e)
{
    return {e.flags, e.sustainStart, e.sustainEnd, e.loopStart, e.loopEnd, e.length, 0, kEnvelopeNoValue, e.table};
}

bool isVolumeColumnPortamento(int value)
{
    return value >= it::kVolPortamentoFirst && value <= it::kVolPortamentoLast;
}

// The sample's data, loops and flags for the mixer; the play position is the caller's.
void takeSample(ZSSVoice* v, ZSSSample* s)
{
    v->sample = s;
    v->sampleFlags = s->flags;
    v->length = s->length;
    v->data = s->data;
    v->loopStart = s->loopStart;
    v->loopEnd = s->loopEnd;
    v->sustainStart = s->sustainStart;
    v->sustainEnd = s->sustainEnd;
    v->sourceRate = s->sourceRate;
}

// Envelopes with the carry flag go on from where the channel's last note of the same instrument is,
// whatever its new-note action does to it; not after that note was cut. Taken before the new-note
// action, which may free the old voice for the new note.
struct CarriedEnvelopes {
    bool valid = false;
    ZSSEnvelopeState volume, pan, pitch;
};

CarriedEnvelopes carriedFrom(const ZSSVoice* previous, const ZSSInstrument* ins)
{
    if (!previous || previous->state != kVoiceActive || previous->instrument != ins) return {};
    return {true, previous->volumeEnvelope, previous->panEnvelope, previous->pitchEnvelope};
}

void carryInto(ZSSVoice* v, const CarriedEnvelopes& carried)
{
    if (!carried.valid) return;
    const std::pair<ZSSEnvelopeState*, const ZSSEnvelopeState*> pairs[] = {
        {&v->volumeEnvelope, &carried.volume}, {&v->panEnvelope, &carried.pan}, {&v->pitchEnvelope, &carried.pitch}};
    for (const auto& [now, before] : pairs) {
        if (!(now->flags & it::kEnvFlagCarry)) continue;
        now->position = before->position;
        now->value = before->value;
    }
}

// A lone instrument number of the channel's playing instrument: the voice takes the instrument's levels,
// but its sample plays on at its pitch and its envelopes run on where they are.
void refreshVoice(ZSSModule* m, ZSSChannel* c, ZSSVoice* v, const ZSSInstrument* ins, const ZSSSample* s, int note)
{
    v->state = kVoiceActive;
    v->flags = 0;
    levelsForNote(m, v, ins, s, note);
    v->volume = s->defaultVolume;
    v->pan = panChoice(c, ins, s);
    v->fadeVolume = 1024;
}

// What becomes of the channel's sounding note when a new note starts on the channel.
void applyNewNoteAction(ZSSVoice* old)
{
    if (!old || old->state != kVoiceActive) return;
    switch (old->newNoteAction) {
    case it::kNnaCut: stopVoice(old); break;
    case it::kNnaContinue: old->state = kVoiceBackground; break;
    case it::kNnaNoteOff:
        old->state = kVoiceBackground;
        old->flags |= kVoiceKeyReleased;
        break;
    case it::kNnaNoteFade:
        old->state = kVoiceBackground;
        old->flags |= kVoiceFading;
        break;
    default: break;
    }
}

// By the old note's own check: the same instrument and, for the note and sample kinds, the same
// pattern note or sample as well.
bool isDuplicate(const ZSSVoice* old, int note, const ZSSSample* s, const ZSSInstrument* ins)
{
    if (old->instrument != ins) return false;
    switch (old->duplicateCheckType) {
    case it::kDctNote: return old->note == note;
    case it::kDctSample: return old->sample == s;
    case it::kDctInstrument: return true;
    default: return false;
    }
}

// The duplicate check covers every note the channel still has sounding, in the background too.
void checkDuplicates(ZSSModule* m, const ZSSChannel* c, int note, const ZSSSample* s, const ZSSInstrument* ins)
{
    const int used = std::min(m->voicesInUse, m->voiceCount);
    for (int i = 0; i < used; ++i) {
        ZSSVoice* v = &m->voices[i];
        if (v->channel == c && v->state != kVoiceFree && isDuplicate(v, note, s, ins))
            endNoteBy(v, v->duplicateCheckAction);
    }
}

// Takes a voice for the note, links it to the channel and sets it up from the instrument and sample.
ZSSVoice* startVoice(ZSSModule* m, ZSSChannel* c, ZSSInstrument* ins, ZSSSample* s, int note)
{
    bool wasFree;
    ZSSVoice* v = chooseVoice(m, &wasFree);
    const int index = static_cast<int>(v - m->voices);
    m->voicesInUse = wasFree ? std::max(m->voicesInUse, index + 1) : m->voiceCount;

    c->voice = v;
    v->channel = c;
    c->fadedFrequency = 0;
    c->tremorPhase = c->tremorCounter = 0;
    c->arpeggioStep = 0;
    c->retriggerCounter = 0;
    c->panbrelloHold = 0;
    c->vibratoSpeed = c->vibratoDepth = c->vibratoPosition = 0;
    c->tremoloSpeed = c->tremoloDepth = c->tremoloPosition = 0;
    c->panbrelloSpeed = c->panbrelloDepth = c->panbrelloPosition = 0;

    v->state = kVoiceActive;
    v->flags = 0;
    v->instrument = ins;
    v->note = note;
    v->silentTicks = 0;
    v->age = 0;
    levelsForNote(m, v, ins, s, note);
    v->volume = s->defaultVolume;
    v->pan = panChoice(c, ins, s);
    // An instrument or sample pan ends the channel's surround.
    if (!(ins->defaultPan & 0x80) || (s->defaultPan & 0x80)) c->surround = 0;
    v->surround = c->surround;
    // A new note takes the instrument's filter settings where it has them, else the channel's, and
    // starts the filter afresh.
    if (ins->filterCutoff & 0x80) c->filterCutoff = ins->filterCutoff & 0x7F;
    if (ins->filterResonance & 0x80) c->filterResonance = ins->filterResonance & 0x7F;
    v->filterCutoff = c->filterCutoff;
    v->filterResonance = c->filterResonance;
    v->filterActive = 0;
    for (int side = 0; side < 2; ++side) v->filterHistory1[side] = v->filterHistory2[side] = 0;
    v->frequency = ins->notes[note].frequency;
    v->fadeVolume = 1024;
    v->fadeOut = ins->fadeOut;
    v->newNoteAction = ins->newNoteAction;
    v->duplicateCheckType = ins->duplicateCheckType;
    v->duplicateCheckAction = ins->duplicateCheckAction;
    v->volumeEnvelope = envelopeFrom(ins->volumeEnvelope);
    v->panEnvelope = envelopeFrom(ins->panEnvelope);
    v->pitchEnvelope = envelopeFrom(ins->pitchEnvelope);
    takeSample(v, s);
    v->position = ZSSPosition{0, 0};
    v->direction = 0;
    v->vibratoSpeed = s->vibratoSpeed;
    v->vibratoDepth = s->vibratoDepth;
    v->vibratoSweep = s->vibratoSweep;
    v->vibratoWaveform = s->vibratoWaveform;
    v->vibratoPosition = v->vibratoCurrentDepth = v->vibratoSweepCounter = 0;
    return v;
}

// The full profile's instrument number on a note that plays on starts its envelopes again (those
// without carry) where the module's flags say so: a lone one with old effects, one beside a tone
// portamento with compatible Gxx (as openmpt123 plays them; Schism keeps them going on a held note).
void restartEnvelopes(const ZSSModule* m, ZSSVoice* v, int flag)
{
    if (m->profile != kZssProfileFull || !(m->flags & flag) || !v->instrument) return;
    const ZSSInstrument* ins = v->instrument;
    const std::pair<ZSSEnvelopeState*, const ZSSEnvelope*> pairs[] = {
        {&v->volumeEnvelope, &ins->volumeEnvelope}, {&v->panEnvelope, &ins->panEnvelope}, {&v->pitchEnvelope, &ins->pitchEnvelope}};
    for (const auto& [state, envelope] : pairs)
        if (!(state->flags & it::kEnvFlagCarry)) *state = envelopeFrom(*envelope);
}

// A tone portamento with an instrument number slides on with the sample that instrument maps the
// note to (unless the module asks for compatible Gxx): the voice changes sample where it is, from
// the start when it is past the new one's end.
void switchForPortamento(ZSSModule* m, ZSSVoice* v, int instrument, int note)
{
    if (static_cast<uint32_t>(instrument) >= static_cast<uint32_t>(m->instrumentCount) || !isNote(note)) return;
    ZSSInstrument* ins = &m->instruments[instrument];
    ZSSSample* s = ins->notes[note].sample;
    if (!s) return;
    v->instrument = ins;
    if (s == v->sample) return;
    takeSample(v, s);
    if (v->position.index >= s->length || m->profile == kZssProfileFull) {
        v->position = ZSSPosition{0, 0};
        v->direction = 0;
    }
}

// Where a tone portamento goes: the key's frequency. In the full profile, when the voice plays on with
// another sample than the key's (compatible Gxx keeps it), that note's frequency for the sample playing.
int32_t portamentoTargetOf(const ZSSModule* m, const ZSSVoice* v, const ZSSNoteMapping& map)
{
    if (m->profile != kZssProfileFull || !v->sample || v->sample == map.sample || map.sample->c5Speed <= 0)
        return map.frequency;
    const int64_t f = static_cast<int64_t>(map.frequency) * v->sample->c5Speed / map.sample->c5Speed;
    return static_cast<int32_t>(std::min<int64_t>(f, INT32_MAX));
}

}  // namespace

void endNoteBy(ZSSVoice* v, int action)
{
    switch (action) {
    case it::kDcaCut: stopVoice(v); break;
    case it::kDcaNoteOff: v->flags |= kVoiceKeyReleased; break;
    case it::kDcaNoteFade: v->flags |= kVoiceFading; break;
    default: break;
    }
}

ZSSVoice* chooseVoice(ZSSModule* m, bool* wasFree)
{
    ZSSVoice* chosen = nullptr;
    for (int i = 0; i < m->voiceCount && !chosen; ++i)
        if (m->voices[i].state == kVoiceFree) chosen = &m->voices[i];
    *wasFree = chosen != nullptr;
    for (int i = 0; i < m->voiceCount && !*wasFree; ++i) {
        ZSSVoice* v = &m->voices[i];
        if (v->state == kVoiceBackground && (!chosen || v->finalVolume < chosen->finalVolume)) chosen = v;
    }
    if (!chosen) chosen = &m->voices[0];
    stopVoice(chosen);
    return chosen;
}

void zssStartModule(ZSSModule* m)
{
    if (!m) return;
    Lock hold(zssMixer.lock);
    zssMixer.module = m;
    zssMixer.sequencerTick = sequencerTick;
    zssMixer.processRow = processRow;
    m->globalVolume = m->initialGlobalVolume;
    m->currentMixVolume = m->mixVolume;
    m->speed = m->initialSpeed;
    m->tempo = m->initialTempo != 0 ? m->initialTempo : kMinimumTempo;
    m->patternRows = -1;
    m->tick = -1;
    m->nextOrder = 0;
    m->nextRow = 0;
    m->rowDelay = 0;
    m->rowPassTicks = 0;
    for (int i = 0; i < m->voiceCount; ++i) {
        m->voices[i].state = kVoiceFree;
        m->voices[i].channel = nullptr;
    }
    for (ZSSChannel& c : m->channels) resetChannel(c, m->profile == kZssProfileFull);
    zssEchoOff();
    zssLowPassOn(1000);
    zssLowPassOff();
    zssHighPassOn(1000);
    zssHighPassOff();
    zssMixer.stateFlags.fetch_or(kStatePlaying);
}

void zssStopModule()
{
    Lock hold(zssMixer.lock);
    zssMixer.stateFlags.fetch_and(~kStatePlaying);
}

int zssSetPosition(int order, int row)
{
    Lock hold(zssMixer.lock);
    ZSSModule* m = zssMixer.module;
    const bool orderOk = m && order >= 0 && order < m->orderCount - 1 && m->orders[order] < it::kOrderSkip &&
                         m->orders[order] < m->patternCount;
    if (!orderOk || row < 0 || row >= m->patterns[m->orders[order]].rows) {
        zssStatus = kZssConvenienceError;
        return 0;
    }
    const int used = std::min(m->voicesInUse, m->voiceCount);
    for (int i = 0; i < used; ++i) m->voices[i].state = kVoiceFree;
    for (ZSSChannel& c : m->channels) {
        c.voice = nullptr;
        c.fadedFrequency = 0;
    }
    m->nextOrder = order;
    m->nextRow = row;
    m->patternRows = -1;
    zssStatus = kZssOk;
    return 1;
}

void sequencerTick()
{
    ZSSModule* m = zssMixer.module;
    m->tick += 1;
    if (m->tick != 0) {
        if (static_cast<uint32_t>(m->tick) < static_cast<uint32_t>(m->speed)) return;
        if (m->rowDelay != 0) {
            m->rowDelay -= 1;
            if (m->rowPassTicks > 0 && m->tick % m->rowPassTicks == 0)
                for (ZSSChannel& c : m->channels) startRowPass(&c);
            return;
        }
    }
    m->row += 1;
    m->tick = 0;
    m->rowPassTicks = 0;
    // A row at or past the pattern's rows (after a break or loop beyond them) ends the pattern too.
    if (m->patternRows != -1 && m->row < m->patternRows) return;
    if (!startNextPattern(m)) zssMixer.stateFlags.fetch_and(~kStatePlaying);
}

void processRow()
{
    ZSSModule* m = zssMixer.module;
    // A channel the row does not name has no effect or volume command on it (a further pass of the row
    // looks).
    for (ZSSChannel& c : m->channels) {
        c.volumeTick = c.effectTick = nullptr;
        c.effect = c.volumeCommand = kAbsent;
    }
    Entry e;
    while (decodeEntry(m, &e)) {
        ZSSChannel* c = &m->channels[e.channel];
        int32_t slideFrom = 0;
        if (e.effect == it::kEffectTonePortamento || isVolumeColumnPortamento(e.volume)) {
            const bool inEffect = e.effect == it::kEffectTonePortamento;
            if (!c->voice && c->fadedFrequency != 0 && isNote(e.note)) {
                // Onto a note a note off has faded out, the note starts again (its sample from the
                // start, its envelopes and fade afresh) but slides there from the faded note's pitch,
                // as openmpt123 plays it (Schism plays nothing).
                slideFrom = c->fadedFrequency;
            } else if (!c->voice) {
                if (inEffect) {
                    if (e.parameter != 0) rememberPortamentoSpeed(c, e.parameter);
                    e.effect = kAbsent;
                }
                if (isVolumeColumnPortamento(e.volume)) {
                    const int x = e.volume - it::kVolPortamentoFirst;
                    if (x != 0) rememberPortamentoSpeed(c, kVolumeColumnPortamentoSpeeds[x]);
                    e.volume = kAbsent;
                }
            } else {
                ZSSVoice* v = c->voice;
                if (e.instrument != kAbsent) {
                    if (!(m->flags & it::kFlagCompatibleGxx))
                        switchForPortamento(m, v, e.instrument, isNote(e.note) ? e.note : v->note);
                    restartEnvelopes(m, v, it::kFlagCompatibleGxx);
                    e.instrument = kAbsent;
                    if (v->sample) v->volume = v->sample->defaultVolume;
                }
                // Only a real note is a target: a note off or cut with a portamento still acts, and a
                // key without a sample leaves the target where it was.
                if (isNote(e.note)) {
                    const ZSSNoteMapping& map = v->instrument->notes[e.note];
                    if (map.sample) c->portamentoTarget = portamentoTargetOf(m, v, map);
                    e.note = kAbsent;
                }
            }
        }
        // S00 repeats the channel's last S command, so a repeated SDx delays its note as well.
        const int special = e.parameter != 0 ? e.parameter : c->specialMemory;
        if (e.effect == it::kEffectSpecial && (special & 0xF0) == 0xD0) {
            c->delayedNote = e.note;
            c->delayedInstrument = e.instrument;
            c->delayedVolume = e.volume;
        } else {
            triggerNote(c, e.note, e.instrument);
            if (slideFrom != 0 && c->voice) {
                c->portamentoTarget = c->voice->frequency;
                c->voice->frequency = slideFrom;
            }
            applyVolumeColumn(c, e.volume);
        }
        applyEffect(c, e.effect, e.parameter);
    }
}

void triggerNote(ZSSChannel* c, int note, int instrument)
{
    ZSSModule* m = zssMixer.module;
    if (note == kAbsent && instrument == kAbsent) return;
    const bool noteAbsent = note == kAbsent;
    const bool instrumentAbsent = instrument == kAbsent;
    int rememberedVolume = 0;
    if (noteAbsent) note = c->lastNote;
    if (instrumentAbsent) {
        instrument = c->lastInstrument;
        rememberedVolume = c->voice ? c->voice->volume : c->savedVolume;
    }
    // With old effects (full profile), a lone instrument number after a note off or fade takes the
    // note that still sounds, which it then starts again (below), as openmpt123 plays it.
    if (noteAbsent && !instrumentAbsent && m->profile == kZssProfileFull && (m->flags & it::kFlagOldEffects) &&
        c->voice && c->voice->state == kVoiceActive && isNote(c->voice->note))
        note = c->voice->note;
    if (note == kNoteOff) {
        if (c->voice && c->voice->state == kVoiceActive) c->voice->flags |= kVoiceKeyReleased;
        return;
    }
    if (note == kNoteCut) {
        if (c->voice && c->voice->state == kVoiceActive) stopVoice(c->voice);
        return;
    }
    // Every other value past the notes (120..253) is a note fade: the note fades out with its key
    // held, so a sustain loop goes on holding it meanwhile.
    if (note >= kNoteCount) {
        if (c->voice && c->voice->state == kVoiceActive) c->voice->flags |= kVoiceFading;
        return;
    }
    // A note memory the data never set plays nothing.
    if (!isNote(note)) return;
    if (static_cast<uint32_t>(instrument) >= static_cast<uint32_t>(m->instrumentCount)) return;
    ZSSInstrument* ins = &m->instruments[instrument];
    ZSSSample* s = ins->notes[note].sample;
    if (!s) return;

    // A lone instrument number of the instrument that is playing refreshes its note; of another
    // instrument it starts the last note afresh with that instrument, like a note would.
    if (noteAbsent && c->voice && c->voice->instrument == ins) {
        refreshVoice(m, c, c->voice, ins, s, note);
        restartEnvelopes(m, c->voice, it::kFlagOldEffects);
        return;
    }
    const CarriedEnvelopes carried = carriedFrom(c->voice, ins);
    applyNewNoteAction(c->voice);
    checkDuplicates(m, c, note, s, ins);
    carryInto(startVoice(m, c, ins, s, note), carried);
    if (instrumentAbsent) {
        // The note keeps the channel's volume; its pan comes from the instrument, sample or channel
        // as for any note.
        applyVolumeColumn(c, rememberedVolume);
    }
}

void applyVolumeColumn(ZSSChannel* c, int value)
{
    ZSSVoice* v = c->voice;
    c->volumeCommand = kAbsent;
    c->volumeTick = nullptr;
    if (value == kAbsent || !v || v->state != kVoiceActive) return;
    if (value >= 0 && value <= it::kVolSetVolumeLast) {
        v->volume = value;
    } else if (value >= it::kVolSetPanFirst && value <= it::kVolSetPanLast) {
        v->pan = value - it::kVolSetPanFirst;
        v->panOffset = 0;
        c->pan = v->pan;
        c->surround = v->surround = 0;
    } else if (value >= it::kVolSlidesFirst && value <= it::kVolSlidesLast) {
        c->volumeCommand = it::kVolFineUp + (value - it::kVolSlidesFirst) / it::kVolCommandValues;
        c->volumeParameter = (value - it::kVolSlidesFirst) % it::kVolCommandValues;
        runVolumeColumn(c, c->volumeCommand, c->volumeParameter);
    } else if (value >= it::kVolPortamentoFirst && value <= it::kVolVibratoLast) {
        c->volumeCommand = it::kVolPortamento + (value - it::kVolPortamentoFirst) / it::kVolCommandValues;
        c->volumeParameter = (value - it::kVolPortamentoFirst) % it::kVolCommandValues;
        runVolumeColumn(c, c->volumeCommand, c->volumeParameter);
    }
}

void applyEffect(ZSSChannel* c, int effect, int parameter)
{
    // Absent, 0 and numbers past Z have no handler.
    if (effect < 1 || effect > it::kEffectCount) {
        c->effect = kAbsent;
        c->effectTick = nullptr;
        return;
    }
    c->effectParameter = parameter;
    runEffect(c, effect, parameter);
    c->effect = effect;
}

}  // namespace zelk
