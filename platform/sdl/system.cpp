// Process services on Linux: CLOCK_MONOTONIC as the performance counter, SDL message boxes mirrored
// to standard error.
#include "platform/system.h"

#include "platform/sdl/quit_signals.h"

#include <SDL.h>

#include <csignal>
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
    // A program that cleans up after SIGINT or SIGTERM must still die of it: a shell stops its loop on
    // a Ctrl-C only when the child it waited for did, and timeout, systemd and the like tell a stop
    // they asked for from a run that ended on its own the same way.
    if (const int number = status == 0 ? quitSignal() : 0) {
        std::signal(number, SIG_DFL);
        std::raise(number);
    }
    std::_Exit(status);
}

}  // namespace plat
