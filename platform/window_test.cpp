// Windows, queues, timers and an OpenGL context for real: needs a display (label gl).
#include "platform/gl.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

std::vector<plat::Message> seen;  // what the procedure was given, in order

// Runs on the test's own thread, so seen needs no lock. Each WM_DESTROY, posted or sent by
// destroyWindow, asks for a quit, which the test must take from the queue or the next test's
// message loop would end early.
intptr_t recordingProc(plat::Window w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    seen.push_back({w, m, wp, lp});
    if (m == plat::kWmDestroy) {
        plat::postQuitMessage(0);
        return 0;
    }
    if (m == plat::kWmUser + 1) return 77;
    return plat::defWindowProc(w, m, wp, lp);
}

plat::Window makeWindow(const char* cls)
{
    static bool registered = false;
    // The class outlives each test's window and a name can be registered only once, so only the
    // first call registers; later calls must pass the same name.
    if (!registered) {
        plat::WindowClass wc{plat::kCsOwnDc, recordingProc, plat::moduleHandle(), plat::loadArrowCursor(), 17, cls};
        EXPECT_TRUE(plat::registerWindowClass(wc));
        registered = true;
    }
    // A bare popup has no border or caption, so the client area is the full 64 by 48.
    return plat::createWindow(0, cls, "zelk window test", plat::kWsPopup | plat::kWsVisible, 0, 0, 64, 48,
                              plat::moduleHandle());
}

TEST(Window, LifecycleMessagesAndPostsFromAnotherThread)
{
    seen.clear();
    plat::Window w = makeWindow("ZelkTestWindow");
    ASSERT_NE(w, nullptr);
    bool created = false;
    for (const plat::Message& m : seen) created |= m.message == plat::kWmCreate;
    EXPECT_TRUE(created) << "WM_CREATE reaches the procedure before createWindow returns";

    int right = 0, bottom = 0;
    ASSERT_TRUE(plat::clientSize(w, &right, &bottom));
    EXPECT_EQ(right, 64);
    EXPECT_EQ(bottom, 48);

    std::thread poster([w] {
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(plat::postMessage(w, plat::kWmUser + 208, 0, 100 + i));
        // Posting WM_DESTROY destroys nothing: it only makes the procedure ask for a quit, behind
        // the three posts. The window is still there for the dispatch and destroyWindow after the
        // loop.
        EXPECT_TRUE(plat::postMessage(w, plat::kWmDestroy, 0, 0));
    });
    poster.join();

    std::vector<intptr_t> renders;
    plat::Message m;
    int got;
    while ((got = plat::getMessage(&m, w)) > 0) {
        if (m.message == plat::kWmUser + 208) {
            renders.push_back(m.lParam);
            continue;
        }
        plat::translateMessage(m);
        plat::dispatchMessage(m);
    }
    EXPECT_EQ(got, 0) << "the loop ends on the quit request";
    EXPECT_EQ(renders, (std::vector<intptr_t>{100, 101, 102}));
    EXPECT_EQ(plat::dispatchMessage({w, plat::kWmUser + 1, 0, 0}), 77);
    EXPECT_TRUE(plat::destroyWindow(w));
    EXPECT_FALSE(plat::postMessage(w, plat::kWmUser, 0, 0)) << "posting to a destroyed window fails";
    // Destroying sent WM_DESTROY once more, and the procedure asked for another quit.
    ASSERT_EQ(plat::getMessage(&m, nullptr), 0);
}

TEST(Window, TimerDeliversRepeatedly)
{
    plat::Window w = makeWindow("ZelkTestWindow");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(plat::setTimer(w, 5, 20));
    int ticks = 0;
    plat::Message m;
    // A quit or a failure also ends the loop, and the tick count below then falls short.
    while (ticks < 3 && plat::getMessage(&m, w) > 0) {
        if (m.message == plat::kWmTimer) {
            EXPECT_EQ(m.wParam, 5u);
            ++ticks;
        }
        // Win32 hands out WM_TIMER only when no paint is pending, and painting is the procedure's job.
        plat::dispatchMessage(m);
    }
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(plat::killTimer(w, 5));
    // The first call removed the timer, so a second finds nothing to kill.
    EXPECT_FALSE(plat::killTimer(w, 5));
    plat::destroyWindow(w);
    // The WM_DESTROY above asked for a quit; take it so the next test starts clean.
    ASSERT_EQ(plat::getMessage(&m, nullptr), 0);
}

TEST(Window, GlContextClearsTheWindow)
{
    plat::Window w = makeWindow("ZelkTestWindow");
    ASSERT_NE(w, nullptr);
    plat::DeviceContext dc = plat::getDeviceContext(w);
    ASSERT_NE(dc, nullptr);
    plat::PixelFormatRequest request{32, 16, 0, 0};
    int format = plat::choosePixelFormat(dc, request);
    ASSERT_NE(format, 0);
    plat::setPixelFormat(dc, format, request);
    plat::GlContext gl = plat::createGlContext(dc);
    ASSERT_NE(gl, nullptr);
    ASSERT_TRUE(plat::makeCurrent(dc, gl));
    glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    unsigned char pixel[4] = {};
    // Read before swapBuffers: a double-buffered context reads the back buffer by default, and its
    // contents are undefined after a swap.
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 255);
    // 0.5 of 255 is 127.5, which may be rounded to 127 or 128.
    EXPECT_NEAR(pixel[1], 128, 1);
    EXPECT_EQ(pixel[2], 0);
    EXPECT_TRUE(plat::swapBuffers(dc));
    // The context is released from this thread before it is deleted.
    EXPECT_TRUE(plat::makeCurrent(nullptr, nullptr));
    EXPECT_TRUE(plat::deleteGlContext(gl));
    EXPECT_TRUE(plat::releaseDeviceContext(w, dc));
    plat::destroyWindow(w);
    plat::Message m;
    ASSERT_EQ(plat::getMessage(&m, nullptr), 0);
}

TEST(Cursor, DisplayCountGoesDownAndUp)
{
    // Hiding returns the count less one, so adding 1 recovers the starting count: from 0 it
    // returns -1, before is 0, and showing returns 0 again.
    int before = plat::showCursor(false) + 1;
    EXPECT_EQ(plat::showCursor(true), before);
}

}  // namespace
