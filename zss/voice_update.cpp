// The per-tick voice update: envelopes, automatic vibrato, fading and the final frequency, volume, pan
// and stereo volumes the mixer reads. Arithmetic is 32-bit with wrapping products unless noted.
#include <algorithm>
#include <cmath>

#include "zss/arithmetic.h"
#include "zss/it_format.h"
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

bool isFilterEnvelope(const ZSSModule* module, const ZSSEnvelopeState& e)
{
    return module->profile == kZssProfileFull && (e.flags & it::kEnvFlagFilter);
}

int32_t finalFrequencyOf(const ZSSModule* module, const ZSSVoice* v)
{
    // Pitch envelope values outside -32..32 (possible in a file) would leave pitchTable; a filter
    // envelope leaves the pitch alone.
    const int32_t envelope = isFilterEnvelope(module, v->pitchEnvelope) ? 0 : valueOr(v->pitchEnvelope, 0);
    const int column = std::clamp(envelope + 32, 0, kPitchColumns - 1);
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
    if (v->channel) {
        // In the full profile a disabled channel is muted whatever its effects set its volume to.
        if (module->profile == kZssProfileFull && (v->channel->initialPan & 0x80)) return 0;
        t = wrapMul(t >> 6, v->channel->volume);
    }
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

// The format's own pan: the envelope swings the pan within the room left on the nearer side, and the
// two sides share the volume linearly.
void fullProfilePan(ZSSVoice* v)
{
    // Surround plays at the centre whatever swings the pan.
    if (v->surround) {
        v->finalPan = 32;
        v->rightVolume = v->leftVolume = v->finalVolume >> 1;
        return;
    }
    const int32_t base = std::clamp(v->pan + v->panOffset + v->panDelta, 0, 64);
    const int32_t e = std::clamp(valueOr(v->panEnvelope, 0), -32, 32);
    const int32_t room = 32 - std::abs(base - 32);
    v->finalPan = std::clamp(base + e * room / 32, 0, 64);
    v->rightVolume = (v->finalVolume * v->finalPan) >> 6;
    v->leftVolume = (v->finalVolume * (64 - v->finalPan)) >> 6;
}

// The resonant filter's coefficients for this tick. The cutoff is an exponential scale, 130 Hz at 0 and
// four octaves higher every 96 steps; a filter envelope scales it, from 0 at -32 to the cutoff itself
// at 32; the resonance damps by up to 24 dB. An open setting (cutoff 127, or the envelope at its top
// with cutoff 127, and resonance 0) works nothing out: the filter goes on as it was, so a lone Z7F
// leaves the last cutoff filtering, and a note that starts open stays unfiltered. The frequency is
// taken in whole hertz, as the reference players take it.
void updateFilter(const ZSSModule* module, ZSSVoice* v)
{
    const bool envelope = isFilterEnvelope(module, v->pitchEnvelope) && v->pitchEnvelope.value != kEnvelopeNoValue;
    const int32_t modifier = envelope ? 8 * std::clamp(v->pitchEnvelope.value, -32, 32) : 256;
    const int32_t scaled = v->filterCutoff * (modifier + 256);
    if (v->filterResonance == 0 && scaled >= kFilterOpenCutoff * 512) return;
    if (!v->filterActive)
        for (int side = 0; side < 2; ++side) v->filterHistory1[side] = v->filterHistory2[side] = 0;
    const double rate = zssMixer.rate;
    double frequency = std::clamp(std::floor(110.0 * std::exp2(0.25 + scaled / (24.0 * 512.0))), 120.0, 20000.0);
    frequency = std::min(frequency, std::floor(rate / 2));
    const double damping = std::pow(10.0, -v->filterResonance * (24.0 / 128.0) / 20.0);
    const double r = rate / (2 * 3.141592653589793 * frequency);
    const double d = damping * r + damping - 1.0, e = r * r;
    v->filterGain = static_cast<float>(1.0 / (1.0 + d + e));
    v->filterFeedback1 = static_cast<float>((d + e + e) / (1.0 + d + e));
    v->filterFeedback2 = static_cast<float>(-e / (1.0 + d + e));
    v->filterActive = 1;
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

    v->finalFrequency = finalFrequencyOf(module, v);
    if (module->profile == kZssProfileFull) updateFilter(module, v);
    v->step = stepForFrequency(v->finalFrequency);

    if (volumeEnvelopeLetsGo(v)) v->flags |= kVoiceFading;
    if (v->flags & kVoiceFading) {
        v->fadeVolume -= v->fadeOut;
        if (v->fadeVolume <= 0) {
            // A tone portamento onto the channel's faded note slides from its pitch.
            if (module->profile == kZssProfileFull && v->channel && v->channel->voice == v)
                v->channel->fadedFrequency = v->frequency;
            stopVoice(v);
            return;
        }
    }

    v->finalVolume = finalVolumeOf(module, v);
    if (module->profile == kZssProfileFull) {
        fullProfilePan(v);
    } else {
        const int32_t p = valueOr(v->panEnvelope, 0);
        v->finalPan = std::clamp(p + (p >> 1) + v->panOffset + v->pan + v->panDelta, 0, 64);
        v->rightVolume = static_cast<int32_t>(v->finalVolume * std::sqrt(static_cast<double>(v->finalPan))) >> 3;
        v->leftVolume = static_cast<int32_t>(v->finalVolume * std::sqrt(static_cast<double>(64 - v->finalPan))) >> 3;
    }

    v->age += 1;
    if (v->finalVolume != 0) {
        v->silentTicks = 0;
    } else if (++v->silentTicks >= zssSettings.silentTickLimit) {
        stopVoice(v);
    }
}

}  // namespace zelk
