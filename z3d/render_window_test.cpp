// init, render and kill with the real render-window thread on the test display: the protocol's
// failures, a full run in the display's first mode, frames that outlast their render, and a set-up
// failure that init waits out.
#include "platform/display_modes.h"
#include "platform/window.h"
#include "z3d/instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace zelk;
using Clock = std::chrono::steady_clock;

TEST(RenderWindow, RenderAndKillWithoutAWindowFail)
{
    Z3DInstance instance;
    Z3DScene* scene = instance.createScene(1, 1);
    EXPECT_EQ(instance.render(scene), 0);
    EXPECT_STREQ(instance.getLastError(), "No render window found to render in");
    // kill shows the cursor again first, window or not: up to the count found before it was hidden.
    const int saved = plat::showCursor(true);  // a count above 0, as kill restores only such
    ASSERT_GT(saved, 0);
    for (int i = 0; i < 3; ++i) plat::showCursor(false);
    instance.savedCursorCount = saved;
    EXPECT_EQ(instance.kill(), 0);
    EXPECT_STREQ(instance.getLastError(), "No rendering window exists to shutdown");
    EXPECT_EQ(plat::showCursor(false) + 1, saved);
    plat::showCursor(false);  // back to where the test found it
    instance.deleteScene(scene);
}

// An instance with the display's device list, released after the test.
class RenderWindowOnDisplay : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(instance.enumerateDevices(&devices, &count), 1) << instance.getLastError(); }
    void TearDown() override { releaseDeviceList(devices, count); }
    Z3DInstance instance;
    Z3DDeviceInfo* devices = nullptr;
    int32_t count = 0;
};

std::atomic<int> handlerCalls{0};
std::atomic<std::thread::id> handlerThread;

intptr_t countingHandler(plat::Window w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    if (m == plat::kWmUser + 5 && wp == 11 && lp == 22) {
        handlerThread = std::this_thread::get_id();
        ++handlerCalls;
        return 0;
    }
    return plat::defWindowProc(w, m, wp, lp);
}

TEST_F(RenderWindowOnDisplay, InitRendersInTheDisplaysFirstModeAndKillClosesIt)
{
    const Z3DResolution mode = devices[0].resolutions[0];
    instance.setTitle("Zelk render window test");
    instance.setMessageHandler(countingHandler);

    ASSERT_EQ(instance.init(plat::moduleHandle(), devices[0], mode), 1) << instance.getLastError();
    ASSERT_NE(instance.getWindow(), nullptr);
    EXPECT_EQ(instance.width, mode.width) << "the client size of the full-screen window";
    EXPECT_EQ(instance.height, mode.height);
    EXPECT_NE(instance.glContext, nullptr);
    EXPECT_NE(instance.threadId, std::this_thread::get_id());
    EXPECT_STREQ(instance.device.name, "Default");
    EXPECT_EQ(instance.device.resolutions, devices[0].resolutions) << "the list stays the caller's";

    Z3DScene* scene = instance.createScene(1, 1);
    scene->setActiveCamera(scene->getCamera(0));
    instance.startProfiling();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(instance.render(scene), 1);
    EXPECT_EQ(z3dShared.frameCount, 3);
    EXPECT_STREQ(instance.getLastError(), "No Error");
    // A drawing error only shows in lastError.
    EXPECT_EQ(instance.render(nullptr), 1);
    EXPECT_STREQ(instance.getLastError(), "Not a valid scene");
    EXPECT_EQ(z3dShared.frameCount, 3);

    // Other messages reach the handler, on the render thread.
    handlerCalls = 0;
    ASSERT_TRUE(plat::postMessage(instance.getWindow(), plat::kWmUser + 5, 11, 22));
    EXPECT_EQ(instance.render(scene), 1);  // served after the message, so the handler has run
    EXPECT_EQ(handlerCalls.load(), 1);
    EXPECT_EQ(handlerThread.load(), instance.threadId);

    EXPECT_EQ(instance.kill(), 1) << instance.getLastError();
    EXPECT_EQ(instance.getWindow(), nullptr);
    EXPECT_EQ(instance.glContext, nullptr);
    EXPECT_EQ(instance.deviceContext, nullptr);
    EXPECT_EQ(instance.kill(), 0);
    EXPECT_STREQ(instance.getLastError(), "No rendering window exists to shutdown");
    EXPECT_EQ(instance.render(scene), 0);
    EXPECT_STREQ(instance.getLastError(), "No render window found to render in");

    // The desktop is in its own mode again.
    plat::DisplayMode desktop;
    ASSERT_TRUE(plat::displayModeAt(0, &desktop));
    EXPECT_EQ(desktop.width, mode.width);
    EXPECT_EQ(desktop.height, mode.height);

    instance.setMessageHandler(nullptr);
    instance.deleteScene(scene);
}

