// The render-window thread and the main-thread side of its protocol (init, render, kill). Every window
// and OpenGL call of the engine runs on that one thread; the main thread posts requests to the window
// and blocks on a named event until the thread answers, so the scene graph is never used by both.
#include "platform/display_modes.h"
#include "platform/events.h"
#include "z3d/renderer_local.h"

#include <system_error>

namespace zelk {

namespace {

constexpr const char* kInitEvent = "Z3D_Init";
constexpr const char* kRenderEvent = "Z3D_Render";
constexpr const char* kKillEvent = "Z3D_Kill";
constexpr uint32_t kInitTimeoutMs = 10000;
constexpr uint32_t kRenderTimeoutMs = 5000;
constexpr uint32_t kKillTimeoutMs = 10000;

constexpr int kBackgroundBrush = 16 + 1;  // system colour index 16, plus one as a class brush wants
constexpr int kDepthBits = 16;
constexpr uint32_t kSizeAndDepth = plat::kDmBitsPerPel | plat::kDmPelsWidth | plat::kDmPelsHeight;

// The render thread's side of an event: open it by name, set it, close its own handle. An event whose
// waiter has already given up (and closed it) is not there to set.
void signal(const char* name)
{
    plat::Event event = plat::openEvent(name);
    plat::setEvent(event);
    plat::closeEvent(event);
}

// Posts a request and waits for the render thread's answer on the named event.
enum class Handover { kDone, kNotPosted, kTimedOut };
Handover postAndWait(plat::Window window, uint32_t message, intptr_t lParam, const char* eventName, uint32_t ms)
{
    plat::Event event = plat::createEvent(eventName);
    if (!plat::postMessage(window, message, 0, lParam)) {
        plat::closeEvent(event);
        return Handover::kNotPosted;
    }
    plat::WaitResult waited = plat::waitForEvent(event, ms);
    plat::closeEvent(event);
    return waited == plat::WaitResult::kSignalled ? Handover::kDone : Handover::kTimedOut;
}

}  // namespace

intptr_t renderWindowProc(plat::Window window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (message == plat::kWmCreate) return 0;
    if (message == plat::kWmDestroy) {
        plat::postQuitMessage(0);
        return 0;
    }
    if (z3dShared.messageHandler) return z3dShared.messageHandler(window, message, wParam, lParam);
    return plat::defWindowProc(window, message, wParam, lParam);
}

int Z3DInstance::switchToFullScreen()
{
    plat::DisplayModeRecord record;
    int refused = -1;  // the first matching mode the display would not take
    for (int i = 0; plat::readDisplayMode(i, &record); ++i) {
        if (record.mode.bitsPerPixel != bitsPerPixel || record.mode.width != width || record.mode.height != height)
            continue;
        if (plat::changeDisplayMode(&record, plat::kCdsFullscreen) == plat::kDispChangeSuccessful) return 1;
        if (refused < 0) refused = i;
    }

    // Depth and size together, then the depth alone and the size on top of it.
    if (!plat::readDisplayMode(refused < 0 ? 0 : refused, &record)) record = plat::DisplayModeRecord{};
    record.mode = plat::DisplayMode{width, height, bitsPerPixel};
    record.fields = kSizeAndDepth;
    if (plat::changeDisplayMode(&record, plat::kCdsFullscreen) == plat::kDispChangeSuccessful) return 1;
    record.fields = plat::kDmBitsPerPel;
    if (plat::changeDisplayMode(&record, plat::kCdsFullscreen) != plat::kDispChangeSuccessful) return 0;
    record.fields = plat::kDmPelsWidth | plat::kDmPelsHeight;
    if (plat::changeDisplayMode(&record, plat::kCdsFullscreen) == plat::kDispChangeSuccessful) return 1;
    plat::changeDisplayMode(nullptr, 0);
    return 0;
}

int Z3DInstance::choosePixelFormat()
{
    const plat::PixelFormatRequest request{bitsPerPixel, kDepthBits, 0, 0};
    const int format = plat::choosePixelFormat(deviceContext, request);
    if (format == 0) return 0;
    plat::setPixelFormat(deviceContext, format, request);
    return 1;
}

int renderThreadMain(Z3DInstance* in)
{
    // Set-up. A failure leaves what was done in place and ends the thread without "Z3D_Init".
    plat::raiseProcessPriority();
    in->cursor = plat::loadArrowCursor();
    if (!in->cursor) return in->setError("Could not load cursor");
    in->savedCursorCount = plat::showCursor(false) + 1;
    if (in->savedCursorCount > 1)
        while (plat::showCursor(false) > 0) {
        }

    const plat::WindowClass windowClass{plat::kCsVRedraw | plat::kCsHRedraw | plat::kCsOwnDc, renderWindowProc,
                                        in->applicationInstance, in->cursor, kBackgroundBrush, in->title};
    if (!plat::registerWindowClass(windowClass)) return in->setError("Could not register application class");
    in->window = plat::createWindow(plat::kWsExAppWindow | plat::kWsExTopmost, in->title, in->title,
                                    plat::kWsPopup | plat::kWsVisible | plat::kWsClipSiblings, 0, 0, in->width,
                                    in->height, in->applicationInstance);
    if (!in->window) return in->setError("Could not create rendering window");
    plat::showWindow(in->window);
    plat::updateWindow(in->window);
    if (!in->switchToFullScreen()) return in->setError("Could not switch to fullscreen mode");
    in->deviceContext = plat::getDeviceContext(in->window);
    if (!in->deviceContext) return in->setError("Could not get device context of rendering window");
    if (!in->choosePixelFormat()) return in->setError("Could not set desired pixel format in rendering window");
    in->glContext = plat::createGlContext(in->deviceContext);
    if (!in->glContext) return in->setError("Could not aquire GL rendering context for rendering window");
    if (!plat::makeCurrent(in->deviceContext, in->glContext))
        return in->setError("Could not make GL rendering context current");
    int right = 0, bottom = 0;
    if (!plat::clientSize(in->window, &right, &bottom)) return in->setError("Could not get client rectangle size");
    in->width = right;
    in->height = bottom;
    setDefaultGlState();
    signal(kInitEvent);

    // Render requests are served here, not dispatched; everything else goes to the window procedure.
    plat::Message message;
    for (;;) {
        const int got = plat::getMessage(&message, in->window);
        if (got == 0 || got == -1) break;
        if (message.message == kRenderRequest) {
            renderScene(*in, reinterpret_cast<const Z3DScene*>(message.lParam));
            signal(kRenderEvent);
            continue;
        }
        plat::translateMessage(message);
        plat::dispatchMessage(message);
    }

    plat::makeCurrent(nullptr, nullptr);
    if (in->glContext) {
        plat::deleteGlContext(in->glContext);
        in->glContext = nullptr;
    }
    if (in->deviceContext) {
        plat::releaseDeviceContext(in->window, in->deviceContext);
        in->deviceContext = nullptr;
    }
    plat::destroyWindow(in->window);
    in->window = nullptr;
    plat::changeDisplayMode(nullptr, 0);
    signal(kKillEvent);
    return 1;
}

int Z3DInstance::init(plat::InstanceHandle instance, const Z3DDeviceInfo& chosenDevice, const Z3DResolution& mode)
{
    applicationInstance = instance;
    device = chosenDevice;
    width = mode.width;
    height = mode.height;
    bitsPerPixel = mode.bitsPerPixel;

    plat::Event ready = plat::createEvent(kInitEvent);
    if (thread.joinable()) thread.detach();  // a thread of an earlier, failed init has ended on its own
    // The one place the standard library reports failure by exception: a thread it cannot start.
    try {
        thread = std::thread(renderThreadMain, this);
    } catch (const std::system_error&) {
        plat::closeEvent(ready);
        return setError("Could not create rendering window message thread");
    }
    threadId = thread.get_id();
    const plat::WaitResult waited = plat::waitForEvent(ready, kInitTimeoutMs);
    plat::closeEvent(ready);
    if (waited != plat::WaitResult::kSignalled) {
        thread.detach();
        return setError("Timed out waiting for initialisation");
    }
    return 1;
}

int Z3DInstance::render(Z3DScene* scene)
{
    switch (postAndWait(window, kRenderRequest, reinterpret_cast<intptr_t>(scene), kRenderEvent, kRenderTimeoutMs)) {
    case Handover::kNotPosted: return setError("No render window found to render in");
    case Handover::kTimedOut: return setError("Timed out waiting for render");
    case Handover::kDone: break;
    }
    return 1;
}

int Z3DInstance::kill()
{
    if (savedCursorCount > 0)
        while (plat::showCursor(true) < savedCursorCount) {
        }
    if (!window) return setError("No rendering window exists to shutdown");
    switch (postAndWait(window, plat::kWmDestroy, 0, kKillEvent, kKillTimeoutMs)) {
    case Handover::kNotPosted: return setError("No render window found to shutdown");
    case Handover::kTimedOut:
        if (thread.joinable()) thread.detach();
        return setError("Timed out waiting for shutdown");
    case Handover::kDone: break;
    }
    // The thread has nothing left to do after setting "Z3D_Kill".
    if (thread.joinable()) thread.join();
    return 1;
}

Z3DInstance::~Z3DInstance()
{
    if (thread.joinable()) thread.detach();
}

}  // namespace zelk
