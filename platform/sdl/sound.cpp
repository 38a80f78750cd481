// Sound devices on SDL2 audio. The device list is "Primary Sound Driver" (no id: SDL's default device)
// followed by SDL's output devices; an id holds the device's position in the list this backend kept
// from its last enumeration, because SDL names its devices rather than numbering them for good.
#include "platform/sound.h"

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

namespace plat {
namespace {

// Output device names as SDL reported them at the last enumeration; ids index it.
std::vector<std::string> deviceNames;

bool startAudio() { return SDL_WasInit(SDL_INIT_AUDIO) || SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; }

// SDL may start a driver that has nothing to play on (ALSA without a card when no sound server runs);
// only a device that opens counts.
bool defaultDeviceOpens()
{
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 1024;
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (!device) return false;
    SDL_CloseAudioDevice(device);
    return true;
}

SoundDeviceId idFor(uint32_t position)
{
    SoundDeviceId id{};
    std::memcpy(id.bytes, &position, sizeof position);
    return id;
}

bool enumerateDevices(SoundDeviceFound found, void* context)
{
    deviceNames.clear();
    if (!startAudio() || !defaultDeviceOpens()) return true;
    if (!found("Primary Sound Driver", nullptr, context)) return true;
    int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        if (!name) continue;
        deviceNames.emplace_back(name);
        SoundDeviceId id = idFor(static_cast<uint32_t>(deviceNames.size() - 1));
        if (!found(name, &id, context)) break;
    }
    return true;
}

}  // namespace

const SoundBackend& soundBackend()
{
    static const SoundBackend backend{enumerateDevices};
    return backend;
}

}  // namespace plat
