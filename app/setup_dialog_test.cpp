// The setup dialog's procedure over a fake dialog: what each list offers, what each choice stores and
// how the dialog ends.
#include "app/setup_dialog.h"

#include "app/fake_dialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelk {
namespace {

using ::testing::ElementsAre;

// The control ids again, because setup_dialog.cpp keeps its own in an unnamed namespace. They must
// match those values, or the scripted clicks and selections reach no control.
constexpr int kStart = 1003, kMethods = 1016, kDevices = 1017, kResolutions = 1018, kSoundDevices = 1019,
              kFormats = 1020, kBuffers = 1021;

// Two engine devices; the first lists a mode twice, as a display with two refresh rates does.
Z3DResolution firstModes[] = {{640, 480, 16}, {800, 600, 32}, {800, 600, 32}, {1024, 768, 32}};
// A single mode that the first device lacks, so the rows alone show which device the mode list was
// filled from.
Z3DResolution secondModes[] = {{320, 240, 8}};
// The counts are written by hand and must equal the lengths of the mode arrays.
Z3DDeviceInfo engineDevices[2] = {{"OpenGL Default", firstModes, 4}, {"Second Device", secondModes, 1}};

const std::vector<std::string> kSoundNames = {"No Sound", "Primary Sound Driver", "Null Output"};

// Runs a whole dialog inside open: a test assigns viewer first, calls open, then looks at the
// choices, the result and the returned record. Checks that need the dialog still up belong inside
// viewer.
class SetupDialogTest : public ::testing::Test {
protected:
    // Opens the dialog over the given sound devices with choices that are not the defaults, so the
    // test sees the dialog write every one of them.
    fake::Dialog& open(std::vector<std::string> soundNames = kSoundNames, const Z3DDeviceInfo* devices = engineDevices,
                       int32_t deviceCount = 2)
    {
        // Has to come first, since it replaces the whole record, including the viewer set below.
        fake::Dialog& d = fake::reset(std::move(soundNames));
        setup = SetupChoices{7, 7, 7, 7, 7, 7, 7, 7};
        data = {devices, deviceCount, &setup};
        // Calls the fixture's viewer through this, so the script that runs is the one assigned
        // when the dialog comes up.
        d.viewer = [this] { viewer(fake::current()); };
        result = plat::dialogBox(nullptr, kSetupDialogTemplate, setupDialogProc, reinterpret_cast<intptr_t>(&data));
        // This is the one shared record, so the next open overwrites what the reference shows.
        return d;
    }
    // Unless a test replaces it, the viewer just presses Start, which leaves the defaults in the
    // choices.
    std::function<void(fake::Dialog&)> viewer = [](fake::Dialog& d) { d.click(kStart); };
    SetupChoices setup;
    SetupDialogData data;
    intptr_t result = 0;
};

// The sound device is a parameter because its default depends on the names: 1 when there is an
// entry after "No Sound", otherwise 0.
void expectDefaults(const SetupChoices& s, int32_t soundDevice)
{
    EXPECT_EQ(s.renderMethod, 0);
    EXPECT_EQ(s.deviceIndex, 0);
    EXPECT_EQ(s.resolutionIndex, 0);
    EXPECT_EQ(s.soundDevice, soundDevice);
    EXPECT_EQ(s.soundFormatIndex, 0);
    EXPECT_EQ(s.soundFormat, 3);
    EXPECT_EQ(s.sampleRate, 44100);
    EXPECT_EQ(s.bufferLengthIndex, 0);
    EXPECT_EQ(bufferLengthMs(s.bufferLengthIndex), 200);
}

TEST_F(SetupDialogTest, OpensWithEveryListFilledAndStartKeepsTheDefaults)
{
    fake::Dialog& d = open();
    EXPECT_EQ(result, 1);
    expectDefaults(setup, 1);
    EXPECT_EQ(d.initAnswer, 1);
    EXPECT_EQ(d.focusSentTo, kStart);

    EXPECT_THAT(d.lists[kMethods].rows, ElementsAre("OpenGL R1.1 or better"));
    EXPECT_THAT(d.lists[kDevices].rows, ElementsAre("OpenGL Default", "Second Device"));
    // In the engine's order, the repeated mode twice.
    EXPECT_THAT(d.lists[kResolutions].rows,
                ElementsAre("640 x 480, 16 bpp", "800 x 600, 32 bpp", "800 x 600, 32 bpp", "1024 x 768, 32 bpp"));
    EXPECT_THAT(d.lists[kSoundDevices].rows, ElementsAre("No Sound", "Primary Sound Driver", "Null Output"));
    EXPECT_THAT(d.lists[kFormats].rows,
                ElementsAre("Stereo, 44100Hz, 16bit", "Stereo, 22050Hz, 16bit", "Stereo, 22050Hz, 8bit",
                            "Stereo, 11025Hz, 8bit", "Mono,   11025Hz, 8bit"));
    EXPECT_THAT(d.lists[kBuffers].rows,
                ElementsAre("200 milliseconds", "300 milliseconds", "400 milliseconds", "500 milliseconds",
                            "600 milliseconds", "700 milliseconds", "800 milliseconds", "900 milliseconds",
                            "1000 milliseconds"));
    // The sound device list is left out of the loop because its default row is 1 here.
    for (int list : {kMethods, kDevices, kResolutions, kFormats, kBuffers}) EXPECT_EQ(d.lists[list].selection, 0) << list;
    EXPECT_EQ(d.lists[kSoundDevices].selection, 1);
}

// With one name zssHasDevices answers 0, since 1 > 1 is false, and that 0 becomes both the stored
// device and the selected row.
TEST_F(SetupDialogTest, WithoutASoundDeviceTheSilentOneIsChosen)
{
    fake::Dialog& d = open({"No Sound"});
    expectDefaults(setup, 0);
    EXPECT_THAT(d.lists[kSoundDevices].rows, ElementsAre("No Sound"));
    EXPECT_EQ(d.lists[kSoundDevices].selection, 0);
}

// The null list skips both fill loops. The indexes are still written as 0, while the mode list
// keeps the kLbErr set by its reset, because there is no row 0 to select.
TEST_F(SetupDialogTest, WithoutEngineDevicesTheirListsStayEmpty)
{
    fake::Dialog& d = open(kSoundNames, nullptr, 0);
    EXPECT_EQ(result, 1);
    expectDefaults(setup, 1);
    EXPECT_TRUE(d.lists[kDevices].rows.empty());
    EXPECT_TRUE(d.lists[kResolutions].rows.empty());
    EXPECT_EQ(d.lists[kResolutions].selection, plat::kLbErr);
}

TEST_F(SetupDialogTest, MovesItselfCentredAcrossAndAThirdDown)
{
    // The fake dialog starts at 10, 20, so neither coordinate below can come out right unless the
    // procedure moved it.
    fake::Dialog& d = open();
    // (1024 - 587) / 2 = 218.5 and (768 - 400) / 3 = 122.7, both truncated; the size is kept.
    EXPECT_EQ(d.rect.left, 218);
    EXPECT_EQ(d.rect.top, 122);
    EXPECT_EQ(d.rect.right - d.rect.left, 587);
    EXPECT_EQ(d.rect.bottom - d.rect.top, 400);
}

TEST_F(SetupDialogTest, EachChoiceIsStoredAsTheViewerMakesIt)
{
    // One selection and the choices it should leave. The expected values follow the field order of
    // SetupChoices: method, device, mode, sound device, format row, format, rate, buffer row.
    struct Case {
        int list, row;
        SetupChoices expected;  // from the defaults with sound devices
    };
    // Each row differs from the defaults {0, 0, 0, 1, 0, 3, 44100, 0} only in what its list
    // controls. Format row 4, for instance, changes three fields at once: the row to 4, the format
    // to 0 and the rate to 11025.
    const Case cases[] = {
        {kResolutions, 3, {0, 0, 3, 1, 0, 3, 44100, 0}},
        {kSoundDevices, 0, {0, 0, 0, 0, 0, 3, 44100, 0}},
        {kSoundDevices, 2, {0, 0, 0, 2, 0, 3, 44100, 0}},
        {kFormats, 1, {0, 0, 0, 1, 1, 3, 22050, 0}},
        {kFormats, 2, {0, 0, 0, 1, 2, 2, 22050, 0}},
        {kFormats, 3, {0, 0, 0, 1, 3, 2, 11025, 0}},
        {kFormats, 4, {0, 0, 0, 1, 4, 0, 11025, 0}},
        {kBuffers, 5, {0, 0, 0, 1, 0, 3, 44100, 5}},
        {kBuffers, 8, {0, 0, 0, 1, 0, 3, 44100, 8}},
    };
    for (const Case& c : cases) {
        viewer = [&c](fake::Dialog& d) {
            d.select(c.list, c.row);
            d.click(kStart);
        };
        // Opens a new dialog for each case, which writes the defaults again, so no choice carries
        // over from the case before.
        open();
        SCOPED_TRACE(testing::Message() << "list " << c.list << " row " << c.row);
        EXPECT_EQ(result, 1);
        const SetupChoices& e = c.expected;
        EXPECT_EQ(setup.resolutionIndex, e.resolutionIndex);
        EXPECT_EQ(setup.soundDevice, e.soundDevice);
        EXPECT_EQ(setup.soundFormatIndex, e.soundFormatIndex);
        EXPECT_EQ(setup.soundFormat, e.soundFormat);
        EXPECT_EQ(setup.sampleRate, e.sampleRate);
        EXPECT_EQ(setup.bufferLengthIndex, e.bufferLengthIndex);
    }
    // Row 5 gives 200 + 100 * 5 = 700.
    EXPECT_EQ(bufferLengthMs(5), 700);
}

// First moves the device, sound, format and buffer choices off their defaults, then empties every
// list. If an empty selection were stored, or caused a refill, the values checked below would
// change.
TEST_F(SetupDialogTest, AListWithoutASelectionChangesNothing)
{
    viewer = [](fake::Dialog& d) {
        d.select(kDevices, 1);
        d.select(kResolutions, 0);
        d.select(kSoundDevices, 2);
        d.select(kFormats, 4);
        d.select(kBuffers, 5);
        // The fake stores -1 as the selection, and the procedure takes that for no row and returns
        // before touching the choices.
        for (int list : {kMethods, kDevices, kResolutions, kSoundDevices, kFormats, kBuffers}) d.select(list, -1);
        d.click(kStart);
    };
    fake::Dialog& d = open();
    EXPECT_EQ(setup.renderMethod, 0);
    EXPECT_EQ(setup.deviceIndex, 1);
    EXPECT_EQ(setup.resolutionIndex, 0);
    EXPECT_EQ(setup.soundDevice, 2);
    EXPECT_EQ(setup.soundFormatIndex, 4);
    EXPECT_EQ(setup.soundFormat, 0);
    EXPECT_EQ(setup.sampleRate, 11025);
    EXPECT_EQ(setup.bufferLengthIndex, 5);
    // Nothing was refilled by the empty selections.
    EXPECT_THAT(d.lists[kResolutions].rows, ElementsAre("320 x 240, 8 bpp"));
}

// Counts listReset calls to tell a refill from none, since refilling with the same device would
// leave identical rows.
TEST_F(SetupDialogTest, ANewDeviceRefillsItsModesAndReselectingARowRefillsNothing)
{
    int deviceResets = 0, resolutionResets = 0;
    // The expectations in here run while the dialog is open, between one selection and the next.
    // The counters are captured by reference, which holds because open finishes before they go out
    // of scope.
    viewer = [&](fake::Dialog& d) {
        // A mode other than 0, so that an unwanted refill would also show as resolutionIndex
        // falling back to 0.
        d.select(kResolutions, 2);
        deviceResets = d.lists[kDevices].resets;
        resolutionResets = d.lists[kResolutions].resets;
        // Both of these rows are already current, so neither list may be reset and the mode chosen
        // above must survive.
        d.select(kMethods, 0);
        d.select(kDevices, 0);
        EXPECT_EQ(d.lists[kDevices].resets, deviceResets);
        EXPECT_EQ(d.lists[kResolutions].resets, resolutionResets);
        EXPECT_EQ(setup.resolutionIndex, 2);

        d.select(kDevices, 1);
        // Exactly one more reset: a new device refills its modes once.
        EXPECT_EQ(d.lists[kResolutions].resets, resolutionResets + 1);
        d.click(kStart);
    };
    fake::Dialog& d = open();
    EXPECT_EQ(setup.deviceIndex, 1);
    // The 2 chosen under the first device is gone; the second device has only row 0.
    EXPECT_EQ(setup.resolutionIndex, 0);
    EXPECT_THAT(d.lists[kResolutions].rows, ElementsAre("320 x 240, 8 bpp"));
    EXPECT_EQ(d.lists[kResolutions].selection, 0);
}

// Tries the ways a viewer might leave, and checks both whether the dialog ended and, where it did,
// with what result.
TEST_F(SetupDialogTest, TheCloseBoxEndsWithZeroAndEscapeDoesNothing)
{
    struct Case {
        const char* what;
        std::function<void(fake::Dialog&)> act;
        bool ends;
        intptr_t result;
    };
    const Case cases[] = {
        {"close box", [](fake::Dialog& d) { d.sysCommand(plat::kScClose); }, true, 0},
        // The system keeps its own bits in the low four.
        {"close from the window menu by keyboard", [](fake::Dialog& d) { d.sysCommand(plat::kScClose | 0x3); }, true, 0},
        {"minimise", [](fake::Dialog& d) { d.sysCommand(0xF020); }, false, 0},
        {"Escape", [](fake::Dialog& d) { d.escape(); }, false, 0},
        {"another notification from the start button", [](fake::Dialog&) {
             // The low half is Start's id but the whole word is 0x503EB, not 1003, so it is no
             // click; 5 in the high half is no selection change either.
             zelk::setupDialogProc(fake::window(), plat::kWmCommand, 5u << 16 | kStart, 0);
         }, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        viewer = c.act;
        fake::Dialog& d = open();
        EXPECT_EQ(d.ended, c.ends);
        // A dialog the script leaves open makes the fake dialogBox answer -2, so the result is
        // compared only for cases that end.
        if (c.ends) {
            EXPECT_EQ(result, c.result);
        }
    }
}

}  // namespace
}  // namespace zelk
