// The entry point: the start-up sequence on the main thread, numbered as the steps run. Each failing
// step ends the process through errorExit with its own message; nothing after it runs. The show ends
// only in the timeline, which ends the process itself when Escape is typed.
#include "shell/shell.h"
#include "effect/effect.h"
#include "files/file_layer.h"
#include "platform/entry.h"
#include "z3d/instance.h"
#include "zss/zss.h"

#include <cstdio>
#include <new>

namespace {

using namespace zelk;

// What the setup dialog selects; until the dialog is there, the values it opens with.
struct SetupChoices {
    int32_t renderMethod = 0;     // the OpenGL engine, the only method offered
    int32_t deviceIndex = 0;      // in deviceList
    int32_t resolutionIndex = 0;  // in the chosen device's resolutions
};

Z3DInstance* engine = nullptr;
Z3DDeviceInfo* deviceList = nullptr;
int32_t deviceCount = 0;
SetupChoices setup;
Effect effect;
ZSSModule* module = nullptr;

constexpr const char* kModuleFile = "Files\\ZORODO03.IT";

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
    setShutdownSteps(nullptr, shutDownGraphics);

    // 1. The engine.
    engine = new (std::nothrow) Z3DInstance;
    if (!engine) errorExit("Could not create Z3D OpenGL instance");

    // 2. Its devices and display modes; a failure leaves no list (and its reason in lastError).
    if (!engine->enumerateDevices(&deviceList, &deviceCount)) deviceList = nullptr;

    // 3. The sound system's devices come here.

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

    // 9-11. The sound system's device, settings and output come here.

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

    // 17-18. The music starts here, and the start-up waits for its first order.

    // 19-20. The show, until Escape.
    engine->startProfiling();
    runTimeline(effect);
}
