// Platform contract: the display modes of the primary display, as the engine lists them for the setup
// dialog, and the change of the display's mode (ChangeDisplaySettingsA), as the render thread makes it.
#pragma once
#include <cstdint>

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

// A mode as ChangeDisplaySettingsA takes it: everything the enumerated mode number `index` holds (its
// refresh rate and the like), with width, height and depth taken from `mode`, and `fields` naming the
// values the change is to apply (the kDm bits; the others stay as the display has them).
struct DisplayModeRecord {
    int index = -1;  // -1: no enumerated mode behind the record
    DisplayMode mode;
    uint32_t fields = 0;
};

inline constexpr uint32_t kDmBitsPerPel = 0x00040000u;
inline constexpr uint32_t kDmPelsWidth = 0x00080000u;
inline constexpr uint32_t kDmPelsHeight = 0x00100000u;
inline constexpr uint32_t kCdsFullscreen = 0x00000004u;  // the change lasts while the program runs

// ChangeDisplaySettingsA's answers.
inline constexpr int kDispChangeSuccessful = 0;
inline constexpr int kDispChangeRestart = 1;
inline constexpr int kDispChangeFailed = -1;
inline constexpr int kDispChangeBadMode = -2;
inline constexpr int kDispChangeNotUpdated = -3;
inline constexpr int kDispChangeBadFlags = -4;
inline constexpr int kDispChangeBadParam = -5;

// Mode number `index` as a record for changeDisplayMode, `fields` as the enumeration sets them; false
// where displayModeAt is false.
bool readDisplayMode(int index, DisplayModeRecord* record);

// Changes the display to the record's mode (a kDispChange answer). A null record with no flags puts
// back the mode stored for the desktop. On Linux a change is a full-screen switch, to that mode, of
// the newest window the calling thread owns (kDispChangeFailed when it owns none; kDispChangeBadMode
// when display 0 has no such mode), and the null call takes the calling thread's windows out of full
// screen again; the window must be shown first.
int changeDisplayMode(const DisplayModeRecord* record, uint32_t flags);

// Puts the desktop's mode back when a change asked of changeDisplayMode is still in effect (nothing
// otherwise), from any thread and while the render thread goes on, for the ends of the process that
// cannot wait for that thread's own restore: a fatal box, an error exit whose shutdown did not reach
// it. The box shown next then opens on the desktop as it was. On Windows ChangeDisplaySettingsA with
// no mode and no flags; on Linux the RandR set-up from before the switch, over a connection of its own
// to the X server; the window is left as it is.
void restoreDisplayMode();

}  // namespace plat
