// Display modes on Linux: SDL's modes of display 0, in SDL's order, bits per pixel from each mode's
// pixel format. A change is a full-screen switch of the calling thread's window; to the mode the
// display is already in, on X11, it is asked of the window manager directly (see enterDesktopFullScreen).
#include "platform/display_modes.h"

#include "platform/sdl/sdl_video.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace plat {

bool displayModeAt(int index, DisplayMode* mode)
{
    if (index < 0 || !ensureSdlVideo()) return false;
    if (index >= SDL_GetNumDisplayModes(0)) return false;
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(0, index, &m) != 0) return false;
    mode->width = m.w;
    mode->height = m.h;
    mode->bitsPerPixel = static_cast<int>(SDL_BITSPERPIXEL(m.format));
    return true;
}

}  // namespace plat

namespace plat {

namespace {

constexpr uint32_t kSizeAndDepth = kDmBitsPerPel | kDmPelsWidth | kDmPelsHeight;
constexpr int kMostWindows = 16;

// SDL's own switch of a shown X11 window asks the window manager for the full-screen state and then
// polls the window for 100 ms, leaving early only once it has moved twice and changed size. A window
// that already covers the display never does, so every start of the show sat out the whole 100 ms.
// Where no mode needs setting, the request is made here instead: the same message to the window
// manager, then a wait that ends as soon as the window shows full screen, within the same 100 ms.
constexpr int kWmAnswerMs = 100;
constexpr int kWmLookMs = 1;
// _NET_WM_STATE's actions (EWMH), and the source of a request: a normal application.
constexpr long kWmStateRemove = 0;
constexpr long kWmStateAdd = 1;
constexpr long kRequestFromApplication = 1;

struct X11Window {
    Display* display = nullptr;
    ::Window window = 0;
};

// The window made full screen here, and its size hints from before: the window manager only makes
// a window full screen that may change size, so the fixed size SDL gives it is lifted meanwhile.
struct DesktopFullScreen {
    Uint32 windowId = 0;  // SDL's number of the window, never reused; 0 for none
    XSizeHints hints{};
    long hintsSupplied = 0;
    bool hadHints = false;
};
DesktopFullScreen held;

bool x11WindowOf(SDL_Window* window, X11Window* out)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    out->display = info.info.x11.display;
    out->window = info.info.x11.window;
    return out->display && out->window;
}

bool isMapped(const X11Window& x)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(x.display, x.window, &attributes) && attributes.map_state != IsUnmapped;
}

// A window manager that follows EWMH names itself on the root window; without one nobody answers.
bool hasWindowManager(Display* display)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &count, &after, &data) == Success &&
                       data && count == 1;
    if (data) XFree(data);
    return found;
}

bool holdsFullScreenState(const X11Window& x)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    const Atom state = XInternAtom(x.display, "_NET_WM_STATE", False);
    const Atom fullScreen = XInternAtom(x.display, "_NET_WM_STATE_FULLSCREEN", False);
    bool found = false;
    if (XGetWindowProperty(x.display, x.window, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data && format == 32) {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == fullScreen;
    }
    if (data) XFree(data);
    return found;
}

bool coversDisplay(const X11Window& x, const SDL_Rect& display)
{
    XWindowAttributes attributes;
    int rootX = 0, rootY = 0;
    ::Window child;
    if (!XGetWindowAttributes(x.display, x.window, &attributes)) return false;
    if (!XTranslateCoordinates(x.display, x.window, DefaultRootWindow(x.display), 0, 0, &rootX, &rootY, &child))
        return false;
    return rootX == display.x && rootY == display.y && attributes.width == display.w && attributes.height == display.h;
}

