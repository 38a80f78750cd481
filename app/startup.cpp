// The entry point: the start-up sequence on the main thread, numbered as the steps run. Each failing
// step ends the process through errorExit with its own message; nothing after it runs. The show ends
// only in the timeline, which ends the process itself when Escape is typed.
#include "shell/shell.h"
#include "effect/effect.h"
#include "files/file_layer.h"
#include "platform/entry.h"
#include "z3d/instance.h"
#include "zss/zss.h"

#include <chrono>
#include <cstdio>
#include <new>
#include <thread>

namespace {

using namespace zelk;

// What the setup dialog selects; until the dialog is there, the values it opens with.
struct SetupChoices {
    int32_t renderMethod = 0;     // the OpenGL engine, the only method offered
    int32_t deviceIndex = 0;      // in deviceList
    int32_t resolutionIndex = 0;  // in the chosen device's resolutions
    int32_t soundDevice = 0;         // in the ZSS name table; 0 is "No Sound"
    int32_t soundFormatIndex = 0;    // row of the format list
    int32_t soundFormat = kMix16Stereo;
    int32_t sampleRate = 44100;      // Hz
    int32_t bufferLengthIndex = 0;   // the ring is 200 + 100 x this many milliseconds
};

Z3DInstance* engine = nullptr;
Z3DDeviceInfo* deviceList = nullptr;
int32_t deviceCount = 0;
SetupChoices setup;
Effect effect;
ZSSModule* module = nullptr;

constexpr const char* kModuleFile = "Files\\ZORODO03.IT";

// The sound settings the start-up always passes.
constexpr int kSilentTickLimit = 300;
constexpr int kEchoShift = 1;
constexpr int kBlockSpan = 2048;
constexpr int kVoices = 32;
// The music has begun once the driver has run the player's first tick; a driver that never asks for
// sound must not hold the show back for ever, so the wait gives up after this many looks.
constexpr int kMusicWaitLooks = 50;
constexpr int kMusicLookMs = 100;

// errorExit's sound half; its result is of no use on the way out.
void shutDownSound() { zssShutdown(); }

// errorExit's graphics half: close the render window (restoring the display), then the instance.
void shutDownGraphics()
{
    engine->kill();
    delete engine;
    engine = nullptr;
}

}  // namespace

int zelkMain(plat::InstanceHandle instance)
{
    setShutdownSteps(shutDownSound, shutDownGraphics);

    // 1. The engine.
    engine = new (std::nothrow) Z3DInstance;
    if (!engine) errorExit("Could not create Z3D OpenGL instance");

    // 2. Its devices and display modes; a failure leaves no list (and its reason in lastError).
    if (!engine->enumerateDevices(&deviceList, &deviceCount)) deviceList = nullptr;

    // 3. The sound system's devices.
    if (!zssEnumerateDevices()) errorExit("Could not enumerate ZSS devices");
    // The setup dialog's choice until it is shown: the first real device, when there is one.
    setup.soundDevice = zssHasDevices() ? 1 : 0;

    // 4. The clock.
    if (!startClock()) errorExit("Your hardware does not support a high resolution timer");

    // 5. The setup dialog comes here; `setup` holds the values it opens with.

    // 6. The chosen device and mode. Without a list (no display to ask) there is nothing to run in.
    if (!deviceList || setup.deviceIndex < 0 || setup.deviceIndex >= deviceCount ||
        setup.resolutionIndex < 0 || setup.resolutionIndex >= deviceList[setup.deviceIndex].resolutionCount) {
        char text[kBoxTextSize];
        std::snprintf(text, sizeof text, "No display mode to run the show in (%s)", engine->getLastError());
        errorExit(text);
    }
    const Z3DDeviceInfo& device = deviceList[setup.deviceIndex];
    const Z3DResolution& resolution = device.resolutions[setup.resolutionIndex];

    // 7-8. The render window, full screen, with its OpenGL context.
    engine->setMessageHandler(renderWindowHook);
    if (!engine->init(instance, device, resolution)) errorExit("Could not initialise Z3D instance");
    shell.shutdownFlags |= kGraphicsUp;

    // 9-11. The sound system on the chosen device, with the render window for its silent driver.
    if (!zssSetDevice(setup.soundDevice)) errorExit("Could not set ZSS device");
    if (!zssPreInit(kSilentTickLimit, 200 + 100 * setup.bufferLengthIndex, kEchoShift, kBlockSpan))
        errorExit("Could not pre-initialise ZSS");
    if (!zssInit(engine->getWindow(), setup.soundFormat, setup.sampleRate, kVoices))
        errorExit("Could not initialise ZSS");
    shell.shutdownFlags |= kSoundUp;

    // 12-14. The music, parsed into the sound system's own copy; the file is not needed after.
    const unsigned char* moduleBytes = openFile(kModuleFile);
    if (!moduleBytes) errorExit("Could not open the music module file \"Files\\ZORODO03.IT\"");
    module = zssLoadIt(moduleBytes, fileSize(kModuleFile), 0);
    if (!module) errorExit("Could not load ZSS IT module");
    closeFile(moduleBytes);

    // 15. The mix volume, on IT's 0..128 scale.
    module->mixVolume = 50;

    // 16. The effect.
    setupEffect(effect, engine);

    // 17-18. The music, and a wait until the driver is playing it.
    const uint32_t ticksBefore = zssTicksRendered();
    zssStartModule(module);
    for (int look = 0; look < kMusicWaitLooks && zssTicksRendered() == ticksBefore; ++look)
        std::this_thread::sleep_for(std::chrono::milliseconds(kMusicLookMs));

    // 19-20. The show, until Escape.
    engine->startProfiling();
    runTimeline(effect);
}
