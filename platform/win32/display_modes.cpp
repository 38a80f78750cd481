// Display modes on Windows: EnumDisplaySettingsA on the primary display, mode by mode.
#include "platform/display_modes.h"

#include <windows.h>

#include <atomic>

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

namespace plat {

bool readDisplayMode(int index, DisplayModeRecord* record)
{
    if (index < 0) return false;
    DEVMODEA dm = {};
    dm.dmSize = sizeof dm;
    if (!EnumDisplaySettingsA(nullptr, static_cast<DWORD>(index), &dm)) return false;
    record->index = index;
    record->mode = {static_cast<int>(dm.dmPelsWidth), static_cast<int>(dm.dmPelsHeight),
                    static_cast<int>(dm.dmBitsPerPel)};
    record->fields = dm.dmFields;
    return true;
}

namespace {
// A mode was set and not yet put back: only then has restoreDisplayMode anything to do, so the ends
// that went through the render thread's own restore make no second call.
std::atomic<bool> modeChanged{false};
}  // namespace

int changeDisplayMode(const DisplayModeRecord* record, uint32_t flags)
{
    if (!record) {
        const int answer = ChangeDisplaySettingsA(nullptr, flags);
        if (flags == 0) modeChanged = false;
        return answer;
    }
    DEVMODEA dm = {};
    dm.dmSize = sizeof dm;
    if (record->index >= 0 && !EnumDisplaySettingsA(nullptr, static_cast<DWORD>(record->index), &dm)) {
        dm = {};
        dm.dmSize = sizeof dm;
    }
    dm.dmPelsWidth = static_cast<DWORD>(record->mode.width);
    dm.dmPelsHeight = static_cast<DWORD>(record->mode.height);
    dm.dmBitsPerPel = static_cast<DWORD>(record->mode.bitsPerPixel);
    dm.dmFields = record->fields;
    const int answer = ChangeDisplaySettingsA(&dm, flags);
    if (answer == DISP_CHANGE_SUCCESSFUL && (flags & CDS_FULLSCREEN)) modeChanged = true;
    return answer;
}

void restoreDisplayMode()
{
    if (modeChanged.exchange(false)) ChangeDisplaySettingsA(nullptr, 0);
}

}  // namespace plat
