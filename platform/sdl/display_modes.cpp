// Display modes on Linux: SDL's modes of display 0, in SDL's order, bits per pixel from each mode's
// pixel format.
#include "platform/display_modes.h"

#include "platform/sdl/sdl_video.h"

#include <SDL.h>

namespace plat {

bool displayModeAt(int index, DisplayMode* mode)
{
    if (index < 0 || !ensureSdlVideo()) return false;
    if (index >= SDL_GetNumDisplayModes(0)) return false;
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(0, index, &m) != 0) return false;
    mode->width = m.w;
    mode->height = m.h;
    mode->bitsPerPixel = static_cast<int>(SDL_BITSPERPIXEL(m.format));
    return true;
}

}  // namespace plat

namespace plat {

namespace {

constexpr uint32_t kSizeAndDepth = kDmBitsPerPel | kDmPelsWidth | kDmPelsHeight;
constexpr int kMostWindows = 16;

}  // namespace

bool readDisplayMode(int index, DisplayModeRecord* record)
{
    if (!displayModeAt(index, &record->mode)) return false;
    record->index = index;
    record->fields = kSizeAndDepth;
    return true;
}

int changeDisplayMode(const DisplayModeRecord* record, uint32_t flags)
{
    if (!ensureSdlVideo()) return kDispChangeFailed;
    SDL_Window* own[kMostWindows];
    const int ownCount = ownSdlWindows(own, kMostWindows);
    if (!record) {
        if (flags != 0) return kDispChangeBadParam;
        // Leaving full screen is all a restore means here: SDL puts the desktop mode back with it.
        for (int i = 0; i < ownCount; ++i)
            if (SDL_GetWindowFlags(own[i]) & SDL_WINDOW_FULLSCREEN) SDL_SetWindowFullscreen(own[i], 0);
        return kDispChangeSuccessful;
    }
    if (flags & ~kCdsFullscreen) return kDispChangeBadFlags;

    // As on Windows, values outside the field mask stay as the display has them now.
    SDL_DisplayMode now;
    if (SDL_GetCurrentDisplayMode(0, &now) != 0) return kDispChangeFailed;
    DisplayMode wanted{now.w, now.h, static_cast<int>(SDL_BITSPERPIXEL(now.format))};
    if (record->fields & kDmPelsWidth) wanted.width = record->mode.width;
    if (record->fields & kDmPelsHeight) wanted.height = record->mode.height;
    if (record->fields & kDmBitsPerPel) wanted.bitsPerPixel = record->mode.bitsPerPixel;

    SDL_DisplayMode target;
    bool found = false;
    for (int i = 0; !found && i < SDL_GetNumDisplayModes(0); ++i) {
        if (SDL_GetDisplayMode(0, i, &target) != 0) continue;
        found = target.w == wanted.width && target.h == wanted.height &&
                static_cast<int>(SDL_BITSPERPIXEL(target.format)) == wanted.bitsPerPixel;
    }
    if (!found) return kDispChangeBadMode;
    if (ownCount == 0) return kDispChangeFailed;
    if (SDL_SetWindowDisplayMode(own[0], &target) != 0) return kDispChangeFailed;
    if (SDL_SetWindowFullscreen(own[0], SDL_WINDOW_FULLSCREEN) != 0) return kDispChangeFailed;
    return kDispChangeSuccessful;
}

}  // namespace plat
