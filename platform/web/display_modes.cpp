// Display modes in the web page: the canvas sizes offered, all 32 bits per pixel. A change sizes the
// canvas and shows it full page (or full screen when the viewer asked for it on the dialog's page);
// the null call leaves full screen.
#include "platform/display_modes.h"

#include "platform/web/web_page.h"

#include <emscripten/emscripten.h>

namespace plat {

namespace {

constexpr DisplayMode kModes[] = {
    {640, 480, 32}, {800, 600, 32}, {1024, 768, 32}, {1280, 720, 32}, {1280, 1024, 32}, {1920, 1080, 32},
};
constexpr int kModeCount = sizeof kModes / sizeof kModes[0];

}  // namespace

bool displayModeAt(int index, DisplayMode* mode)
{
    if (index < 0 || index >= kModeCount) return false;
    *mode = kModes[index];
    return true;
}

bool readDisplayMode(int index, DisplayModeRecord* record)
{
    if (!displayModeAt(index, &record->mode)) return false;
    record->index = index;
    record->fields = kDmBitsPerPel | kDmPelsWidth | kDmPelsHeight;
    return true;
}

int changeDisplayMode(const DisplayModeRecord* record, uint32_t flags)
{
    if (!record) {
        if (flags) return kDispChangeBadParam;
        MAIN_THREAD_ASYNC_EM_ASM({ zelkPage.leaveFullScreen(); });
        return kDispChangeSuccessful;
    }
    bool listed = false;
    for (const DisplayMode& m : kModes)
        listed = listed || ((!(record->fields & kDmPelsWidth) || m.width == record->mode.width) &&
                            (!(record->fields & kDmPelsHeight) || m.height == record->mode.height) &&
                            (!(record->fields & kDmBitsPerPel) || m.bitsPerPixel == record->mode.bitsPerPixel));
    if (!listed) return kDispChangeBadMode;
    if (record->fields & (kDmPelsWidth | kDmPelsHeight)) zelk::web::setCanvasSize(record->mode.width, record->mode.height);
    MAIN_THREAD_ASYNC_EM_ASM({ zelkPage.enterShow(); });
    return kDispChangeSuccessful;
}

// The page's own size and full screen are all a change touches, and the page outlives the program.
void restoreDisplayMode() {}

}  // namespace plat