// A message whose handling holds the render thread until the test lets it go, so a render request
// queued behind it outlasts the render time-out.
std::atomic<bool> holding{false};

intptr_t holdingHandler(plat::Window w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    if (m != plat::kWmUser + 6) return plat::defWindowProc(w, m, wp, lp);
    while (holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
}

void holdRenderThread(Z3DInstance& instance)
{
    holding = true;
    ASSERT_TRUE(plat::postMessage(instance.getWindow(), plat::kWmUser + 6, 0, 0));
}

// Lets the render thread go a little after the main thread has started waiting for it again.
std::thread releaseSoon()
{
    return std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        holding = false;
    });
}

TEST_F(RenderWindowOnDisplay, AFrameThatOutlastsItsRenderIsWaitedForBeforeTheNextRequest)
{
    instance.setTitle("Zelk late frame test");
    instance.setMessageHandler(holdingHandler);
    ASSERT_EQ(instance.init(plat::moduleHandle(), devices[0], devices[0].resolutions[0]), 1)
        << instance.getLastError();
    Z3DScene* scene = instance.createScene(1, 1);
    scene->setActiveCamera(scene->getCamera(0));
    instance.startProfiling();

    // The next render first waits for the late frame, then has its own drawn: two frames when it answers.
    holdRenderThread(instance);
    EXPECT_EQ(instance.render(scene), 0);
    EXPECT_STREQ(instance.getLastError(), "Timed out waiting for render");
    std::thread release = releaseSoon();
    EXPECT_EQ(instance.render(scene), 1) << instance.getLastError();
    release.join();
    EXPECT_EQ(z3dShared.frameCount, 2);
    EXPECT_EQ(instance.waitForFrame(), 1) << "no frame is left in flight";

    // kill waits for a late frame before it closes the window.
    holdRenderThread(instance);
    EXPECT_EQ(instance.render(scene), 0);
    release = releaseSoon();
    EXPECT_EQ(instance.kill(), 1) << instance.getLastError();
    release.join();
    EXPECT_EQ(z3dShared.frameCount, 3);
    EXPECT_EQ(instance.getWindow(), nullptr);

    instance.setMessageHandler(nullptr);
    instance.deleteScene(scene);
}

// A mode the display does not have: the full-screen switch fails on the render thread, which ends
// without its ready signal, and init waits out its time.
TEST_F(RenderWindowOnDisplay, ASetUpFailureIsWaitedOutAndReportedAsATimeOut)
{
    instance.setTitle("Zelk render window failure test");
    const Z3DResolution odd{123, 77, 16};
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(instance.init(plat::moduleHandle(), devices[0], odd), 0);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_STREQ(instance.getLastError(), "Timed out waiting for initialisation");
    EXPECT_GE(waited, 9990);
    EXPECT_LT(waited, 15000);
    EXPECT_EQ(instance.glContext, nullptr) << "the set-up stopped before the context";
    EXPECT_EQ(instance.getWindow(), nullptr) << "what the set-up made stays the render thread's";
}

}  // namespace
