// The entry point: the start-up sequence on the main thread, in the order the steps run. Each failing
// step ends the process through errorExit with its own message; nothing after it runs. The show ends
// only in the timeline, which ends the process itself when Escape is typed.
#include "app/setup_dialog.h"
#include "app/show.h"
#include "shell/shell.h"
#include "jpeg/message_sink.h"
#include "platform/entry.h"
#include "platform/gl.h"
#include "z3d/instance.h"
#include "zss/zss.h"

#include <chrono>
#include <cstdio>
#include <new>
#include <thread>

namespace {

using namespace zelk;

// What the start-up owns for the whole run.
struct Startup {
    Z3DInstance* engine = nullptr;
    Z3DDeviceInfo* deviceList = nullptr;  // null when the engine could not list its devices
    int32_t deviceCount = 0;
    SetupChoices setup;                   // written by the setup dialog
    Show show;
};
Startup startup;

// The show starts once the song stands at its first order, which it does at once after a start from
// order 0. A song whose order list begins with a skip (254) leaves index 0 at its first tick and never
// returns, so that tick ends the wait too; and a driver that never asks for sound must not hold the show
// back for ever, so the wait gives up after five seconds.
constexpr int kMusicLookMs = 2;
constexpr int kMusicWaitLooks = 5000 / kMusicLookMs;

// When each step after the dialog ended, in seconds of the clock, for the log's start-up line: where
// the time from the viewer's Start to the show goes.
struct StepEnds {
    long double dialog, graphics, sound, musicFile, effect, musicStart;
};

double msBetween(long double from, long double to) { return static_cast<double>((to - from) * 1000.0L); }

void logStepTimes(const StepEnds& e)
{
    logMessage("Start-up after the dialog (ms): graphics %.1f, sound %.1f, music file %.1f, effect %.1f, "
               "music start %.1f\n",
               msBetween(e.dialog, e.graphics), msBetween(e.graphics, e.sound), msBetween(e.sound, e.musicFile),
               msBetween(e.musicFile, e.effect), msBetween(e.effect, e.musicStart));
}

// errorExit's sound half; its result is of no use on the way out.
void shutDownSound() { zssShutdown(); }

// errorExit's graphics half: close the render window (restoring the display), then the instance. After
// a failed kill the render thread may still be drawing from the instance, so it is left to the end of
// the process, which follows at once.
void shutDownGraphics()
{
    if (!startup.engine->kill()) return;
    delete startup.engine;
    startup.engine = nullptr;
}

// The decoder narrates every picture it decodes; the show's own pictures are no news to a viewer's
// terminal, so their trace goes to the log file.
int traceToLog(const char* text)
{
    logMessage("%s", text);
    return 0;
}

}  // namespace

int zelkMain(plat::InstanceHandle instance)
{
    messageSink.writeText = traceToLog;

    // The engine.
    Z3DInstance*& engine = startup.engine;
    engine = new (std::nothrow) Z3DInstance;
    if (!engine) errorExit("Could not create Z3D OpenGL instance");

    // Its devices and display modes; a failure leaves no list (and its reason in lastError).
    if (!engine->enumerateDevices(&startup.deviceList, &startup.deviceCount)) startup.deviceList = nullptr;

    // The sound system's devices, for the dialog to offer.
    if (!zssEnumerateDevices()) errorExit("Could not enumerate ZSS devices");

    // The clock: from here on, time counts (the dialog's included).
    if (!startClock()) errorExit("Your hardware does not support a high resolution timer");

    // The OpenGL driver loads while the viewer looks at the dialog.
    plat::beginGlLoad();

    // The viewer's choices; closing the dialog ends the process here, silently.
    runSetupDialog(instance, {startup.deviceList, startup.deviceCount, &startup.setup});
    StepEnds ends;
    ends.dialog = secondsSinceStart();
    const SetupChoices& setup = startup.setup;

    // The chosen device and mode. Without a list (the engine could not ask the display) there is
    // nothing to run in.
    const Z3DDeviceInfo* deviceList = startup.deviceList;
    if (!deviceList || setup.deviceIndex < 0 || setup.deviceIndex >= startup.deviceCount ||
        setup.resolutionIndex < 0 || setup.resolutionIndex >= deviceList[setup.deviceIndex].resolutionCount) {
        char text[kBoxTextSize];
        std::snprintf(text, sizeof text, "No display mode to run the show in (%s)", engine->getLastError());
        errorExit(text);
    }
    const Z3DDeviceInfo& device = deviceList[setup.deviceIndex];
    const Z3DResolution& resolution = device.resolutions[setup.resolutionIndex];

    // The render window, full screen in the chosen mode, with its OpenGL context.
    if (!startShowEngine(engine, instance, device, resolution, shutDownGraphics))
        errorExit("Could not initialise Z3D instance");
    ends.graphics = secondsSinceStart();

    // The sound system on the chosen device, with the render window for its silent driver.
    if (!zssSetDevice(setup.soundDevice)) errorExit("Could not set ZSS device");
    if (!preInitShowSound(bufferLengthMs(setup.bufferLengthIndex))) errorExit("Could not pre-initialise ZSS");
    if (!zssInit(engine->getWindow(), setup.soundFormat, setup.sampleRate, kShowSound.voices))
        errorExit("Could not initialise ZSS");
    soundIsUp(shutDownSound);
    ends.sound = secondsSinceStart();

    // The music file, the effect, the music started; then a wait until the song stands at its first order.
    Show& show = startup.show;
    const char* failure = nullptr;
    if (!setUpShow(show, engine, &failure)) errorExit(failure);
    ends.musicFile = show.moduleLoaded;
    ends.effect = show.effectBuilt;
    for (int look = 0; look < kMusicWaitLooks && show.module->orderIndex.load() != 0 &&
                       zssTicksRendered() == show.ticksBeforeMusic;
         ++look)
        std::this_thread::sleep_for(std::chrono::milliseconds(kMusicLookMs));
    ends.musicStart = secondsSinceStart();
    logStepTimes(ends);

    // The show, until Escape.
    engine->startProfiling();
    runTimeline(show.effect);
}
