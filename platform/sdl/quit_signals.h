// Shared by the SDL backend's files: the signals that ask the program to end (SIGINT, SIGTERM, SIGHUP).
// Each becomes a close of the program's windows, the same as the window manager's, so the program ends
// the way it does then: sound stopped, display mode put back. SDL's own handlers would turn the first
// two into a quit event that nothing here reads, and SIGHUP would kill the process in mid-show.
#pragma once

namespace plat {

// Takes the three signals over; called once, before SDL starts.
void catchQuitSignals();

// True once for the signals received since the last call: the caller closes its windows.
bool takeQuitRequest();

// The last of the three signals received, 0 for none. A process asked to end by a signal still ends
// by that signal once it has cleaned up (see exitProcess), so its parent learns why it ended.
int quitSignal();

}  // namespace plat
