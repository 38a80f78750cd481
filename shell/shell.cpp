#include "shell/shell.h"

#include "platform/display_modes.h"
#include "platform/paths.h"
#include "platform/system.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zelk {

Shell shell;

namespace {
// What only this file reaches.
struct {
    ShutdownStep soundShutdown = nullptr;
    ShutdownStep graphicsShutdown = nullptr;
    const char* logPath = nullptr;  // set by the first successful logMessage
    ClockReading clock = nullptr;   // null: the performance counter
    bool writeFailed = false;       // a failed write of the log has been reported
} local;
}  // namespace

void soundIsUp(ShutdownStep shutDown)
{
    local.soundShutdown = shutDown;
    shell.shutdownFlags |= kSoundUp;
}

void graphicsIsUp(ShutdownStep shutDown)
{
    local.graphicsShutdown = shutDown;
    shell.shutdownFlags |= kGraphicsUp;
}

void errorExit(const char* text)
{
    // The sound thread mixes from engine-independent state, but it must be stopped before the window
    // it was bound to goes away.
    if ((shell.shutdownFlags & kSoundUp) && local.soundShutdown) local.soundShutdown();
    if ((shell.shutdownFlags & kGraphicsUp) && local.graphicsShutdown) local.graphicsShutdown();
    // The engine's shutdown restores the display itself; this covers an end it did not reach (a
    // render thread that no longer answers), before the box, which must open on the desktop's mode.
    plat::restoreDisplayMode();
    if (text) {
        plat::messageBox("Zarnok Mirevault Demo Error", text, plat::BoxIcon::kExclamation);
        plat::exitProcess(1);
    }
    plat::exitProcess(0);
}

intptr_t renderWindowHook(plat::Window window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    constexpr uintptr_t kEscapeCharacter = 27;
    // Closing the window (the window manager's close, Alt+F4, a quit signal) ends the show as Escape
    // does; the default procedure would destroy the window under the timeline, which would go on
    // drawing into nothing.
    if (message == plat::kWmClose) {
        shell.escapePressed = 1;
        return 0;
    }
    if (message != plat::kWmChar) return plat::defWindowProc(window, message, wParam, lParam);
    if (wParam == kEscapeCharacter) shell.escapePressed = 1;
    return 0;
}

bool startClock()
{
    return plat::queryPerformanceFrequency(&shell.timerFrequency) && plat::queryPerformanceCounter(&shell.startCount);
}

void setClock(ClockReading clock) { local.clock = clock; }

long double secondsSinceStart()
{
    if (local.clock) return local.clock();
    int64_t now = 0;
    plat::queryPerformanceCounter(&now);
    return static_cast<long double>(now - shell.startCount) / shell.timerFrequency;
}

// The first call of the run looks for a place that can be created (emptying the file there);
// only when none can does it give up.
static std::FILE* openLog()
{
    if (local.logPath) {
        std::FILE* f = plat::openLogFile(local.logPath, false);
        if (!f) fatalBox("Couldn't open logfile - '%s'\n", local.logPath);
        return f;
    }
    for (int i = 0; const char* path = plat::logFilePath(i); ++i) {
        if (std::FILE* f = plat::openLogFile(path, true)) {
            local.logPath = path;
            return f;
        }
    }
    const char* wanted = plat::logFilePath(0);
    fatalBox("Couldn't create logfile - '%s'\n", wanted ? wanted : "");
}

void logMessage(const char* format, ...)
{
    std::FILE* f = openLog();
    va_list args;
    va_start(args, format);
    const bool written = std::vfprintf(f, format, args) >= 0;
    va_end(args);
    const int writeError = errno;
    // Most of it reaches the disk only as the file closes. A log that loses lines (a full disk) is no
    // reason to stop the show, but it is said once, where a script running the demo sees it.
    const bool closed = std::fclose(f) == 0;
    if ((!written || !closed) && !local.writeFailed) {
        local.writeFailed = true;
        std::fprintf(stderr, "zelk: the log file '%s' lost lines: %s\n", local.logPath,
                     std::strerror(written ? errno : writeError));
    }
}

// Formats into the fixed box buffer (vsnprintf cuts what does not fit) and shows it without an icon.
static void showBox(const char* caption, const char* format, va_list args)
{
    char text[kBoxTextSize];
    std::vsnprintf(text, sizeof text, format, args);
    plat::messageBox(caption, text, plat::BoxIcon::kNone);
}

void fatalBox(const char* format, ...)
{
    // No shutdown runs here, and the render thread may still be drawing, but the box must not open in
    // the show's mode, nor the desktop stay in it after the end.
    plat::restoreDisplayMode();
    va_list args;
    va_start(args, format);
    showBox("Fatal Error!!", format, args);
    va_end(args);
    plat::exitProcess(1);
}

void warningBox(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    showBox("Zarnok Sound System", format, args);
    va_end(args);
}

}  // namespace zelk
