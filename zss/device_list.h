// The output devices the platform reported, and the platform sound operations the drivers call.
#pragma once
#include "platform/sound.h"

namespace zelk {

// One output device the platform reported; the list owns its texts and id copies.
struct ZSSDeviceNode {
    char* description;
    plat::SoundDeviceId* guid;  // null for the default device, which the platform reports without one
    ZSSDeviceNode* next;
};

struct ZSSDeviceState {
    ZSSDeviceNode* soundDeviceList = nullptr;  // in the platform's order
    char** soundDeviceNames = nullptr;         // soundDeviceTotal pointers, then their text slots
    int soundDeviceTotal = -1;                 // 1 + list length; -1 before enumeration
    int soundDeviceSelected = -1;              // entry of the name table; -1 until zssSetDevice
};
extern ZSSDeviceState zssDevices;

// The platform's sound operations, or those given to zssUseBackend (a fake, in tests; null restores
// the platform's).
const plat::SoundBackend& zssBackend();
void zssUseBackend(const plat::SoundBackend* backend);

// The enumeration callback: logs the device and appends a node; false (memory ran out) ends it.
bool zssDeviceFound(const char* description, const plat::SoundDeviceId* guid, void* context);

// The list node at a position from 0, or null past its end.
const ZSSDeviceNode* zssDeviceNode(int position);

// Frees the list and the name table; the count goes back to -1.
void zssFreeDevices();

}  // namespace zelk
