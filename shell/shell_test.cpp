/*
 * Checks the shell's two fatal exits, its warning box, its clock and the render window's message
 * hook. The exits end the process, so they run in death-test children whose whole standard error
 * must match a pattern. The shut-down steps and the boxes both write there, so a pattern fixes
 * their order as well as their presence. The clock and hook tests run in the test process and
 * share the global shell, so each sets what it relies on, and the replaced clock and the Escape
 * flag are put back.
 */
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using namespace zelk;

// Each death test runs in a freshly started copy of this program, so the log's "first call" state and
// the shut-down registrations start clean in every child.
class ShellDeath : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

void soundStep() { std::fputs("[sound down]\n", stderr); }
void graphicsStep() { std::fputs("[graphics down]\n", stderr); }

// Brings up what the flags name, in the start-up's order (graphics first), then exits.
void exitWithFlags(uint32_t flags, const char* text)
{
    // Registering sets the flag and the step together, so a bit left out of flags leaves that
    // subsystem with neither, and errorExit passes it over.
    if (flags & kGraphicsUp) graphicsIsUp(graphicsStep);
    if (flags & kSoundUp) soundIsUp(soundStep);
    errorExit(text);
}

TEST_F(ShellDeath, ErrorExitShutsDownSoundBeforeGraphicsThenShowsTheText)
{
    EXPECT_EXIT(exitWithFlags(kGraphicsUp | kSoundUp, "Could not load ZSS IT module"),
                ::testing::ExitedWithCode(1),
                "^\\[sound down\\]\n\\[graphics down\\]\nZarnok Mirevault Demo Error: Could not load ZSS IT module\n$");
}

TEST_F(ShellDeath, ErrorExitRunsOnlyTheStepsWhoseFlagsAreSet)
{
    EXPECT_EXIT(exitWithFlags(kGraphicsUp, "late"), ::testing::ExitedWithCode(1),
                "^\\[graphics down\\]\nZarnok Mirevault Demo Error: late\n$");
    EXPECT_EXIT(exitWithFlags(kSoundUp, "early"), ::testing::ExitedWithCode(1),
                "^\\[sound down\\]\nZarnok Mirevault Demo Error: early\n$");
    EXPECT_EXIT(exitWithFlags(0, "nothing up"), ::testing::ExitedWithCode(1),
                "^Zarnok Mirevault Demo Error: nothing up\n$");
}

TEST_F(ShellDeath, ErrorExitWithoutTextEndsSilentlyWithStatusZero)
{
    EXPECT_EXIT(exitWithFlags(kGraphicsUp | kSoundUp, nullptr), ::testing::ExitedWithCode(0),
                "^\\[sound down\\]\n\\[graphics down\\]\n$");
    EXPECT_EXIT(exitWithFlags(0, nullptr), ::testing::ExitedWithCode(0), "^$");
}

TEST_F(ShellDeath, FatalBoxEndsWithStatusOneAndSkipsTheShutDownSteps)
{
    // Both steps are registered so that there is something to skip: had either run, its line would
    // break the anchored pattern.
    auto fatal = [] {
        graphicsIsUp(graphicsStep);
        soundIsUp(soundStep);
        fatalBox("DirectSound buffer lost (%d)", 7);
    };
    EXPECT_EXIT(fatal(), ::testing::ExitedWithCode(1), "^Fatal Error!!: DirectSound buffer lost \\(7\\)\n$");
}

TEST_F(ShellDeath, LongBoxTextIsCutToTheBuffer)
{
    // The box buffer holds kBoxTextSize = 1000 bytes and vsnprintf keeps the last for the
    // terminator, so 999 of the 1500 characters remain.
    std::string longText(1500, 'a');
    EXPECT_EXIT(fatalBox("%s", longText.c_str()), ::testing::ExitedWithCode(1),
                "^Fatal Error!!: " + std::string(999, 'a') + "\n$");
}

TEST(Shell, WarningBoxShowsItsCaptionAndReturns)
{
    ::testing::internal::CaptureStderr();
    warningBox("Buffer of %d ms", 200);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Zarnok Sound System: Buffer of 200 ms\n");
}

TEST(Shell, ClockStartsAtZeroAndGrows)
{
    ASSERT_TRUE(startClock());
    EXPECT_GT(shell.timerFrequency, 0);
    long double first = secondsSinceStart();
    EXPECT_GE(first, 0.0L);
    EXPECT_LT(first, 0.5L);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    long double later = secondsSinceStart();
    // Asks for 1 ms less than the sleep, as the sleep and the performance counter need not agree
    // exactly.
    EXPECT_GE(later - first, 0.029L);
}

// A ClockReading is a plain function without a context, so the value it returns has to live
// outside the test.
long double fixedReading = 0;
long double readFixed() { return fixedReading; }

TEST(Shell, ASetClockIsReadInsteadOfTheCounterUntilItIsTakenAway)
{
    ASSERT_TRUE(startClock());
    setClock(readFixed);
    fixedReading = 4.2L;
    EXPECT_EQ(secondsSinceStart(), 4.2L);
    fixedReading = 1e6L;
    EXPECT_EQ(secondsSinceStart(), 1e6L);
    setClock(nullptr);
    // The counter has run only since startClock above, far below 1e5, while a clock still in place
    // would return 1e6 and fail.
    EXPECT_LT(secondsSinceStart(), 1e5L);
}

}  // namespace

namespace {

TEST(RenderWindowHook, OnlyTheEscapeCharacterAndTheCloseSetTheFlag)
{
    struct Case {
        uint32_t message;
        uintptr_t wParam;
        int32_t escape;
    } cases[] = {
        {plat::kWmChar, 27, 1},
        {plat::kWmChar, 'a', 0},
        {plat::kWmChar, 13, 0},
        {plat::kWmKeyDown, plat::kVkEscape, 0},  // the key press itself is not the character
        {plat::kWmKeyUp, plat::kVkEscape, 0},
        {plat::kWmTimer, 27, 0},
        {plat::kWmClose, 0, 1},  // the window manager's close, Alt+F4, a quit signal
    };
    for (const Case& c : cases) {
        // The hook only ever sets the flag, so without this reset the first row's 1 would carry
        // into the rows that expect 0.
        zelk::shell.escapePressed = 0;
        const intptr_t answer = zelk::renderWindowHook(nullptr, c.message, c.wParam, 1);
        EXPECT_EQ(zelk::shell.escapePressed.load(), c.escape) << c.message << " " << c.wParam;
        // Other messages return the default window procedure's answer, which is not the hook's to
        // promise.
        if (c.message == plat::kWmChar || c.message == plat::kWmClose) {
            EXPECT_EQ(answer, 0);
        }
    }
    // The last row, the close, leaves the flag at 1 in the process-wide shell.
    zelk::shell.escapePressed = 0;
}

}  // namespace
