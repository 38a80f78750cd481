// Sound output on DirectSound: each contract operation is the one DirectSound call of the same name.
#include "platform/sound.h"

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <cstring>
#include <new>

namespace plat {
namespace {

// Packs the caller's callback and context into the single pointer DirectSound hands back. It can
// live on enumerateDevices' stack because DirectSoundEnumerateA makes its callbacks before it
// returns.
struct EnumerationContext {
    SoundDeviceFound found;
    void* context;
};

BOOL CALLBACK deviceFound(LPGUID guid, LPCSTR description, LPCSTR, LPVOID context)
{
    auto* e = static_cast<EnumerationContext*>(context);
    // DirectSound reports the default device with a null GUID, which is passed on as a null id.
    if (!guid) return e->found(description, nullptr, e->context) ? TRUE : FALSE;
    // The id is the GUID's raw bytes, which createDevice copies back; the copies in both
    // directions rely on equal sizes.
    static_assert(sizeof(GUID) == sizeof(SoundDeviceId));
    SoundDeviceId id;
    std::memcpy(id.bytes, guid, sizeof id.bytes);
    return e->found(description, &id, e->context) ? TRUE : FALSE;
}

bool enumerateDevices(SoundDeviceFound found, void* context)
{
    EnumerationContext e{found, context};
    // A callback that stops early still counts as success; only a failure of the enumeration
    // itself gives false.
    return SUCCEEDED(DirectSoundEnumerateA(deviceFound, &e));
}

// Shared by device and buffer creation. A code without a case of its own becomes unknown, so a
// failure is never reported as none.
SoundError errorOf(HRESULT result)
{
    switch (result) {
    case DS_OK: return SoundError::none;
    case DSERR_ALLOCATED: return SoundError::allocated;
    case DSERR_BADFORMAT: return SoundError::badFormat;
    case DSERR_INVALIDPARAM: return SoundError::invalidParam;
    case DSERR_NOAGGREGATION: return SoundError::noAggregation;
    case DSERR_NODRIVER: return SoundError::noDriver;
    case DSERR_OUTOFMEMORY: return SoundError::outOfMemory;
    case DSERR_UNINITIALIZED: return SoundError::uninitialized;
    case DSERR_UNSUPPORTED: return SoundError::unsupported;
    default: return SoundError::unknown;
    }
}

WAVEFORMATEX waveFormatOf(const WaveFormat& f)
{
    WAVEFORMATEX w{};
    w.wFormatTag = WAVE_FORMAT_PCM;
    w.nChannels = f.channels;
    w.nSamplesPerSec = f.samplesPerSecond;
    w.nAvgBytesPerSec = f.avgBytesPerSecond;
    w.nBlockAlign = f.blockAlign;
    w.wBitsPerSample = f.bitsPerSample;
    w.cbSize = 0;
    return w;
}

// A SoundEvent is the Win32 handle itself under another type, so no wrapper has to be allocated or
// freed.
HANDLE handleOf(SoundEvent event) { return reinterpret_cast<HANDLE>(event); }

// Owns one COM reference. release() gives it up and deletes the wrapper, so the pointer must not
// be used afterwards; the interface's protected destructor keeps callers from deleting it
// directly.
class Notify final : public SoundNotify {
public:
    explicit Notify(IDirectSoundNotify* notify) : notify(notify) {}

    bool setNotificationPositions(int count, const NotifyPosition* positions) override
    {
        // Bounds the stack array below: 32 positions fit, and 33 are refused before anything is
        // written.
        constexpr int kMost = 32;
        if (count < 0 || count > kMost) return false;
        DSBPOSITIONNOTIFY list[kMost];
        for (int i = 0; i < count; ++i) {
            list[i].dwOffset = positions[i].offset == kNotifyAtStop ? DSBPN_OFFSETSTOP : positions[i].offset;
            list[i].hEventNotify = handleOf(positions[i].event);
        }
        return SUCCEEDED(notify->SetNotificationPositions(static_cast<DWORD>(count), list));
    }

    void release() override
    {
        notify->Release();
        delete this;
    }

private:
    IDirectSoundNotify* notify;
};

class Buffer final : public SoundBuffer {
public:
    explicit Buffer(IDirectSoundBuffer* buffer) : buffer(buffer) {}

    bool getCaps() override
    {
        DSBCAPS caps{};
        caps.dwSize = sizeof caps;
        return SUCCEEDED(buffer->GetCaps(&caps));
    }

    bool setFormat(const WaveFormat& format) override
    {
        WAVEFORMATEX w = waveFormatOf(format);
        return SUCCEEDED(buffer->SetFormat(&w));
    }

    SoundNotify* queryNotify() override
    {
        void* notify = nullptr;
        // A successful QueryInterface adds a reference, which the new Notify takes over. If the
        // wrapper cannot be allocated, that reference is dropped here, or the interface would
        // leak.
        if (FAILED(buffer->QueryInterface(IID_IDirectSoundNotify, &notify)) || !notify) return nullptr;
        auto* wrapped = new (std::nothrow) Notify(static_cast<IDirectSoundNotify*>(notify));
        if (!wrapped) static_cast<IDirectSoundNotify*>(notify)->Release();
        return wrapped;
    }

