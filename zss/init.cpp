// Starting and stopping the sound system: the selected device's driver, then the mixer; at the end
// the driver, the device list and the mixer.
#include "zss/device_list.h"
#include "zss/output_drivers.h"

namespace zelk {

namespace {

bool selectionValid()
{
    return zssDevices.soundDeviceSelected >= 0 && zssDevices.soundDeviceSelected < zssDevices.soundDeviceTotal;
}

// The silent driver asks for one byte per millisecond.
constexpr int kSilentFormat = kMix8Mono;
constexpr int kSilentRate = 1000;

}  // namespace

int zssInit(plat::Window window, int format, int rate, int voices)
{
    if (!selectionValid()) {
        zssStatus = kZssBadDevice;
        return 0;
    }
    const int selected = zssDevices.soundDeviceSelected;
    if (selected == 0) {
        if (!zssTimerStart(window)) {
            zssStatus = kZssNoSoundDriverError;
            return 0;
        }
        return zssMixerInit(kSilentFormat, 1, kSilentRate, voices);
    }
    if (!zssDsOpen(window, selected - 1, rate, format, zssSettings.bufferLengthMs)) {
        if (zssStatus == kZssOk) zssStatus = kZssDirectSoundFailure;
        return 0;
    }
    return zssMixerInit(format, 1, rate, voices);
}

int zssShutdown()
{
    if (!selectionValid()) {
        zssStatus = kZssBadDevice;
        return 0;
    }
    if (zssDevices.soundDeviceSelected == 0) zssTimerStop();
    else zssDsClose();
    zssFreeDevices();
    zssMixerRelease();
    return zssStatus == kZssOk ? 1 : 0;
}

}  // namespace zelk
