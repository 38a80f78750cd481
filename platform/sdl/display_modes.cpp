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
