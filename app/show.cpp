// The show's set-up, shared by every runner.
#include "app/show.h"

#include "files/file_layer.h"

namespace zelk {

int preInitShowSound(int bufferLengthMs)
{
    return zssPreInit(kShowSound.silentTickLimit, bufferLengthMs, kShowSound.echoShift, kShowSound.blockSpan);
}

int startShowEngine(Z3DInstance* engine, plat::InstanceHandle instance, const Z3DDeviceInfo& device,
                    const Z3DResolution& mode, ShutdownStep shutDown)
{
    engine->setMessageHandler(renderWindowHook);
    if (!engine->init(instance, device, mode)) return 0;
    graphicsIsUp(shutDown);
    return 1;
}

int setUpShow(Show& show, Z3DInstance* engine, const char** failure)
{
    // The music, parsed into the sound system's own copy; the file is not needed after.
    const unsigned char* moduleBytes = openFile(kShowModuleFile);
    if (!moduleBytes) {
        *failure = "Could not open the music module file \"Files\\ZORODO03.IT\"";
        return 0;
    }
    show.module = zssLoadIt(moduleBytes, fileSize(kShowModuleFile), 0);
    closeFile(moduleBytes);
    if (!show.module) {
        *failure = "Could not load ZSS IT module";
        return 0;
    }
    show.module->mixVolume = kShowSound.mixVolume;
    show.moduleLoaded = secondsSinceStart();

    // The effect: its scene, objects, textures and the text overlay.
    setupEffect(show.effect, engine);
    show.effectBuilt = secondsSinceStart();

    show.ticksBeforeMusic = zssTicksRendered();
    zssStartModule(show.module);
    return 1;
}

}  // namespace zelk
