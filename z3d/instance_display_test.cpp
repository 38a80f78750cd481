/*
 * Asks the engine for its device list and walks plat::displayModeAt beside it, so the published
 * resolutions are compared with whatever display the machine has instead of fixed numbers.
 */
#include "platform/display_modes.h"
#include "z3d/instance.h"

#include <gtest/gtest.h>

namespace {

using namespace zelk;

TEST(Devices, ThePrimaryDisplayIsTheDefaultDeviceWithItsDirectColourModes)
{
    Z3DInstance instance;
    Z3DDeviceInfo* devices = nullptr;
    int32_t count = 0;
    ASSERT_EQ(instance.enumerateDevices(&devices, &count), 1) << instance.getLastError();
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(devices[0].name, "Default");
    ASSERT_GE(devices[0].resolutionCount, 1);
    // The list is the display's own modes of 16 bits or more, in the display's order.
    int listed = 0;
    plat::DisplayMode mode;
    for (int i = 0; plat::displayModeAt(i, &mode); ++i) {
        // Skipped modes do not advance listed, so the two indexes drift apart after the first
        // palette mode.
        if (mode.bitsPerPixel < 16) continue;
        // Stops the test before resolutions is indexed past its end; an EXPECT would carry on and
        // read there.
        ASSERT_LT(listed, devices[0].resolutionCount);
        const Z3DResolution& r = devices[0].resolutions[listed++];
        EXPECT_EQ(r.width, mode.width);
        EXPECT_EQ(r.height, mode.height);
        EXPECT_EQ(r.bitsPerPixel, mode.bitsPerPixel);
    }
    EXPECT_EQ(listed, devices[0].resolutionCount);
    releaseDeviceList(devices, count);

    // It may be asked again.
    ASSERT_EQ(instance.enumerateDevices(&devices, &count), 1);
    releaseDeviceList(devices, count);
}

}  // namespace