    bool lock(uint32_t offset, uint32_t bytes, LockedRegions* regions) override
    {
        void* first = nullptr;
        void* second = nullptr;
        DWORD firstBytes = 0;
        DWORD secondBytes = 0;
        // With flags 0 the range starts at the given offset, not at the write cursor. In a ring of
        // 1000 bytes, offset 900 and 300 bytes give a first region of 100 bytes and a second of
        // 200 from the ring's start.
        if (FAILED(buffer->Lock(offset, bytes, &first, &firstBytes, &second, &secondBytes, 0))) return false;
        *regions = {first, static_cast<uint32_t>(firstBytes), second, static_cast<uint32_t>(secondBytes)};
        return true;
    }

    bool unlock(const LockedRegions& r) override
    {
        // Needs the pointers that lock returned; for a range that did not wrap, the second is null
        // with 0 bytes.
        return SUCCEEDED(buffer->Unlock(r.first, r.firstBytes, r.second, r.secondBytes));
    }

    bool playLooping() override { return SUCCEEDED(buffer->Play(0, 0, DSBPLAY_LOOPING)); }
    bool stop() override { return SUCCEEDED(buffer->Stop()); }

    bool getCurrentPosition(uint32_t* playCursor) override
    {
        DWORD play = 0;
        // The write cursor is read but not passed on, as the contract reports only the play
        // cursor.
        DWORD write = 0;
        if (FAILED(buffer->GetCurrentPosition(&play, &write))) return false;
        *playCursor = static_cast<uint32_t>(play);
        return true;
    }

    void release() override
    {
        // The COM reference goes first, since the member holding it dies with the wrapper.
        buffer->Release();
        delete this;
    }

private:
    IDirectSoundBuffer* buffer;
};

class Device final : public SoundDevice {
public:
    explicit Device(IDirectSound* sound) : sound(sound) {}

    bool setCooperativeLevelPriority(Window window) override
    {
        return SUCCEEDED(sound->SetCooperativeLevel(reinterpret_cast<HWND>(window), DSSCL_PRIORITY));
    }

    SoundError createSoundBuffer(const BufferDescription& d, SoundBuffer** buffer) override
    {
        *buffer = nullptr;
        // Declared outside the condition because desc points at it until CreateSoundBuffer
        // returns. Without a format, as for the primary buffer, DirectSound gets a null pointer
        // instead of this zeroed one.
        WAVEFORMATEX format{};
        if (d.format) format = waveFormatOf(*d.format);
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        // Passed through untranslated: the contract's kBuffer flags have DirectSound's own values.
        desc.dwFlags = d.flags;
        desc.dwBufferBytes = d.bytes;
        desc.lpwfxFormat = d.format ? &format : nullptr;
        IDirectSoundBuffer* made = nullptr;
        HRESULT result = sound->CreateSoundBuffer(&desc, &made, nullptr);
        if (FAILED(result)) return errorOf(result);
        *buffer = new (std::nothrow) Buffer(made);
        if (*buffer) return SoundError::none;
        // No wrapper exists to own the new buffer, so it is released here; *buffer is already
        // null.
        made->Release();
        return SoundError::outOfMemory;
    }

    void release() override
    {
        sound->Release();
        delete this;
    }

private:
    IDirectSound* sound;
};

SoundError createDevice(const SoundDeviceId* id, SoundDevice** device)
{
    *device = nullptr;
    GUID guid;
    // Copied rather than cast, because SoundDeviceId is a plain byte array without a GUID's
    // alignment. For a null id the GUID stays unset and is not passed on.
    if (id) std::memcpy(&guid, id->bytes, sizeof guid);
    IDirectSound* sound = nullptr;
    HRESULT result = DirectSoundCreate(id ? &guid : nullptr, &sound, nullptr);
    if (FAILED(result)) return errorOf(result);
    *device = new (std::nothrow) Device(sound);
    if (*device) return SoundError::none;
    sound->Release();
    return SoundError::outOfMemory;
}

// The arguments ask for default security, automatic reset, an unsignalled start and no name.
SoundEvent createEvent() { return reinterpret_cast<SoundEvent>(CreateEventA(nullptr, FALSE, FALSE, nullptr)); }
bool setEvent(SoundEvent event) { return SetEvent(handleOf(event)) != 0; }
void closeEvent(SoundEvent event)
{
    if (event) CloseHandle(handleOf(event));
}

EventPair waitForEither(SoundEvent first, SoundEvent second)
{
    HANDLE handles[2] = {handleOf(first), handleOf(second)};
    // FALSE waits for either handle, not both. If both are signalled, the lower index is returned
    // and only that event is reset, so the second stays signalled for the next wait.
    DWORD result = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    if (result == WAIT_OBJECT_0) return EventPair::first;
    if (result == WAIT_OBJECT_0 + 1) return EventPair::second;
    return result == WAIT_FAILED ? EventPair::failed : EventPair::other;
}

}  // namespace

const SoundBackend& soundBackend()
{
    // The initialisers are positional and must follow the order of SoundBackend's members.
    static const SoundBackend backend{enumerateDevices, createDevice, createEvent, setEvent, closeEvent,
                                      waitForEither};
    return backend;
}

}  // namespace plat
