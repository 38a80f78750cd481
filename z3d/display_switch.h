// The render thread's switch of the display into the requested mode, with its fallbacks. The display is
// reached through two operations, the platform's unless a test stands in for it.
#pragma once
#include "platform/display_modes.h"

#include <cstdint>

namespace zelk {

struct DisplayOperations {
    bool (*readMode)(int index, plat::DisplayModeRecord* record);
    int (*changeMode)(const plat::DisplayModeRecord* record, uint32_t flags);
};

inline constexpr DisplayOperations kPlatformDisplay = {plat::readDisplayMode, plat::changeDisplayMode};

// 1 when the display runs in the mode: each listed mode of that size and depth in turn, then depth and
// size asked together (on the first listed one refused, else on mode 0), then the depth alone and the
// size on top of it. 0 otherwise; a refused size after a taken depth gives the desktop its mode back.
int switchDisplay(int32_t width, int32_t height, int32_t bitsPerPixel, const DisplayOperations& display = kPlatformDisplay);

}  // namespace zelk