void askWindowManager(const X11Window& x, long action)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = x.window;
    e.xclient.message_type = XInternAtom(x.display, "_NET_WM_STATE", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = action;
    e.xclient.data.l[1] = static_cast<long>(XInternAtom(x.display, "_NET_WM_STATE_FULLSCREEN", False));
    e.xclient.data.l[3] = kRequestFromApplication;
    XSendEvent(x.display, DefaultRootWindow(x.display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(x.display);
}

// Waits, within kWmAnswerMs, until the window manager has done what was asked.
template <typename Done>
void awaitWindowManager(const X11Window& x, Done done)
{
    if (!hasWindowManager(x.display)) return;
    const Uint64 giveUp = SDL_GetTicks64() + kWmAnswerMs;
    while (!done() && SDL_GetTicks64() < giveUp) SDL_Delay(kWmLookMs);
}

// The shown window made full screen on the display as it is, without SDL (see above); false when it is
// not an X11 window or not shown, for SDL's own switch to take over.
bool enterDesktopFullScreen(SDL_Window* window)
{
    X11Window x;
    SDL_Rect bounds;
    if (!x11WindowOf(window, &x) || !isMapped(x) || SDL_GetDisplayBounds(0, &bounds) != 0) return false;
    if (held.windowId != SDL_GetWindowID(window)) {
        held = DesktopFullScreen{SDL_GetWindowID(window)};
        held.hadHints = XGetWMNormalHints(x.display, x.window, &held.hints, &held.hintsSupplied) != 0;
        if (held.hadHints) {
            XSizeHints resizable = held.hints;
            resizable.flags &= ~(PMinSize | PMaxSize);
            XSetWMNormalHints(x.display, x.window, &resizable);
        }
    }
    askWindowManager(x, kWmStateAdd);
    awaitWindowManager(x, [&] { return holdsFullScreenState(x) && coversDisplay(x, bounds); });
    return true;
}

void leaveDesktopFullScreen(SDL_Window* window)
{
    X11Window x;
    if (held.windowId != SDL_GetWindowID(window) || !x11WindowOf(window, &x)) return;
    askWindowManager(x, kWmStateRemove);
    if (held.hadHints) XSetWMNormalHints(x.display, x.window, &held.hints);
    XFlush(x.display);
    awaitWindowManager(x, [&] { return !holdsFullScreenState(x); });
    held = DesktopFullScreen{};
}

// The desktop's RandR set-up from before the first switch. SDL puts it back itself when a full-screen
// window leaves, but not after a switch that failed half-way: its X11 switch turns the output off and
// sizes the screen before it sets the new mode, so a mode that is gone by then (removed after the
// dialog listed it) leaves the screen at the new size with the output off, while SDL believes the
// desktop mode never changed. The restore compares the server's state with this and sets it back.
struct DesktopSetUp {
    Display* display = nullptr;  // SDL's connection, open while SDL video is
    char displayName[256]{};     // the server's, for restoreDisplayMode's own connection
    RRCrtc crtc = 0;
    RRMode mode = 0;
    int x = 0, y = 0;
    Rotation rotation = RR_Rotate_0;
    static constexpr int kMostOutputs = 8;
    RROutput outputs[kMostOutputs]{};
    int outputCount = 0;
    int width = 0, height = 0, widthMm = 0, heightMm = 0;
};
DesktopSetUp desktop;
// A switch of the mode was asked for since the last restore: the set-up above may no longer be the
// server's. Written by the thread that switches, after `desktop` is complete; read from any thread.
std::atomic<bool> modeChanged{false};

// The CRTC that shows SDL's display 0: the primary output's, else the first one in use.
RRCrtc shownCrtc(Display* display, ::Window root, XRRScreenResources* resources)
{
    if (RROutput primary = XRRGetOutputPrimary(display, root)) {
        if (XRROutputInfo* output = XRRGetOutputInfo(display, resources, primary)) {
            const RRCrtc crtc = output->crtc;
            XRRFreeOutputInfo(output);
            if (crtc) return crtc;
        }
    }
    for (int i = 0; i < resources->ncrtc; ++i) {
        XRRCrtcInfo* info = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
        const bool used = info && info->mode && info->noutput > 0;
        if (info) XRRFreeCrtcInfo(info);
        if (used) return resources->crtcs[i];
    }
    return 0;
}

void rememberDesktop(SDL_Window* window)
{
    X11Window x;
    if (desktop.display || !x11WindowOf(window, &x)) return;
    int eventBase, errorBase;
    if (!XRRQueryExtension(x.display, &eventBase, &errorBase)) return;
    const ::Window root = DefaultRootWindow(x.display);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x.display, root);
    if (!resources) return;
    DesktopSetUp d;
    d.crtc = shownCrtc(x.display, root, resources);
    XRRCrtcInfo* info = d.crtc ? XRRGetCrtcInfo(x.display, resources, d.crtc) : nullptr;
    if (info && info->mode) {
        d.display = x.display;
        d.mode = info->mode;
        d.x = info->x;
        d.y = info->y;
        d.rotation = info->rotation;
        d.outputCount = std::min(info->noutput, DesktopSetUp::kMostOutputs);
        std::copy(info->outputs, info->outputs + d.outputCount, d.outputs);
        const int screen = DefaultScreen(x.display);
        d.width = DisplayWidth(x.display, screen);
        d.height = DisplayHeight(x.display, screen);
        d.widthMm = DisplayWidthMM(x.display, screen);
        d.heightMm = DisplayHeightMM(x.display, screen);
        std::snprintf(d.displayName, sizeof d.displayName, "%s", DisplayString(x.display));
        desktop = d;
    }
    if (info) XRRFreeCrtcInfo(info);
    XRRFreeScreenResources(resources);
}

// Puts the remembered set-up back where the server no longer has it, over `display`, SDL's connection
// or one of restoreDisplayMode's own.
void restoreDesktop(Display* display)
{
    if (!display) return;
    // One restore at a time, over whichever connection: the error handler below is the process's.
    static std::mutex oneAtATime;
    std::lock_guard lock(oneAtATime);
    const ::Window root = DefaultRootWindow(display);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (!resources) return;
    XRRCrtcInfo* info = XRRGetCrtcInfo(display, resources, desktop.crtc);
    ::Window rootBack;
    int x, y;
    unsigned width = 0, height = 0, border, depth;
    XGetGeometry(display, root, &rootBack, &x, &y, &width, &height, &border, &depth);
    const bool same = info && info->mode == desktop.mode && info->x == desktop.x && info->y == desktop.y &&
                      static_cast<int>(width) == desktop.width && static_cast<int>(height) == desktop.height;
    if (info && !same) {
        // A refusal must not end the process through Xlib's default handler on the way out. Another
        // thread's connection may be in use meanwhile: its errors go where they went before.
        XSync(display, False);
        static std::atomic<Display*> restoring;
        static std::atomic<XErrorHandler> previous;
        restoring = display;
        previous = XSetErrorHandler([](Display* d, XErrorEvent* e) {
            const XErrorHandler before = previous;
            return d == restoring || !before ? 0 : before(d, e);
        });
        // The screen can only be sized to hold what the CRTC shows: off first, then size, then the mode.
        XRRSetCrtcConfig(display, resources, desktop.crtc, CurrentTime, 0, 0, None, desktop.rotation, nullptr, 0);
        XRRSetScreenSize(display, root, desktop.width, desktop.height, desktop.widthMm, desktop.heightMm);
        XRRSetCrtcConfig(display, resources, desktop.crtc, CurrentTime, desktop.x, desktop.y, desktop.mode,
                         desktop.rotation, desktop.outputs, desktop.outputCount);
        XSync(display, False);
        XSetErrorHandler(previous);
    }
    if (info) XRRFreeCrtcInfo(info);
    XRRFreeScreenResources(resources);
}

bool sameSizeAndDepth(const SDL_DisplayMode& a, const SDL_DisplayMode& b)
{
    return a.w == b.w && a.h == b.h && SDL_BITSPERPIXEL(a.format) == SDL_BITSPERPIXEL(b.format);
}

}  // namespace

