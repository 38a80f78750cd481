// The silent driver on a real window owned by another thread, as the render window is: its timer is
// set and killed there, its ticks run the mixer there. Needs a display (label gl).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "zss/fake_sound.h"
#include "zss/mixer_state.h"
#include "zss/output_drivers.h"

namespace {

using namespace zelk;

intptr_t windowProc(plat::Window w, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (message == plat::kWmDestroy) {
        plat::postQuitMessage(0);
        return 0;
    }
    return plat::defWindowProc(w, message, wParam, lParam);
}

// A window with its message loop on a thread of its own, like the engine's render window.
class WindowThread {
public:
    WindowThread()
    {
        thread = std::thread([this] {
            static bool registered = false;
            if (!registered) {
                plat::WindowClass wc{0, windowProc, plat::moduleHandle(), nullptr, 1, "ZelkSoundTimerTest"};
                registered = plat::registerWindowClass(wc);
            }
            plat::Window w = plat::createWindow(0, "ZelkSoundTimerTest", "zelk sound timer test",
                                                plat::kWsPopup | plat::kWsVisible, 0, 0, 32, 32,
                                                plat::moduleHandle());
            window.store(w);
            ready.store(true);
            if (!w) return;
            plat::Message m;
            while (plat::getMessage(&m, w) > 0) {
                plat::translateMessage(m);
                plat::dispatchMessage(m);
            }
        });
        while (!ready.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~WindowThread()
    {
        if (window.load()) plat::postMessage(window.load(), plat::kWmClose, 0, 0);
        thread.join();
    }
    plat::Window get() const { return window.load(); }
    std::thread::id id() const { return thread.get_id(); }

private:
    std::atomic<plat::Window> window{nullptr};
    std::atomic<bool> ready{false};
    std::thread thread;
};

std::atomic<int> ticks{0};
std::atomic<int> mixedMs{0};  // the silent driver mixes one byte a millisecond
std::atomic<bool> tickedElsewhere{false};
std::thread::id windowThreadId;  // set before the timer starts

void countingMix(int byteCount, void*)
{
    if (std::this_thread::get_id() != windowThreadId) tickedElsewhere = true;
    mixedMs += byteCount;
    ++ticks;
}

// Waits for the timer driver to have ticked `count` times; a driver that never ticks fails the test
// after 10 s instead of hanging it.
bool waitForTicks(int count)
{
    for (int i = 0; i < 1000 && ticks.load() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ticks.load() >= count;
}

TEST(SilentDriver, TimersBelongToTheWindowsThreadAndTheDriverGoesThere)
{
    WindowThread owner;
    ASSERT_NE(owner.get(), nullptr);
    EXPECT_FALSE(plat::setTimer(owner.get(), 99, 100)) << "another thread's window takes no timer";

    ticks = 0;
    mixedMs = 0;
    windowThreadId = owner.id();
    zssTimer.mix = countingMix;
    ASSERT_EQ(zssTimerStart(owner.get()), 1);
    EXPECT_TRUE(waitForTicks(2));
    ASSERT_EQ(zssTimerStop(), 1);
    EXPECT_GE(mixedMs.load(), 100) << "two ticks of about 100 ms each";
    EXPECT_FALSE(tickedElsewhere.load()) << "the ticks run on the window's thread";
    EXPECT_FALSE(plat::killTimer(owner.get(), 12345678)) << "the timer is gone";
    zssTimer.mix = zssMix;
}

TEST(SilentDriver, InitOnNoSoundIgnoresTheFormatAndRateAsked)
{
    WindowThread owner;
    ASSERT_NE(owner.get(), nullptr);
    test::installFakeSound();
    test::fakeSound().devices = {{"Primary Sound Driver", false}};
    ASSERT_EQ(zssEnumerateDevices(), 1);
    ASSERT_EQ(zssSetDevice(0), 1);
    ASSERT_EQ(zssInit(owner.get(), kMix16Stereo, 44100, 32), 1);
    EXPECT_EQ(zssMixer.format, kMix8Mono);
    EXPECT_EQ(zssMixer.rate, 1000) << "one byte a millisecond";
    EXPECT_TRUE(test::fakeSound().calls.empty()) << "no device is opened";
    EXPECT_EQ(zssShutdown(), 1);
    EXPECT_EQ(zssDeviceCount(), -1);
    test::removeFakeSound();
}

}  // namespace
