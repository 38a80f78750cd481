// The bottom of the application shell: the one fatal exit, the clock and the diagnostics that every
// layer uses. It links to nothing above it: the sound system and the engine are shut down through the
// steps the start-up registers here.
#pragma once
#include "platform/window.h"
#include "runtime/printf_format.h"

#include <atomic>
#include <cstdint>

namespace zelk {

// Shell::shutdownFlags bits.
inline constexpr uint32_t kGraphicsUp = 1;  // the engine must be killed and released
inline constexpr uint32_t kSoundUp = 2;     // ZSS must be shut down

// The shell's process-wide state.
struct Shell {
    // What errorExit must shut down: kGraphicsUp, kSoundUp, each set through graphicsIsUp and
    // soundIsUp once that subsystem is up, never cleared.
    uint32_t shutdownFlags = 0;
    // 1 once Escape has been typed into the render window: written by renderWindowHook on the render
    // thread, read once per frame by the timeline on the main thread.
    std::atomic<int32_t> escapePressed{0};
    // Performance-counter ticks per second and the count at start-up, read by startClock.
    int64_t timerFrequency = 0;
    int64_t startCount = 0;
};
extern Shell shell;

// A runner's word that a subsystem is up, with what errorExit must then do to bring it down: from the
// call on, errorExit runs the step (the sound's before the graphics'). Each sets its bit of
// shell.shutdownFlags, which stays set; a second call replaces the step. The start-up calls them as each
// subsystem comes up, zelk-capture with its own steps (its sound is its output, up from the start).
using ShutdownStep = void (*)();
void soundIsUp(ShutdownStep shutDown);
void graphicsIsUp(ShutdownStep shutDown);

// Shuts down what is up (sound before graphics) and sees the display's mode restored, then ends the
// process: with a text, after showing it in a box captioned "Zarnok Mirevault Demo Error" (status 1);
// without one, silently (status 0).
[[noreturn]] void errorExit(const char* text);

// The application's handler of render-window messages (installed with the engine's
// setMessageHandler): a WM_CHAR of 27 and WM_CLOSE set shell.escapePressed and answer 0, as does every
// WM_CHAR; anything else goes to the default window procedure. Render thread.
intptr_t renderWindowHook(plat::Window window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Reads the counter's frequency, then the start count; false if the platform has no such counter.
bool startClock();

// Seconds since shell.startCount, in extended precision; or, once a clock is set, that clock's reading.
// Any thread.
long double secondsSinceStart();

// The one place the show's time can come from elsewhere: every reader of the time (the timeline, the
// text overlay, the teletype's cursor) goes through secondsSinceStart, so a replaced clock drives all of
// it and the code of the show stays the same. zelk-capture sets a fixed-step clock (frame k at k / fps);
// the demo never sets one. Null puts the performance counter back. Set it before the show starts.
using ClockReading = long double (*)();
void setClock(ClockReading clock);

// Appends a formatted line to the log file; the first call of the run empties it. Each call opens and
// closes the file. A log that cannot be opened ends the process through fatalBox.
void logMessage(const char* format, ...) ZELK_PRINTF(1, 2);

// A box captioned "Fatal Error!!", then status 1 at once, without the shut-down steps; the display's
// mode alone is put back first. Any thread.
[[noreturn]] void fatalBox(const char* format, ...) ZELK_PRINTF(1, 2);

// A box captioned "Zarnok Sound System"; returns when it is dismissed. Any thread.
void warningBox(const char* format, ...) ZELK_PRINTF(1, 2);

// The message box texts are formatted into buffers of this size (terminator included); longer text
// is cut at the buffer's end.
inline constexpr int kBoxTextSize = 1000;

}  // namespace zelk
