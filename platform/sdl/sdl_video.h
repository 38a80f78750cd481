// Shared by the SDL backend's files: SDL's video subsystem, started once on first use.
#pragma once

struct SDL_Window;

namespace plat {

// Starts SDL video the first time (any thread); false when there is no display to talk to.
bool ensureSdlVideo();

// Xlib's handler of a connection to the X server that broke (the server went away): one line on
// standard error, then status 1. Set by ensureSdlVideo, and again by whatever sets its own.
void catchLostDisplay();

// The SDL windows the calling thread owns, newest first; writes up to `max` and returns how many.
int ownSdlWindows(SDL_Window** out, int max);

}  // namespace plat
