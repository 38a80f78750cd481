// Display modes on Windows: EnumDisplaySettingsA on the primary display, mode by mode.
#include "platform/display_modes.h"

#include <windows.h>

namespace plat {

bool displayModeAt(int index, DisplayMode* mode)
{
    if (index < 0) return false;
    DEVMODEA dm = {};
    dm.dmSize = sizeof dm;
    if (!EnumDisplaySettingsA(nullptr, static_cast<DWORD>(index), &dm)) return false;
    mode->width = static_cast<int>(dm.dmPelsWidth);
    mode->height = static_cast<int>(dm.dmPelsHeight);
    mode->bitsPerPixel = static_cast<int>(dm.dmBitsPerPel);
    return true;
}

}  // namespace plat
