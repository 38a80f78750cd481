#include "platform/sdl/sdl_video.h"

#include <SDL.h>

#include <mutex>

namespace plat {

bool ensureSdlVideo()
{
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

}  // namespace plat
