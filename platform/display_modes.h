// Platform contract: the display modes of the primary display, as the engine lists them for the setup
// dialog. Main thread only.
#pragma once

namespace plat {

struct DisplayMode {
    int width = 0;         // pixels
    int height = 0;        // pixels
    int bitsPerPixel = 0;  // from the mode's pixel format
};

// Mode number `index` (0, 1, 2, ...) of the primary display, in the platform's enumeration order;
// false past the last mode, for a negative index, or when the display cannot be asked. Modes that differ
// only in refresh rate are separate entries, nothing is sorted or merged. On Windows this is
// EnumDisplaySettingsA on the primary display; on Linux SDL's modes of display 0, for which SDL's video
// subsystem is started on first use and kept for the window that follows.
bool displayModeAt(int index, DisplayMode* mode);

}  // namespace plat
