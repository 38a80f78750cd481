// Sound output on SDL2 audio. The device list is "Primary Sound Driver" (no id: SDL's default device)
// followed by SDL's output devices; an id holds the device's position in the list this backend kept
// from its last enumeration, because SDL names its devices rather than numbering them for good.
//
// A ring is an SDL audio device opened in the ring's own format (SDL converts if the hardware wants
// another) whose callback copies from the ring at the play cursor, moves the cursor on and signals the
// notification events it passes. So the caller refills the stretch behind the cursor and reads its old
// contents exactly as it would with DirectSound.
#include "platform/sound.h"

#include "platform/common/sound_events.h"

#include <SDL.h>
#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace plat {
namespace {

// Output device names as SDL reported them at the last enumeration; ids index it.
std::vector<std::string> deviceNames;

// libasound writes its own failures to standard error (a machine without a sound card and without a
// sound server is full of them); SDL reports them to us anyway, and the sound system says what matters.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

bool startAudio()
{
    if (SDL_WasInit(SDL_INIT_AUDIO)) return true;
    snd_lib_error_set_handler(quietAlsa);
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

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
        // The list's memory running out is the enumeration's failure, not the process's end.
        try {
            deviceNames.emplace_back(name);
        } catch (const std::bad_alloc&) {
            return false;
        }
        SoundDeviceId id = idFor(static_cast<uint32_t>(deviceNames.size() - 1));
        if (!found(name, &id, context)) break;
    }
    return true;
}

bool validPcm(const WaveFormat& f)
{
    return (f.channels == 1 || f.channels == 2) && (f.bitsPerSample == 8 || f.bitsPerSample == 16) &&
           f.blockAlign == f.channels * f.bitsPerSample / 8 && f.samplesPerSecond > 0 &&
           f.avgBytesPerSecond == f.blockAlign * f.samplesPerSecond;
}

// The primary buffer: on SDL each ring opens the device in its own format, so this only checks.
class PrimaryBuffer final : public SoundBuffer {
public:
    bool getCaps() override { return true; }
    bool setFormat(const WaveFormat& format) override { return validPcm(format); }
    SoundNotify* queryNotify() override { return nullptr; }
    bool lock(uint32_t, uint32_t, LockedRegions*) override { return false; }
    bool unlock(const LockedRegions&) override { return false; }
    bool playLooping() override { return false; }
    bool stop() override { return false; }
    bool getCurrentPosition(uint32_t*) override { return false; }
    void release() override { delete this; }
};

class Ring final : public SoundBuffer {
public:
    explicit Ring(uint32_t bytes) : size(bytes) {}

    bool open(const char* deviceName, const WaveFormat& format)
    {
        data.reset(new (std::nothrow) uint8_t[size]());
        if (!data) return false;
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(format.samplesPerSecond);
        want.format = format.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
        want.channels = static_cast<Uint8>(format.channels);
        // Up to a tenth of a second a callback (a power of two, as SDL likes): the sound server then
        // holds that much, so a busy machine that is late with the callback does not starve it. The
        // ring still has a block's worth of time to be refilled behind the cursor.
        uint16_t frames = 64;
        while (frames < 4096 && frames * 2u <= format.samplesPerSecond / 10) frames *= 2;
        want.samples = frames;
        want.callback = feed;
        want.userdata = this;
        device = SDL_OpenAudioDevice(deviceName, 0, &want, nullptr, 0);
        return device != 0;
    }

    bool getCaps() override { return true; }
    bool setFormat(const WaveFormat&) override { return false; }
    SoundNotify* queryNotify() override { return &notify; }

    bool setNotificationPositions(int count, const NotifyPosition* list)
    {
        // The callback keeps the passed positions in a 32-bit set.
        if (count < 0 || count > 32 || (count > 0 && !list)) return false;
        for (int i = 0; i < count; ++i)
            if (list[i].offset != kNotifyAtStop && list[i].offset >= size) return false;
        // Room for the most there can be, made before the lock: the assignment cannot fail then.
        try {
            positions.reserve(32);
        } catch (const std::bad_alloc&) {
            return false;
        }
        SDL_LockAudioDevice(device);
        positions.assign(list, list + count);
        SDL_UnlockAudioDevice(device);
        return true;
    }

    bool lock(uint32_t offset, uint32_t bytes, LockedRegions* regions) override
    {
        if (offset >= size || bytes > size || bytes == 0) return false;
        uint32_t first = std::min(bytes, size - offset);
        *regions = {data.get() + offset, first, bytes > first ? data.get() : nullptr, bytes - first};
        // The callback runs under the device's lock, so while a region is held it never copies from the
        // ring: a writer that has fallen a whole ring behind (a starved machine) garbles the sound, as a
        // late DirectSound client does, but never races the copy.
        SDL_LockAudioDevice(device);
        return true;
    }

    bool unlock(const LockedRegions&) override
    {
        // Publishes what was written to the callback, which reads it when the cursor comes round.
        refills.fetch_add(1, std::memory_order_release);
        SDL_UnlockAudioDevice(device);
        return true;
    }

