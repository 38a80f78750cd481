// The per-tick voice update: envelopes, automatic vibrato, fading and the final frequency, volume, pan
// and stereo volumes the mixer reads. Arithmetic is 32-bit with wrapping products unless noted.
#include <algorithm>
#include <cmath>

#include "zss/arithmetic.h"
#include "zss/mixer_state.h"
#include "zss/voice_update.h"

namespace zelk {
namespace {

int32_t valueOr(const ZSSEnvelopeState& e, int32_t none) { return e.value == kEnvelopeNoValue ? none : e.value; }

void stepAutoVibrato(ZSSVoice* v)
{
    v->vibratoPosition = (v->vibratoPosition + v->vibratoSpeed) & 255;
    // The sweep accumulates in the low byte of the counter; each carry out of it deepens the vibrato.
    const int32_t low = (v->vibratoSweepCounter & 255) + v->vibratoSweep;
    v->vibratoSweepCounter = (v->vibratoSweepCounter & ~255) | (low & 255);
    if (low > 255) v->vibratoCurrentDepth += 1;
    v->vibratoCurrentDepth = std::min(v->vibratoCurrentDepth, v->vibratoDepth);
    const int32_t wave = waveformAt(v->vibratoWaveform & 3, v->vibratoPosition);
    // +128 every tick, depth 0 included: it is the centre row of pitchTable.
    v->pitchOffset += (wrapMul(wave, v->vibratoCurrentDepth) >> 15) + 128;
    v->pitchOffset = std::clamp(v->pitchOffset, 0, kPitchRows - 1);
}

int32_t finalFrequencyOf(const ZSSVoice* v)
{
    // Pitch envelope values outside -32..32 (possible in a file) would leave pitchTable.
    const int column = std::clamp(valueOr(v->pitchEnvelope, 0) + 32, 0, kPitchColumns - 1);
    const int64_t factor = pitchAt(v->pitchOffset, column);
    const uint32_t scaled = static_cast<uint32_t>(static_cast<uint64_t>(factor * v->frequency) >> 13);
    return static_cast<int32_t>(scaled + static_cast<uint32_t>(v->frequency) + static_cast<uint32_t>(v->frequencyDelta));
}

int32_t finalVolumeOf(const ZSSModule* module, const ZSSVoice* v)
{
    const int32_t e = valueOr(v->volumeEnvelope, 64);
    // Tremolo and tremor move the volume within 0..64: at full volume a tremolo only dips.
    const int32_t volume = std::clamp(v->volume + v->volumeDelta, 0, 64);
    int32_t t = wrapMul(wrapMul(wrapMul(e, volume), v->instrumentVolume), v->fadeVolume);
    if (v->channel) t = wrapMul(t >> 6, v->channel->volume);
    t = wrapMul(t >> 7, module->globalVolume) >> 22;
    return std::clamp(t, 0, 255);
}

bool runs(const ZSSEnvelopeState& e) { return (e.flags & kEnvelopeOn) && e.table && e.length >= 0; }

// When the fade starts. A released key fades a note at once only when its volume envelope cannot end
// by itself (off, or looping); otherwise the envelope plays on past its sustain, and the fade starts
// when it reaches its end with nothing holding it, key released or not.
bool volumeEnvelopeLetsGo(const ZSSVoice* v)
{
    const ZSSEnvelopeState& e = v->volumeEnvelope;
    const bool released = v->flags & kVoiceKeyReleased;
    if (!runs(e)) {
        // A volume envelope that S77 switched off after it had run past its last node fades too.
        return released || (!(e.flags & kEnvelopeOn) && e.position > e.length);
    }
    if (e.flags & kEnvelopeLoop) return released;
    const bool sustained = !released && (e.flags & kEnvelopeSustainLoop);
    return !sustained && e.position > e.length;
}

}  // namespace

void stepEnvelope(ZSSVoice* voice, ZSSEnvelopeState* envelope)
{
    ZSSEnvelopeState& e = *envelope;
    // An envelope without nodes has no table and never runs.
    if (!runs(e)) return;
    const int32_t i = std::clamp(e.position, 0, e.length);
    e.value = e.table[i];
    e.position = i + 1;
    // The position wraps as it passes the end of its range, so a key released on the tick after the
    // end of a sustain loop still goes round that loop once more.
    const bool keyHeld = !(voice->flags & kVoiceKeyReleased);
    if (keyHeld && (e.flags & kEnvelopeSustainLoop)) {
        if (e.position > e.sustainEnd) e.position = e.sustainStart;
    } else if (e.flags & kEnvelopeLoop) {
        if (e.position > e.loopEnd) e.position = e.loopStart;
    }
}

void updateVoice(ZSSModule* module, ZSSVoice* v)
{
    stepEnvelope(v, &v->volumeEnvelope);
    stepEnvelope(v, &v->panEnvelope);
    stepEnvelope(v, &v->pitchEnvelope);
    stepAutoVibrato(v);

    v->finalFrequency = finalFrequencyOf(v);
    v->step = stepForFrequency(v->finalFrequency);

    if (volumeEnvelopeLetsGo(v)) v->flags |= kVoiceFading;
    if (v->flags & kVoiceFading) {
        v->fadeVolume -= v->fadeOut;
        if (v->fadeVolume <= 0) {
            stopVoice(v);
            return;
        }
    }

    v->finalVolume = finalVolumeOf(module, v);
    const int32_t p = valueOr(v->panEnvelope, 0);
    v->finalPan = std::clamp(p + (p >> 1) + v->panOffset + v->pan + v->panDelta, 0, 64);
    v->rightVolume = static_cast<int32_t>(v->finalVolume * std::sqrt(static_cast<double>(v->finalPan))) >> 3;
    v->leftVolume = static_cast<int32_t>(v->finalVolume * std::sqrt(static_cast<double>(64 - v->finalPan))) >> 3;

    v->age += 1;
    if (v->finalVolume != 0) {
        v->silentTicks = 0;
    } else if (++v->silentTicks >= zssSettings.silentTickLimit) {
        stopVoice(v);
    }
}

}  // namespace zelk
