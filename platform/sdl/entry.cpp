/*
 * Installs the quit-signal handlers before zelkMain, whose result becomes the exit status.
 */
#include "platform/entry.h"

#include "platform/sdl/quit_signals.h"

int main()
{
    plat::catchQuitSignals();
    return zelkMain(plat::moduleHandle());
}
