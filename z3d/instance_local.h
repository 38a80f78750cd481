// Inside the engine instance: the device listing over any source of display modes, so the listing
// rules can be exercised on made-up displays.
#pragma once
#include "platform/display_modes.h"
#include "z3d/instance.h"

namespace zelk {

// Mode number `index` of the display, false past the last one (plat::displayModeAt in the engine).
using DisplayModeSource = bool (*)(int index, plat::DisplayMode* mode);

// enumerateDevices over `modeAt`; same results and failure texts.
int listDisplayDevices(Z3DInstance& instance, DisplayModeSource modeAt, Z3DDeviceInfo** devices, int32_t* count);

}  // namespace zelk
