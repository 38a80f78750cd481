// Sound effects: raw mono PCM played once on a voice of the current module, over the music. The voice
// points at the caller's data; nothing is copied.
#include <algorithm>
#include <mutex>

#include "zss/mixer_state.h"
#include "zss/player_local.h"

namespace zelk {

int zssPlaySample(const void* data, int bits, int length, int rate, int volume, int pan)
{
    std::lock_guard<std::recursive_mutex> hold(zssMixer.lock);
    ZSSModule* m = zssMixer.module;
    // Before a module was started there is no voice table to play on.
    const bool valid = data && (bits == 8 || bits == 16) && length > 0 && rate > 0 && volume >= 0 &&
                       volume <= 256 && pan >= -32 && pan <= 32 && m && m->voices && m->voiceCount > 0;
    if (!valid) {
        zssStatus = kZssConvenienceError;
        return 0;
    }
    bool wasFree;
    ZSSVoice* v = chooseVoice(m, &wasFree);
    const int number = static_cast<int>(v - m->voices) + 1;
    m->voicesInUse = std::max(m->voicesInUse, number);

    *v = ZSSVoice{};
    v->state = kVoiceActive;
    v->note = -1;
    v->instrumentVolume = volume;
    v->panOffset = pan + 32;
    v->volume = 64;
    v->frequency = rate;
    v->fadeVolume = 1024;
    v->sampleFlags = bits == 16 ? kSample16Bit : 0;
    v->length = bits == 16 ? length / 2 : length;
    v->data = data;
    v->sourceRate = -1;
    v->volumeEnvelope.value = v->panEnvelope.value = v->pitchEnvelope.value = kEnvelopeNoValue;
    zssStatus = kZssOk;
    return number;
}

}  // namespace zelk
