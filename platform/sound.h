// Platform contract: sound output, shaped after what the sound system relies on from DirectSound
// (DirectSound itself on Windows, SDL2 audio on Linux): output devices to enumerate, and on a device a
// looping ring of PCM that the caller refills behind the play cursor, woken by position notifications.
//
// The operations are a table (SoundBackend) and two small interfaces rather than free functions, so
// that the sound system's driver logic, which is portable, can run over a fake backend in tests;
// soundBackend() is the real one.
//
// Threads: enumeration, device and buffer creation, play, stop and release on one thread (the main
// thread); lock, unlock and the play cursor from one other thread too (the feeding thread). A ring
// plays on the platform's own thread, which only reads the ring and signals the notification events.
#pragma once
#include <cstdint>

#include "platform/window.h"

namespace plat {

// A device's identity as the platform reports it (a GUID on Windows); the default device has none.
struct SoundDeviceId {
    uint8_t bytes[16];
};

// Called once per output device, in the platform's order, with its description and its id (null for
// the default device); both are valid only during the call. Returning false ends the enumeration.
using SoundDeviceFound = bool (*)(const char* description, const SoundDeviceId* id, void* context);

// What a failed device or buffer creation reports: DirectSound's error kinds.
enum class SoundError {
    none,
    allocated,
    badFormat,
    invalidParam,
    noAggregation,
    noDriver,
    outOfMemory,
    uninitialized,
    unsupported,
    unknown,
};

// Uncompressed PCM, as WAVEFORMATEX describes it.
struct WaveFormat {
    uint16_t channels;
    uint32_t samplesPerSecond;
    uint32_t avgBytesPerSecond;  // blockAlign x samplesPerSecond
    uint16_t blockAlign;         // bytes per frame
    uint16_t bitsPerSample;      // 8 (unsigned) or 16 (signed little-endian)
};

// Buffer capabilities, with DirectSound's values.
inline constexpr uint32_t kBufferPrimary = 0x00000001;
inline constexpr uint32_t kBufferCtrlFrequency = 0x00000020;
inline constexpr uint32_t kBufferCtrlPan = 0x00000040;
inline constexpr uint32_t kBufferCtrlVolume = 0x00000080;
inline constexpr uint32_t kBufferCtrlPositionNotify = 0x00000100;
inline constexpr uint32_t kBufferGlobalFocus = 0x00008000;
inline constexpr uint32_t kBufferGetCurrentPosition2 = 0x00010000;

struct BufferDescription {
    uint32_t flags;
    uint32_t bytes;            // 0 for the primary buffer
    const WaveFormat* format;  // null for the primary buffer
};

// An unnamed auto-reset event the ring signals at its notification positions.
using SoundEvent = struct SoundEventObject*;

// Notification offsets are ring offsets; this one fires when the ring stops.
inline constexpr uint32_t kNotifyAtStop = 0xFFFFFFFFu;
struct NotifyPosition {
    uint32_t offset;
    SoundEvent event;
};

// The one or two stretches of a locked range: to the end of the ring, then from its start.
struct LockedRegions {
    void* first;
    uint32_t firstBytes;
    void* second;  // null unless the range wraps
    uint32_t secondBytes;
};

class SoundNotify {
public:
    // Replaces the positions; the ring must not be playing.
    virtual bool setNotificationPositions(int count, const NotifyPosition* positions) = 0;
    virtual void release() = 0;

protected:
    ~SoundNotify() = default;
};

// A primary buffer (only its format matters) or a ring (a secondary buffer).
class SoundBuffer {
public:
    virtual bool getCaps() = 0;
    // Primary buffer only: the format the device plays.
    virtual bool setFormat(const WaveFormat& format) = 0;
    // Ring only: its notification interface, or null.
    virtual SoundNotify* queryNotify() = 0;
    // The `bytes` bytes from `offset`, wrapping at the ring's end into a second region.
    virtual bool lock(uint32_t offset, uint32_t bytes, LockedRegions* regions) = 0;
    virtual bool unlock(const LockedRegions& regions) = 0;
    // Plays from the current position in a loop until stop.
    virtual bool playLooping() = 0;
    // Stops at the current position and signals the kNotifyAtStop events.
    virtual bool stop() = 0;
    // The offset the ring is playing from: the bytes before it (back to the previous reading) are no
    // longer needed by the device.
    virtual bool getCurrentPosition(uint32_t* playCursor) = 0;
    virtual void release() = 0;

protected:
    ~SoundBuffer() = default;
};

class SoundDevice {
public:
    // The priority level, which allows the primary buffer's format to be set.
    virtual bool setCooperativeLevelPriority(Window window) = 0;
    virtual SoundError createSoundBuffer(const BufferDescription& description, SoundBuffer** buffer) = 0;
    virtual void release() = 0;

protected:
    ~SoundDevice() = default;
};

// Which event ended a wait; `failed` when the wait itself failed, `other` for anything else it reported.
enum class EventPair { first, second, failed, other };

struct SoundBackend {
    // Reports every output device; false when the enumeration itself failed (devices reported before
    // the failure stay reported). A machine without any usable output reports no device and succeeds.
    bool (*enumerateDevices)(SoundDeviceFound found, void* context);
    // The device with that id, or the default device for null.
    SoundError (*createDevice)(const SoundDeviceId* id, SoundDevice** device);
    // Unnamed auto-reset events, not signalled when made. Any thread may set one.
    SoundEvent (*createEvent)();
    bool (*setEvent)(SoundEvent event);
    void (*closeEvent)(SoundEvent event);
    // Waits without a time limit until either event is signalled and resets it; when both are, the
    // first wins.
    EventPair (*waitForEither)(SoundEvent first, SoundEvent second);
};

// The platform's backend.
const SoundBackend& soundBackend();

}  // namespace plat
