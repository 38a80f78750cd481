// The switch to the mode the display is already in, as the window manager sees it: needs a display
// with a window manager (label gl).
#include "platform/display_modes.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr const char* kTitle = "zelk full screen test";

// Handles only the destroy message itself. Creation falls through to defWindowProc, whose 0 lets
// createWindow go on, as only -1 makes it give up.
intptr_t plainProc(plat::Window w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    if (m == plat::kWmDestroy) return 0;
    return plat::defWindowProc(w, m, wp, lp);
}

// The X11 side of the test window, found by its title among SDL's windows.
struct X11Side {
    Display* display = nullptr;
    ::Window window = 0;
};

X11Side findTestWindow()
{
    // SDL numbers windows from 1 and gives null for an id not in use, so gaps are skipped. When no
    // title matches, the null display in the result tells the caller.
    for (Uint32 id = 1; id < 1000; ++id) {
        SDL_Window* w = SDL_GetWindowFromID(id);
        if (!w || std::strcmp(SDL_GetWindowTitle(w), kTitle) != 0) continue;
        SDL_SysWMinfo info;
        // SDL_GetWindowWMInfo reads this version to learn which layout the caller was built with,
        // so it is filled in before the call.
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return {};
        return {info.info.x11.display, info.info.x11.window};
    }
    return {};
}

bool fullScreenState(const X11Side& x)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    const Atom state = XInternAtom(x.display, "_NET_WM_STATE", False);
    const Atom full = XInternAtom(x.display, "_NET_WM_STATE_FULLSCREEN", False);
    bool found = false;
    // The length 64 counts 32-bit units, so at most 64 atoms are read. A window without the
    // property still yields Success, but with format 0, and so counts as not full screen. Xlib
    // stores format 32 items as longs, the size of an Atom.
    if (XGetWindowProperty(x.display, x.window, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data && format == 32)
        for (unsigned long i = 0; i < count; ++i) found = found || reinterpret_cast<Atom*>(data)[i] == full;
    if (data) XFree(data);
    return found;
}

struct Placement {
    bool fullScreen;
    int x, y, width, height;
    bool operator==(const Placement&) const = default;
};

Placement placementOf(const X11Side& x)
{
    XWindowAttributes a{};
    int rootX = -1, rootY = -1;
    ::Window child;
    XGetWindowAttributes(x.display, x.window, &a);
    // The attributes give x and y relative to the parent, which may be a frame added by the window
    // manager. Translating the window's own 0,0 corner to the root gives its place on the screen.
    XTranslateCoordinates(x.display, x.window, DefaultRootWindow(x.display), 0, 0, &rootX, &rootY, &child);
    return {fullScreenState(x), rootX, rootY, a.width, a.height};
}

// The window manager works on its own time: the placement is looked at until it is the one expected,
// for a few seconds at most.
Placement settledPlacement(const X11Side& x, const Placement& expected)
{
    Placement now = placementOf(x);
    // At most 500 looks 10 ms apart, so about five seconds. A placement that never matches is
    // returned as last seen, and the caller's comparison then reports it.
    for (int look = 0; look < 500 && !(now == expected); ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        now = placementOf(x);
    }
    return now;
}

// gtest prints a failed comparison through this, for example "windowed 64x48 at 16,24".
std::ostream& operator<<(std::ostream& out, const Placement& p)
{
    return out << (p.fullScreen ? "full screen " : "windowed ") << p.width << "x" << p.height << " at " << p.x << ","
               << p.y;
}

TEST(SdlDisplayModes, TheDisplaysOwnModeMakesTheWindowFullScreenAndLeavingGivesItsPlaceBack)
{
    plat::DisplayModeRecord current;
    ASSERT_TRUE(plat::readDisplayMode(0, &current));
    SDL_DisplayMode now;
    ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &now), 0);
    // The record requested below must have the size the display already shows, or the test would
    // ask for a real change of mode.
    ASSERT_EQ(current.mode.width, now.w) << "the display is not in its first mode";
    ASSERT_EQ(current.mode.height, now.h);

    plat::WindowClass wc{0, plainProc, plat::moduleHandle(), plat::loadArrowCursor(), 17, "ZelkFullScreenTest"};
    ASSERT_TRUE(plat::registerWindowClass(wc));
    plat::Window w = plat::createWindow(0, "ZelkFullScreenTest", kTitle, plat::kWsPopup | plat::kWsVisible, 16, 24,
                                        64, 48, plat::moduleHandle());
    ASSERT_NE(w, nullptr);
    plat::showWindow(w);
    plat::updateWindow(w);
    const X11Side x = findTestWindow();
    ASSERT_TRUE(x.display) << "not an X11 window";
    // The placement has to settle before the switch, because the last check expects exactly this
    // one back.
    const Placement windowed = settledPlacement(x, {false, 16, 24, 64, 48});
    ASSERT_EQ(windowed, (Placement{false, 16, 24, 64, 48}));

    EXPECT_EQ(plat::changeDisplayMode(&current, plat::kCdsFullscreen), plat::kDispChangeSuccessful);
    const Placement whole{true, 0, 0, now.w, now.h};
    EXPECT_EQ(settledPlacement(x, whole), whole);
    // Asked again, it stays so.
    EXPECT_EQ(plat::changeDisplayMode(&current, plat::kCdsFullscreen), plat::kDispChangeSuccessful);
    EXPECT_EQ(settledPlacement(x, whole), whole);

    // A null record asks to leave full screen; state, position and size must all return.
    EXPECT_EQ(plat::changeDisplayMode(nullptr, 0), plat::kDispChangeSuccessful);
    EXPECT_EQ(settledPlacement(x, windowed), windowed);
    EXPECT_TRUE(plat::destroyWindow(w));
}

}  // namespace