bool readDisplayMode(int index, DisplayModeRecord* record)
{
    if (!displayModeAt(index, &record->mode)) return false;
    record->index = index;
    record->fields = kSizeAndDepth;
    return true;
}

int changeDisplayMode(const DisplayModeRecord* record, uint32_t flags)
{
    if (!ensureSdlVideo()) return kDispChangeFailed;
    SDL_Window* own[kMostWindows];
    const int ownCount = ownSdlWindows(own, kMostWindows);
    if (!record) {
        if (flags != 0) return kDispChangeBadParam;
        // Leaving full screen is all a restore means here: SDL puts the desktop mode back with it.
        for (int i = 0; i < ownCount; ++i) {
            leaveDesktopFullScreen(own[i]);
            if (SDL_GetWindowFlags(own[i]) & SDL_WINDOW_FULLSCREEN) SDL_SetWindowFullscreen(own[i], 0);
        }
        restoreDesktop(desktop.display);
        modeChanged.store(false, std::memory_order_relaxed);
        return kDispChangeSuccessful;
    }
    if (flags & ~kCdsFullscreen) return kDispChangeBadFlags;

    // As on Windows, values outside the field mask stay as the display has them now.
    SDL_DisplayMode now;
    if (SDL_GetCurrentDisplayMode(0, &now) != 0) return kDispChangeFailed;
    DisplayMode wanted{now.w, now.h, static_cast<int>(SDL_BITSPERPIXEL(now.format))};
    if (record->fields & kDmPelsWidth) wanted.width = record->mode.width;
    if (record->fields & kDmPelsHeight) wanted.height = record->mode.height;
    if (record->fields & kDmBitsPerPel) wanted.bitsPerPixel = record->mode.bitsPerPixel;

    SDL_DisplayMode target;
    bool found = false;
    for (int i = 0; !found && i < SDL_GetNumDisplayModes(0); ++i) {
        if (SDL_GetDisplayMode(0, i, &target) != 0) continue;
        found = target.w == wanted.width && target.h == wanted.height &&
                static_cast<int>(SDL_BITSPERPIXEL(target.format)) == wanted.bitsPerPixel;
    }
    if (!found) return kDispChangeBadMode;
    if (ownCount == 0) return kDispChangeFailed;
    if (sameSizeAndDepth(target, now) && !(SDL_GetWindowFlags(own[0]) & SDL_WINDOW_FULLSCREEN) &&
        enterDesktopFullScreen(own[0]))
        return kDispChangeSuccessful;
    leaveDesktopFullScreen(own[0]);
    rememberDesktop(own[0]);
    if (desktop.display) modeChanged.store(true, std::memory_order_release);
    if (SDL_SetWindowDisplayMode(own[0], &target) != 0) return kDispChangeFailed;
    if (SDL_SetWindowFullscreen(own[0], SDL_WINDOW_FULLSCREEN) != 0) return kDispChangeFailed;
    return kDispChangeSuccessful;
}

// SDL's connection and the windows belong to the render thread, which may be drawing on: this thread
// opens a connection of its own and puts the remembered set-up back over it. The window stays as it
// is; the process is about to end.
void restoreDisplayMode()
{
    if (!modeChanged.load(std::memory_order_acquire)) return;
    Display* own = XOpenDisplay(desktop.displayName);
    if (!own) return;
    restoreDesktop(own);
    XCloseDisplay(own);
    modeChanged.store(false, std::memory_order_relaxed);
}

}  // namespace plat
