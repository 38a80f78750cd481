// How runSetupDialog ends: Start returns to the start-up, the close box ends the process silently, a
// dialog that cannot be shown ends it with a message.
#include "app/setup_dialog.h"

#include "app/fake_dialog.h"

#include <gtest/gtest.h>

namespace zelk {
namespace {

SetupChoices setup;
const SetupDialogData data{nullptr, 0, &setup};

TEST(SetupDialogExit, StartReturnsWithTheChoices)
{
    fake::reset({"No Sound", "Primary Sound Driver"}).viewer = [] { fake::current().click(1003); };
    runSetupDialog(nullptr, data);
    EXPECT_EQ(setup.soundDevice, 1);
}

TEST(SetupDialogExit, TheCloseBoxEndsTheProcessSilently)
{
    fake::reset({"No Sound"}).viewer = [] { fake::current().sysCommand(plat::kScClose); };
    EXPECT_EXIT(runSetupDialog(nullptr, data), ::testing::ExitedWithCode(0), "^$");
}

TEST(SetupDialogExit, ADialogThatCannotBeShownIsAFatalError)
{
    fake::reset({"No Sound"}).canCreate = false;
    EXPECT_EXIT(runSetupDialog(nullptr, data), ::testing::ExitedWithCode(1),
                "Zarnok Mirevault Demo Error: Could not show the setup dialog");
}

}  // namespace
}  // namespace zelk
