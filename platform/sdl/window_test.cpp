// The SDL backend's windows when memory runs out (needs a display, label gl), and its process priority.
#include "platform/failing_new.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <thread>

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

// Linux keeps a nice value per thread: the raise must reach the threads already running, not only the
// caller, and the threads made after it.
TEST(SdlProcessPriority, RaisesEveryThreadNotOnlyTheCaller)
{
    std::atomic<pid_t> earlyTid{0};
    std::atomic<bool> done{false};
    std::thread early([&] {
        earlyTid = gettid();
        while (!done) std::this_thread::yield();
    });
    while (earlyTid == 0) std::this_thread::yield();

    bool raised = false;
    std::thread caller([&] { raised = plat::raiseProcessPriority(); });
    caller.join();
    if (!raised) {
        done = true;
        early.join();
        GTEST_SKIP() << "this user may not raise priorities";
    }
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), -10) << "the main thread";
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(earlyTid.load())), -10) << "a thread already running";
    int later = 0;
    std::thread([&] { later = getpriority(PRIO_PROCESS, 0); }).join();
    EXPECT_EQ(later, -10) << "a thread made afterwards";
    done = true;
    early.join();
}

}  // namespace
