// The setup dialog's procedure. It keeps only its window handle and where the choices go; every list
// is refilled from the engine's device list and ZSS's name table, and every selection the viewer
// makes is written into the choices at once, so the dialog's end leaves nothing to collect.
#include "app/setup_dialog.h"

#include "shell/shell.h"
#include "zss/zss.h"

#include <cstdio>

namespace zelk {

namespace {

// The template's controls.
constexpr int kStartButton = 1003;
constexpr int kMethodList = 1016;
constexpr int kDeviceList = 1017;
constexpr int kResolutionList = 1018;
constexpr int kSoundDeviceList = 1019;
constexpr int kSoundFormatList = 1020;
constexpr int kBufferLengthList = 1021;

struct SoundFormatRow {
    const char* text;
    int32_t format;
    int32_t rate;
};
// The row number is what soundFormatIndex stores, so the order here is both the order shown and
// the meaning of that index. The text is only displayed; format and rate have to be kept in step
// with it by hand.
constexpr SoundFormatRow kSoundFormats[] = {
    {"Stereo, 44100Hz, 16bit", 3, 44100},
    {"Stereo, 22050Hz, 16bit", 3, 22050},
    {"Stereo, 22050Hz, 8bit", 2, 22050},
    {"Stereo, 11025Hz, 8bit", 2, 11025},
    {"Mono,   11025Hz, 8bit", 0, 11025},
};
constexpr int kSoundFormatCount = sizeof kSoundFormats / sizeof kSoundFormats[0];
// Row 0 gives 200 ms and the last row, 8, gives 200 + 100 * 8 = 1000 ms.
constexpr int kBufferLengthRows = 9;

// Filled by WM_INITDIALOG, and the functions below follow data.setup without a check, so none may
// run before that message. The data is a copy, but its pointers still lead to the caller's device
// list and choices, which must outlive the dialog.
struct SetupDialog {
    plat::DialogWindow window = nullptr;
    SetupDialogData data;
};
SetupDialog dialog;

// Rebuilds the mode list for the device in setup.deviceIndex, so that index has to be stored
// before the call. The mode goes back to row 0 because the old row counted in another device's
// list.
void fillResolutions()
{
    SetupChoices& setup = *dialog.data.setup;
    setup.resolutionIndex = 0;
    plat::listReset(dialog.window, kResolutionList);
    if (dialog.data.deviceList && setup.deviceIndex < dialog.data.deviceCount) {
        const Z3DDeviceInfo& device = dialog.data.deviceList[setup.deviceIndex];
        for (int i = 0; i < device.resolutionCount; ++i) {
            const Z3DResolution& r = device.resolutions[i];
            char row[64];
            std::snprintf(row, sizeof row, "%d x %d, %d bpp", r.width, r.height, r.bitsPerPixel);
            plat::listAdd(dialog.window, kResolutionList, row);
        }
    }
    // With no devices there is no row 0 to select, yet resolutionIndex is 0 all the same, so
    // whoever reads the choices must check it against resolutionCount.
    plat::listSetSelection(dialog.window, kResolutionList, 0);
}

// Method, device and mode form a chain: restarting the devices also restarts the modes, through
// fillResolutions at the end, once deviceIndex is 0.
void fillDevices()
{
    SetupChoices& setup = *dialog.data.setup;
    setup.deviceIndex = 0;
    plat::listReset(dialog.window, kDeviceList);
    if (dialog.data.deviceList) {
        for (int i = 0; i < dialog.data.deviceCount; ++i)
            plat::listAdd(dialog.window, kDeviceList, dialog.data.deviceList[i].name);
    }
    plat::listSetSelection(dialog.window, kDeviceList, 0);
    fillResolutions();
}

void centre()
{
    plat::ScreenRect r;
    int screenWidth, screenHeight;
    // If either size cannot be read, the dialog stays where it is.
    if (!plat::windowRect(dialog.window, &r) || !plat::screenSize(&screenWidth, &screenHeight)) return;
    int width = r.right - r.left, height = r.bottom - r.top;
    // Centred across, a third of the way down.
    plat::moveWindow(dialog.window, (screenWidth - width) / 2, (screenHeight - height) / 3, width, height);
}

// For each list, stores the default in the choices and selects the matching row, so that pressing
// Start at once leaves choices that agree with what is shown.
intptr_t initialise()
{
    SetupChoices& setup = *dialog.data.setup;
    centre();

    setup.renderMethod = 0;
    plat::listReset(dialog.window, kMethodList);
    plat::listAdd(dialog.window, kMethodList, "OpenGL R1.1 or better");
    plat::listSetSelection(dialog.window, kMethodList, setup.renderMethod);

    fillDevices();

    // The answer doubles as a row number: 0 selects the silent entry, 1 the entry after it.
    setup.soundDevice = zssHasDevices();
    plat::listReset(dialog.window, kSoundDeviceList);
    for (int i = 0; i < zssDeviceCount(); ++i) plat::listAdd(dialog.window, kSoundDeviceList, zssDeviceName(i));
    plat::listSetSelection(dialog.window, kSoundDeviceList, setup.soundDevice);

    setup.soundFormatIndex = 0;
    setup.soundFormat = kSoundFormats[0].format;
    setup.sampleRate = kSoundFormats[0].rate;
    plat::listReset(dialog.window, kSoundFormatList);
    for (const SoundFormatRow& row : kSoundFormats) plat::listAdd(dialog.window, kSoundFormatList, row.text);
    plat::listSetSelection(dialog.window, kSoundFormatList, 0);

    setup.bufferLengthIndex = 0;
    plat::listReset(dialog.window, kBufferLengthList);
    for (int i = 0; i < kBufferLengthRows; ++i) {
        char row[32];
        std::snprintf(row, sizeof row, "%d milliseconds", bufferLengthMs(i));
        plat::listAdd(dialog.window, kBufferLengthList, row);
    }
    plat::listSetSelection(dialog.window, kBufferLengthList, 0);

    plat::sendMessage(plat::dialogItem(dialog.window, kStartButton), plat::kWmSetFocus, 0, 0);
    return 1;
}

// The message names only the list, so the row is read back from the list itself.
void selectionChanged(int list)
{
    SetupChoices& setup = *dialog.data.setup;
    int row = plat::listSelection(dialog.window, list);
    // A list can be left without a selection; that is no row to store.
    if (row == plat::kLbErr) return;
    switch (list) {
    case kMethodList:
        // Picking the current row again must not refill, or the device and mode already chosen
        // would fall back to 0.
        if (row == setup.renderMethod) return;
        setup.renderMethod = row;
        fillDevices();
        return;
    case kDeviceList:
        if (row == setup.deviceIndex) return;
        // The new index is stored first, since fillResolutions reads it to find the device's
        // modes.
        setup.deviceIndex = row;
        fillResolutions();
        return;
    case kResolutionList: setup.resolutionIndex = row; return;
    case kSoundDeviceList: setup.soundDevice = row; return;
    case kSoundFormatList:
        setup.soundFormatIndex = row;
        // Keeps the lookup inside the table; a row beyond it would change the index but leave
        // format and rate alone.
        if (row < kSoundFormatCount) {
            setup.soundFormat = kSoundFormats[row].format;
            setup.sampleRate = kSoundFormats[row].rate;
        }
        return;
    case kBufferLengthList: setup.bufferLengthIndex = row; return;
    }
}

}  // namespace

// Ends the dialog with 1 for Start and 0 for the close box, the two results runSetupDialog tells
// apart. A kIdCancel command, which is what Escape sends, matches neither test under kWmCommand
// and is ignored.
intptr_t setupDialogProc(plat::DialogWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case plat::kWmInitDialog:
        dialog.window = window;
        dialog.data = *reinterpret_cast<const SetupDialogData*>(lParam);
        return initialise();
    case plat::kWmCommand:
        // The whole word: a click, not some other notification from the button.
        if (static_cast<uint32_t>(wParam) == kStartButton) plat::endDialog(window, 1);
        // The high half is the notification and the low half the list's id: 0x103F8 splits into 1
        // and 1016.
        if (((wParam >> 16) & 0xFFFF) == plat::kLbnSelChange) selectionChanged(static_cast<int>(wParam & 0xFFFF));
        return 0;
    case plat::kWmSysCommand:
        // The mask drops the low bits, so kScClose | 3 still counts as close.
        if ((wParam & plat::kScMask) == plat::kScClose) {
            plat::endDialog(window, 0);
            return 1;
        }
        return 0;
    }
    return 0;
}

void runSetupDialog(plat::InstanceHandle instance, const SetupDialogData& data)
{
    // The address travels as lParam. The call is modal, so even a temporary passed as data lives
    // until the dialog is over.
    intptr_t result = plat::dialogBox(instance, kSetupDialogTemplate, setupDialogProc, reinterpret_cast<intptr_t>(&data));
    // Carrying on with the defaults here would start a show nobody was asked about.
    if (result == -1) errorExit("Could not show the setup dialog");
    if (result == 0) errorExit(nullptr);
}

}  // namespace zelk
