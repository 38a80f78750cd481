#include "platform/sdl/sdl_video.h"

#include "platform/gl.h"

#include <SDL.h>

#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace plat {

namespace {

std::mutex mutex;
// Loads the OpenGL library and its driver; SDL's display connection is its alone until it is joined.
// Kept on the heap so that a process ending while it runs has no thread object left to destroy.
std::thread* glLoader = nullptr;

}  // namespace

bool ensureSdlVideo()
{
    std::lock_guard lock(mutex);
    if (glLoader) {
        glLoader->join();
        delete glLoader;
        glLoader = nullptr;
    }
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

// Mesa's software driver takes longer to load than the rest of the start-up together. Every other
// SDL video call goes through ensureSdlVideo, which waits for the loader first.
void beginGlLoad()
{
    if (!ensureSdlVideo()) return;
    std::lock_guard lock(mutex);
    if (glLoader) return;
    try {
        glLoader = new (std::nothrow) std::thread([] { SDL_GL_LoadLibrary(nullptr); });
    } catch (const std::system_error&) {
        // Without a thread the first OpenGL window loads the library itself.
    }
}

}  // namespace plat
