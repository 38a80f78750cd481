/*
 * Tries ever looser requests for a display mode until one is taken, each depending on the refusal
 * of the one before.
 */
#include "z3d/display_switch.h"

namespace zelk {

int switchDisplay(int32_t width, int32_t height, int32_t bitsPerPixel, const DisplayOperations& display)
{
    plat::DisplayModeRecord record;
    int refused = -1;  // the first matching mode the display would not take
    for (int i = 0; display.readMode(i, &record); ++i) {
        if (record.mode.bitsPerPixel != bitsPerPixel || record.mode.width != width || record.mode.height != height)
            continue;
        if (display.changeMode(&record, plat::kCdsFullscreen) == plat::kDispChangeSuccessful) return 1;
        if (refused < 0) refused = i;
    }

    // The search has moved past the refused mode, so its record is read again; with no mode to
    // read, a blank record serves.
    if (!display.readMode(refused < 0 ? 0 : refused, &record)) record = plat::DisplayModeRecord{};
    record.mode = plat::DisplayMode{width, height, bitsPerPixel};
    record.fields = plat::kDmBitsPerPel | plat::kDmPelsWidth | plat::kDmPelsHeight;
    if (display.changeMode(&record, plat::kCdsFullscreen) == plat::kDispChangeSuccessful) return 1;
    record.fields = plat::kDmBitsPerPel;
    // Nothing has changed yet, so there is nothing to put back.
    if (display.changeMode(&record, plat::kCdsFullscreen) != plat::kDispChangeSuccessful) return 0;
    record.fields = plat::kDmPelsWidth | plat::kDmPelsHeight;
    if (display.changeMode(&record, plat::kCdsFullscreen) == plat::kDispChangeSuccessful) return 1;
    // The depth was taken without the size; the null record undoes it.
    display.changeMode(nullptr, 0);
    return 0;
}

}  // namespace zelk
