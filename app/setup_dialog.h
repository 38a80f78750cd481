// The setup dialog (template 101): before the show, the viewer picks the rendering device and display
// mode, and the sound device, sample format and buffer length. Written once over the platform's
// dialog contract; the choices land in a SetupChoices as the viewer makes them.
#pragma once
#include "app/show.h"
#include "platform/dialog.h"
#include "z3d/instance.h"

#include <cstdint>

namespace zelk {

// What the setup dialog selects; it writes these defaults when it opens.
struct SetupChoices {
    int32_t renderMethod = 0;       // the OpenGL engine, the only method offered
    int32_t deviceIndex = 0;        // in the engine's device list
    int32_t resolutionIndex = 0;    // in the chosen device's resolutions
    int32_t soundDevice = 0;        // in ZSS's device name table; 0 is the silent "No Sound"
    int32_t soundFormatIndex = 0;   // row of the sound-format list
    int32_t soundFormat = 3;        // mixer format code: 0 8-bit mono, 2 8-bit stereo, 3 16-bit stereo
    int32_t sampleRate = 44100;     // Hz
    int32_t bufferLengthIndex = 0;  // row of the buffer-length list, see bufferLengthMs (app/show.h)
};

// What the dialog offers and where it writes: the engine's devices (null when there is no list) and
// the choices. ZSS's devices must be enumerated before the dialog opens.
struct SetupDialogData {
    const Z3DDeviceInfo* deviceList = nullptr;
    int32_t deviceCount = 0;
    SetupChoices* setup = nullptr;
};

inline constexpr int kSetupDialogTemplate = 101;

// Runs the dialog modally with no owner and returns once the viewer pressed the start button. Closing
// it ends the process silently with status 0; a dialog that cannot be shown at all ends it with a
// message and status 1, as every start-up failure does.
void runSetupDialog(plat::InstanceHandle instance, const SetupDialogData& data);

// The dialog procedure runSetupDialog installs; WM_INITDIALOG's lParam is the SetupDialogData.
intptr_t setupDialogProc(plat::DialogWindow dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

}  // namespace zelk
