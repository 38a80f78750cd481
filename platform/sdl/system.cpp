// Process services on Linux: CLOCK_MONOTONIC as the performance counter, SDL message boxes mirrored
// to standard error.
#include "platform/system.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace plat {

InstanceHandle moduleHandle()
{
    static char token;
    return &token;
}

bool queryPerformanceFrequency(int64_t* ticksPerSecond)
{
    timespec ts;
    if (clock_getres(CLOCK_MONOTONIC, &ts) != 0) return false;
    *ticksPerSecond = 1000000000;
    return true;
}

bool queryPerformanceCounter(int64_t* count)
{
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return false;
    *count = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    return true;
}

static bool haveDisplay()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

void messageBox(const char* caption, const char* text, BoxIcon icon)
{
    // Standard error always gets the message: it is the only trace on a machine without a screen,
    // and the one a script running the demo can read.
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    if (!haveDisplay()) return;
    Uint32 flags = icon == BoxIcon::kExclamation ? SDL_MESSAGEBOX_WARNING : 0;
    SDL_ShowSimpleMessageBox(flags, caption, text, nullptr);
}

void exitProcess(int status)
{
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace plat
