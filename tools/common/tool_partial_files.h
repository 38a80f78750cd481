// The files an interrupt removes, for both systems' tool_system files: set by the main program
// (watchPartialFile, forgetPartialFile in tool_system.h), read by the interrupt's handler.
#pragma once

namespace zelk {

// Calls remove on every file named for removal. Safe in a signal handler: each slot is a whole,
// lock-free pointer, set once its text is complete.
void removeWatchedFiles(void (*remove)(const char* path));

}  // namespace zelk
