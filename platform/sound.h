// Platform contract: sound output devices, shaped after what the sound system relies on from the
// Windows sound services (DirectSound on Windows, SDL2 audio on Linux).
//
// The operations are a table (SoundBackend) rather than free functions so that the sound system's
// driver logic, which is portable, can be exercised over a fake backend; soundBackend() is the real one.
#pragma once
#include <cstdint>

namespace plat {

// A device's identity as the platform reports it (a GUID on Windows); the default device has none.
struct SoundDeviceId {
    uint8_t bytes[16];
};

// Called once per output device, in the platform's order, with its description and its id (null for
// the default device); both are valid only during the call. Returning false ends the enumeration.
using SoundDeviceFound = bool (*)(const char* description, const SoundDeviceId* id, void* context);

struct SoundBackend {
    // Reports every output device; false when the enumeration itself failed (devices reported before
    // the failure stay reported). A machine without any usable output reports no device and succeeds.
    // Main thread.
    bool (*enumerateDevices)(SoundDeviceFound found, void* context);
};

// The platform's backend.
const SoundBackend& soundBackend();

}  // namespace plat
