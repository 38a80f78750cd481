#include "platform/display_modes.h"
#include "platform/window.h"

#include <gtest/gtest.h>

namespace {

TEST(DisplayModes, ThePrimaryDisplayListsPlausibleModesThenEnds)
{
    plat::DisplayMode mode;
    ASSERT_TRUE(plat::displayModeAt(0, &mode));
    int count = 0;
    while (plat::displayModeAt(count, &mode)) {
        EXPECT_GT(mode.width, 0) << count;
        EXPECT_GT(mode.height, 0) << count;
        EXPECT_GE(mode.bitsPerPixel, 1) << count;
        EXPECT_LE(mode.bitsPerPixel, 32) << count;
        ++count;
        ASSERT_LT(count, 10000) << "the mode list does not end";
    }
    // Past the end it stays ended; a negative index is never a mode.
    EXPECT_FALSE(plat::displayModeAt(count + 1, &mode));
    EXPECT_FALSE(plat::displayModeAt(-1, &mode));
}

TEST(DisplayModes, AskingAgainGivesTheSameMode)
{
    plat::DisplayMode a, b;
    ASSERT_TRUE(plat::displayModeAt(0, &a));
    ASSERT_TRUE(plat::displayModeAt(0, &b));
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.bitsPerPixel, b.bitsPerPixel);
}

intptr_t plainProc(plat::Window w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    if (m == plat::kWmDestroy) return 0;
    return plat::defWindowProc(w, m, wp, lp);
}

// The change as the render thread makes it: from a shown popup window of the calling thread.
TEST(DisplayModes, TheListedModeIsTakenAnUnlistedOneRefusedAndTheDesktopPutBack)
{
    plat::DisplayModeRecord record;
    ASSERT_TRUE(plat::readDisplayMode(0, &record));
    plat::DisplayMode first;
    ASSERT_TRUE(plat::displayModeAt(0, &first));
    EXPECT_EQ(record.index, 0);
    EXPECT_EQ(record.mode.width, first.width);
    EXPECT_EQ(record.mode.height, first.height);
    EXPECT_EQ(record.mode.bitsPerPixel, first.bitsPerPixel);
    const uint32_t all = plat::kDmBitsPerPel | plat::kDmPelsWidth | plat::kDmPelsHeight;
    EXPECT_EQ(record.fields & all, all);

    plat::WindowClass wc{0, plainProc, plat::moduleHandle(), plat::loadArrowCursor(), 17, "ZelkModeTest"};
    ASSERT_TRUE(plat::registerWindowClass(wc));
    plat::Window w = plat::createWindow(0, "ZelkModeTest", "zelk mode test", plat::kWsPopup | plat::kWsVisible, 0,
                                        0, first.width, first.height, plat::moduleHandle());
    ASSERT_NE(w, nullptr);
    plat::showWindow(w);
    plat::updateWindow(w);

    EXPECT_EQ(plat::changeDisplayMode(&record, plat::kCdsFullscreen), plat::kDispChangeSuccessful);
    // The size alone, and the depth alone, of the same mode.
    record.fields = plat::kDmPelsWidth | plat::kDmPelsHeight;
    EXPECT_EQ(plat::changeDisplayMode(&record, plat::kCdsFullscreen), plat::kDispChangeSuccessful);
#ifndef _WIN32
    // Wine answers a change of the depth alone with DISP_CHANGE_BADMODE even for the present depth.
    record.fields = plat::kDmBitsPerPel;
    EXPECT_EQ(plat::changeDisplayMode(&record, plat::kCdsFullscreen), plat::kDispChangeSuccessful);
#endif

    plat::DisplayModeRecord odd = record;
    odd.mode.width = 123;
    odd.mode.height = 77;
    odd.fields = all;
    EXPECT_EQ(plat::changeDisplayMode(&odd, plat::kCdsFullscreen), plat::kDispChangeBadMode);

    EXPECT_EQ(plat::changeDisplayMode(nullptr, 0), plat::kDispChangeSuccessful);
    // The desktop is as it was.
    plat::DisplayMode after;
    ASSERT_TRUE(plat::displayModeAt(0, &after));
    EXPECT_EQ(after.width, first.width);
    EXPECT_EQ(after.height, first.height);
    plat::destroyWindow(w);
}

}  // namespace
