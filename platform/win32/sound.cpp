// Sound devices on DirectSound.
#include "platform/sound.h"

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <cstring>

namespace plat {
namespace {

struct EnumerationContext {
    SoundDeviceFound found;
    void* context;
};

BOOL CALLBACK deviceFound(LPGUID guid, LPCSTR description, LPCSTR, LPVOID context)
{
    auto* e = static_cast<EnumerationContext*>(context);
    if (!guid) return e->found(description, nullptr, e->context) ? TRUE : FALSE;
    static_assert(sizeof(GUID) == sizeof(SoundDeviceId));
    SoundDeviceId id;
    std::memcpy(id.bytes, guid, sizeof id.bytes);
    return e->found(description, &id, e->context) ? TRUE : FALSE;
}

bool enumerateDevices(SoundDeviceFound found, void* context)
{
    EnumerationContext e{found, context};
    return SUCCEEDED(DirectSoundEnumerateA(deviceFound, &e));
}

}  // namespace

const SoundBackend& soundBackend()
{
    static const SoundBackend backend{enumerateDevices};
    return backend;
}

}  // namespace plat
