// The SDL backend's windows when memory runs out: needs a display (label gl).
#include "platform/failing_new.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <SDL.h>

namespace {

int created = 0;  // WM_CREATEs the procedure saw

intptr_t countingProc(plat::Window w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    if (m == plat::kWmCreate) ++created;
    if (m == plat::kWmDestroy) return 0;
    return plat::defWindowProc(w, m, wp, lp);
}

// SDL numbers its windows from 1 up and never reuses a number.
int liveSdlWindows()
{
    int live = 0;
    for (Uint32 id = 1; id < 1000; ++id) live += SDL_GetWindowFromID(id) != nullptr;
    return live;
}

TEST(SdlWindow, AWindowWhoseRecordCannotBeAllocatedIsNullAndLeavesNoSdlWindow)
{
    plat::WindowClass wc{plat::kCsOwnDc, countingProc, plat::moduleHandle(), nullptr, 0, "ZelkNoMemory"};
    ASSERT_TRUE(plat::registerWindowClass(wc));
    const int before = liveSdlWindows();
    plat::failNothrowNew(1);
    EXPECT_EQ(plat::createWindow(0, "ZelkNoMemory", "no memory", plat::kWsPopup, 0, 0, 64, 48, plat::moduleHandle()),
              nullptr);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(liveSdlWindows(), before);

    plat::Window w = plat::createWindow(0, "ZelkNoMemory", "memory", plat::kWsPopup, 0, 0, 64, 48, plat::moduleHandle());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(liveSdlWindows(), before + 1);
    EXPECT_TRUE(plat::destroyWindow(w));
}

}  // namespace
