// Process services in the web page. The counter is CLOCK_MONOTONIC, or in the page's fixed-step mode
// (a test's address asks for it) frames shown / fps, so frame k of the show is drawn at k / fps however
// long it takes, as the capture tool draws it. A message box is a box on the page (and the text on the
// console); ending the process puts the page into its ended state with the status for the test hook.
#include "platform/system.h"

#include "platform/web/web_page.h"

#include <emscripten/emscripten.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

namespace plat {

InstanceHandle moduleHandle()
{
    static char token;
    return &token;
}

bool queryPerformanceFrequency(int64_t* ticksPerSecond)
{
    *ticksPerSecond = 1000000000;
    return true;
}

bool queryPerformanceCounter(int64_t* count)
{
    if (const int fps = zelk::web::fixedStepFps()) {
        *count = zelk::web::framesShown() * 1000000000 / fps;
        return true;
    }
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return false;
    *count = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    return true;
}

void messageBox(const char* caption, const char* text, BoxIcon icon)
{
    std::fprintf(stderr, "%s: %s\n", caption, text);
    MAIN_THREAD_EM_ASM({ zelkPage.messageBox(UTF8ToString($0), UTF8ToString($1), $2); }, caption, text,
                       icon == BoxIcon::kExclamation);
}

void exitProcess(int status)
{
    std::fflush(nullptr);
    MAIN_THREAD_EM_ASM({ zelkPage.ended($0); }, status);
    // The page has ended the show; this thread has nothing left to do and nothing must run after. It
    // sleeps rather than returning, which would run the exit handlers under the threads still there.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace plat
