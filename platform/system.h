// Platform contract: the process-level services — performance counter, message boxes, the module
// handle, ending the process. Implemented once per backend (win32/, sdl/); callable from any thread.
#pragma once
#include <cstdint>

namespace plat {

// The executable's module (HINSTANCE on Windows; an opaque non-null token elsewhere).
using InstanceHandle = void*;
InstanceHandle moduleHandle();

// Performance counter. Both return false when the platform has no high-resolution counter.
bool queryPerformanceFrequency(int64_t* ticksPerSecond);
bool queryPerformanceCounter(int64_t* count);

enum class BoxIcon { kNone, kExclamation };

// A modal message box with one OK button and no owner window; returns when it is dismissed.
// Caption and text also go to standard error, as one line "caption: text"; on Linux without a display
// that line is all there is.
void messageBox(const char* caption, const char* text, BoxIcon icon);

// Ends the process at once with the given status, from any thread. Buffered standard output is
// flushed first; no destructors or exit handlers run, so threads still running cannot trip over them.
[[noreturn]] void exitProcess(int status);

}  // namespace plat
