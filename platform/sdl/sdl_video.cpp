#include "platform/sdl/sdl_video.h"

#include "platform/gl.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>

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

// Said in one line, with nothing after it: every connection to the server is gone with it, so there is
// no display mode to restore and no box to show.
int onLostDisplay(Display* display)
{
    char text[256];
    const int n = std::snprintf(text, sizeof text, "zelk: lost the connection to the X display %s; the show cannot go on\n",
                                DisplayString(display));
    if (n > 0 && write(STDERR_FILENO, text, static_cast<size_t>(n) < sizeof text ? n : sizeof text - 1) < 0) {
    }
    _exit(1);
}

}  // namespace

void catchLostDisplay() { XSetIOErrorHandler(onLostDisplay); }

bool ensureSdlVideo()
{
    std::lock_guard lock(mutex);
    if (glLoader) {
        glLoader->join();
        delete glLoader;
        glLoader = nullptr;
    }
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    // Again on every call: the dialog's toolkit puts a silent handler of its own in its place.
    catchLostDisplay();
    return true;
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
