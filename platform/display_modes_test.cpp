/*
 * Walks the primary display's mode list from index 0 until it ends, then checks that indices
 * outside it are refused and that a repeated query agrees with the first.
 */
#include "platform/display_modes.h"

#include <gtest/gtest.h>

namespace {

TEST(DisplayModes, ThePrimaryDisplayListsPlausibleModesThenEnds)
{
    plat::DisplayMode mode;
    // Asserted first, because an empty list would skip the loop and leave its range checks unrun.
    ASSERT_TRUE(plat::displayModeAt(0, &mode));
    int count = 0;
    while (plat::displayModeAt(count, &mode)) {
        EXPECT_GT(mode.width, 0) << count;
        EXPECT_GT(mode.height, 0) << count;
        EXPECT_GE(mode.bitsPerPixel, 1) << count;
        EXPECT_LE(mode.bitsPerPixel, 32) << count;
        ++count;
        // Bounds the loop, which would otherwise hang on a backend that accepts every index.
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

}  // namespace