    bool playLooping() override
    {
        SDL_PauseAudioDevice(device, 0);
        return true;
    }

    bool stop() override
    {
        // Once paused, SDL runs the callback no more (it holds the device's lock while pausing).
        SDL_PauseAudioDevice(device, 1);
        for (const NotifyPosition& p : positions)
            if (p.offset == kNotifyAtStop) portable::setSoundEvent(p.event);
        return true;
    }

    bool getCurrentPosition(uint32_t* playCursor) override
    {
        // A device that went away (its sound server ended, its card unplugged) is stopped by SDL, which
        // keeps calling back with nothing played: the ring's position means nothing any more, as a lost
        // DirectSound buffer's, and the feeder learns it here. Pausing leaves a device paused.
        if (SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED) return false;
        *playCursor = cursor.load(std::memory_order_acquire);
        return true;
    }

    void release() override
    {
        // SDL waits for a running callback before it closes the device.
        if (device) SDL_CloseAudioDevice(device);
        delete this;
    }

private:
    static void SDLCALL feed(void* self, Uint8* stream, int length)
    {
        static_cast<Ring*>(self)->play(stream, static_cast<uint32_t>(length));
    }

    void play(uint8_t* stream, uint32_t length)
    {
        refills.load(std::memory_order_acquire);
        uint32_t at = cursor.load(std::memory_order_relaxed);
        uint32_t passed = 0;  // bit i: positions[i] was passed
        while (length > 0) {
            uint32_t n = std::min(length, size - at);
            std::memcpy(stream, data.get() + at, n);
            // A position is passed when the bytes from it on start to play.
            for (size_t i = 0; i < positions.size() && i < 32; ++i) {
                uint32_t offset = positions[i].offset;
                if (offset != kNotifyAtStop && offset >= at && offset < at + n) passed |= 1u << i;
            }
            at = (at + n) % size;
            stream += n;
            length -= n;
        }
        // The cursor moves before anyone is woken, so a woken reader sees where the ring now is.
        cursor.store(at, std::memory_order_release);
        for (size_t i = 0; passed; ++i, passed >>= 1)
            if (passed & 1) portable::setSoundEvent(positions[i].event);
    }

    // The ring's notification interface, part of the ring: releasing it leaves the ring alone.
    class Notify final : public SoundNotify {
    public:
        explicit Notify(Ring& ring) : ring(ring) {}
        bool setNotificationPositions(int count, const NotifyPosition* list) override
        {
            return ring.setNotificationPositions(count, list);
        }
        void release() override {}

    private:
        Ring& ring;
    };

    const uint32_t size;
    Notify notify{*this};
    std::unique_ptr<uint8_t[]> data;
    SDL_AudioDeviceID device = 0;
    std::vector<NotifyPosition> positions;  // changed only with the device locked
    std::atomic<uint32_t> cursor{0};
    std::atomic<uint32_t> refills{0};
};

class Device final : public SoundDevice {
public:
    explicit Device(std::string name) : name(std::move(name)) {}

    bool setCooperativeLevelPriority(Window window) override { return window != nullptr; }

    SoundError createSoundBuffer(const BufferDescription& d, SoundBuffer** buffer) override
    {
        *buffer = nullptr;
        if (d.flags & kBufferPrimary) {
            if (d.bytes != 0 || d.format) return SoundError::invalidParam;
            *buffer = new (std::nothrow) PrimaryBuffer;
            return *buffer ? SoundError::none : SoundError::outOfMemory;
        }
        if (!d.format || !validPcm(*d.format)) return SoundError::badFormat;
        if (d.bytes == 0 || d.bytes % d.format->blockAlign != 0) return SoundError::invalidParam;
        auto* ring = new (std::nothrow) Ring(d.bytes);
        if (!ring) return SoundError::outOfMemory;
        if (!ring->open(name.empty() ? nullptr : name.c_str(), *d.format)) {
            ring->release();
            return SoundError::allocated;
        }
        *buffer = ring;
        return SoundError::none;
    }

    void release() override { delete this; }

private:
    std::string name;  // empty for SDL's default device
};

SoundError createDevice(const SoundDeviceId* id, SoundDevice** device)
{
    *device = nullptr;
    if (!startAudio()) return SoundError::noDriver;
    const std::string* name = nullptr;
    if (id) {
        uint32_t position;
        std::memcpy(&position, id->bytes, sizeof position);
        if (position >= deviceNames.size()) return SoundError::invalidParam;
        name = &deviceNames[position];
    }
    // The device keeps its own copy of the name.
    try {
        *device = new Device(name ? *name : std::string());
    } catch (const std::bad_alloc&) {
        return SoundError::outOfMemory;
    }
    return SoundError::none;
}

}  // namespace

const SoundBackend& soundBackend()
{
    static const SoundBackend backend{enumerateDevices,          createDevice,
                                      portable::createSoundEvent, portable::setSoundEvent,
                                      portable::closeSoundEvent,  portable::waitForEitherSoundEvent};
    return backend;
}

}  // namespace plat
