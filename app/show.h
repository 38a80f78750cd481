// The show as every runner sets it up: the start-up (app/startup.cpp), zelk-capture and any runner to
// come. What they must agree on lives here once, so a capture is the show a viewer sees: the sound
// settings, the module and its load, the set-up after the engine and the sound system are up, and the
// frame step. A runner brings its own engine, sound output and clock. Main thread only.
#pragma once
#include "effect/effect.h"
#include "platform/system.h"
#include "shell/shell.h"
#include "z3d/instance.h"
#include "zss/zss.h"

#include <cstdint>

namespace zelk {

// The sound system's settings, as every runner passes them.
struct ShowSound {
    int silentTickLimit = 300;
    int echoShift = 1;
    int blockSpan = 2048;
    int voices = 32;
    int mixVolume = 50;  // the module's, on IT's 0..128 scale
};
inline constexpr ShowSound kShowSound{};

// The output buffer's length for a row of the setup dialog's buffer-length list; row 0 is the length
// a runner without the dialog uses.
inline int bufferLengthMs(int32_t bufferLengthIndex) { return 200 + 100 * bufferLengthIndex; }

inline constexpr const char* kShowModuleFile = "Files\\ZORODO03.IT";

// zssPreInit with the show's settings and the given buffer length; its result.
int preInitShowSound(int bufferLengthMs);

// The render window, full screen in the mode, its messages going to renderWindowHook (so Escape and the
// close box end the show); once it is up, errorExit brings it down with `shutDown` (graphicsIsUp). 0
// when the engine's init fails, with the reason in its lastError.
int startShowEngine(Z3DInstance* engine, plat::InstanceHandle instance, const Z3DDeviceInfo& device,
                    const Z3DResolution& mode, ShutdownStep shutDown);

// What the set-up leaves for the frames.
struct Show {
    Effect effect;
    ZSSModule* module = nullptr;
    uint32_t ticksBeforeMusic = 0;  // zssTicksRendered just before the music started
    // The clock's reading after each step, for a runner that reports where its start-up time goes.
    long double moduleLoaded = 0, effectBuilt = 0;
};

// After startShowEngine and the sound system's init (a driver or the mixer alone): the module parsed into
// the sound system's own copy with the show's mix volume, the effect built on the engine, the music
// started. 0 with *failure set to the message when the module cannot be opened or loaded ("Could not
// open the music module file ...", "Could not load ZSS IT module"); the effect's own failures end the
// process through errorExit, as setupEffect does.
int setUpShow(Show& show, Z3DInstance* engine, const char** failure);

// One frame of the show at the clock's present reading (runFrame); startTimeline comes first.
inline float runShowFrame(Show& show) { return runFrame(show.effect); }

}  // namespace zelk
