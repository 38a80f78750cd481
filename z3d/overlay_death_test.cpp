/*
 * Checks that placeOverlay exits with code 1 and its error text for a side just above or just
 * below the two valid ones.
 */
#include "z3d/overlay.h"

#include <gtest/gtest.h>

namespace {

using namespace zelk;

class OverlayDeath : public ::testing::Test {
protected:
    // Each death statement re-executes the test binary instead of carrying on from a bare fork.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(OverlayDeath, ASideOtherThanZeroOrOneIsABadSceneType)
{
    Z3DInstance instance;
    Z3DTexture texture;
    Z3DObject* o = createOverlayObject(&instance, &texture, nullptr);
    Z3DCamera camera;
    for (int side : {2, -1}) {
        EXPECT_EXIT(placeOverlay(o, &camera, side), ::testing::ExitedWithCode(1),
                    "Zarnok Mirevault Demo Error: Bad scene type");
    }
    instance.deleteObject(o);
}

}  // namespace
