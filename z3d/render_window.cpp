// The render-window thread and the main-thread side of its protocol (init, render, kill). Every window
// and OpenGL call of the engine runs on that one thread; the main thread posts requests to the window
// and blocks on a named event until the thread answers, so the scene graph is never used by both.
// A wait that times out is reported, but never lets both threads at the same data: a frame still being
// drawn is waited for before the next request, and a thread the main thread has given up on (set-up
// or shutdown too slow) works on its link alone and never touches the instance again.
#include "platform/events.h"
#include "z3d/display_switch.h"
#include "z3d/renderer_local.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// The render thread's side of an event: open it by name, set it, close its own handle. An event whose
// waiter has already given up (and closed it) is not there to set.
void signal(const char* name)
{
    plat::Event event = plat::openEvent(name);
    plat::setEvent(event);
    plat::closeEvent(event);
}

}  // namespace

thread_local ThreadErrors* renderThreadErrors = nullptr;

// Whose the instance is: nobody's during the set-up (the thread works on the link), then (serving) the
// two threads' by turns through the events, until the thread has closed down. A wait that times out
// moves it to abandoned, unless the thread has got to its next stage first.
enum class LinkStage : int { kSettingUp, kServing, kClosed, kAbandoned };

struct Z3DRenderLink {
    std::atomic<LinkStage> stage{LinkStage::kSettingUp};
    // The settings, copied by init before the thread starts.
    plat::InstanceHandle applicationInstance = nullptr;
    char title[Z3DInstance::kTextSize] = {};
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    // What the set-up made, the thread's own: copied into the instance once init is still waiting.
    plat::Cursor cursor = nullptr;
    int32_t savedCursorCount = 0;
    plat::Window window = nullptr;
    plat::DeviceContext deviceContext = nullptr;
    plat::GlContext glContext = nullptr;
    ThreadErrors errors;
};

namespace {

// Moves the stage on for the side that gets there first; false when the other side already has.
bool advance(Z3DRenderLink& link, LinkStage from, LinkStage to)
{
    return link.stage.compare_exchange_strong(from, to);
}

// The thread's drawing errors of the answer just taken become the instance's last error.
void takeThreadErrors(Z3DInstance& in)
{
    if (!in.renderLink || !in.renderLink->errors.pending) return;
    std::memcpy(in.lastError, in.renderLink->errors.text, sizeof in.lastError);
    in.renderLink->errors.pending = false;
}

// Waits for the frame of a render that timed out; true once no frame is being drawn.
bool finishFrame(Z3DInstance& in, uint32_t ms)
{
    if (!in.frameInFlight) return true;
    if (plat::waitForEvent(in.frameInFlight, ms) != plat::WaitResult::kSignalled) return false;
    plat::closeEvent(in.frameInFlight);
    in.frameInFlight = nullptr;
    takeThreadErrors(in);
    return true;
}

int choosePixelFormatOf(plat::DeviceContext deviceContext, int32_t bitsPerPixel)
{
    const plat::PixelFormatRequest request{bitsPerPixel, kDepthBits, 0, 0};
    const int format = plat::choosePixelFormat(deviceContext, request);
    if (format == 0) return 0;
    plat::setPixelFormat(deviceContext, format, request);
    return 1;
}

// A set-up failure's text goes to the thread's own record: init answers with its own text anyway.
int setUpFailed(const char* text)
{
    std::snprintf(renderThreadErrors->text, sizeof renderThreadErrors->text, "%s", text);
    renderThreadErrors->pending = true;
    return 0;
}

// Closes what the set-up made, in the shutdown's order.
void closeDown(Z3DRenderLink& link)
{
    plat::makeCurrent(nullptr, nullptr);
    if (link.glContext) {
        plat::deleteGlContext(link.glContext);
        link.glContext = nullptr;
    }
    if (link.deviceContext) {
        plat::releaseDeviceContext(link.window, link.deviceContext);
        link.deviceContext = nullptr;
    }
    plat::destroyWindow(link.window);
    link.window = nullptr;
    plat::changeDisplayMode(nullptr, 0);
}

// Steps 1 to 13 of the set-up, on the link: 0 at the first failure, leaving what was done for closeDown.
int setUp(Z3DRenderLink& link)
{
    plat::raiseProcessPriority();
    link.cursor = plat::loadArrowCursor();
    if (!link.cursor) return setUpFailed("Could not load cursor");
    link.savedCursorCount = plat::showCursor(false) + 1;
    if (link.savedCursorCount > 1)
        while (plat::showCursor(false) > 0) {
        }

    const plat::WindowClass windowClass{plat::kCsVRedraw | plat::kCsHRedraw | plat::kCsOwnDc, renderWindowProc,
                                        link.applicationInstance, link.cursor, kBackgroundBrush, link.title};
    if (!plat::registerWindowClass(windowClass)) return setUpFailed("Could not register application class");
    link.window = plat::createWindow(plat::kWsExAppWindow | plat::kWsExTopmost, link.title, link.title,
                                     plat::kWsPopup | plat::kWsVisible | plat::kWsClipSiblings, 0, 0, link.width,
                                     link.height, link.applicationInstance);
    if (!link.window) return setUpFailed("Could not create rendering window");
    plat::showWindow(link.window);
    plat::updateWindow(link.window);
    if (!switchDisplay(link.width, link.height, link.bitsPerPixel))
        return setUpFailed("Could not switch to fullscreen mode");
    link.deviceContext = plat::getDeviceContext(link.window);
    if (!link.deviceContext) return setUpFailed("Could not get device context of rendering window");
    if (!choosePixelFormatOf(link.deviceContext, link.bitsPerPixel))
        return setUpFailed("Could not set desired pixel format in rendering window");
    link.glContext = plat::createGlContext(link.deviceContext);
    if (!link.glContext) return setUpFailed("Could not aquire GL rendering context for rendering window");
    if (!plat::makeCurrent(link.deviceContext, link.glContext))
        return setUpFailed("Could not make GL rendering context current");
    int right = 0, bottom = 0;
    if (!plat::clientSize(link.window, &right, &bottom)) return setUpFailed("Could not get client rectangle size");
    link.width = right;
    link.height = bottom;
    setDefaultGlState();
    return 1;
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

int renderThreadMain(std::shared_ptr<Z3DRenderLink> link, Z3DInstance* in)
{
    renderThreadErrors = &link->errors;
    if (!setUp(*link)) {
        // Nothing of a failed set-up may outlast it: the display mode goes back and the window goes
        // at once, or the failure's box would open under a full-screen window in a mode the desktop
        // keeps after the end. Init still learns of it only at its time-out.
        closeDown(*link);
        return 0;
    }
    // init may have given up meanwhile; then the instance is no longer this thread's to write.
    if (!advance(*link, LinkStage::kSettingUp, LinkStage::kServing)) {
        closeDown(*link);
        return 0;
    }
    in->cursor = link->cursor;
    in->savedCursorCount = link->savedCursorCount;
    in->window = link->window;
    in->deviceContext = link->deviceContext;
    in->glContext = link->glContext;
    in->width = link->width;
    in->height = link->height;
    signal(kInitEvent);

    // Render requests are served here, not dispatched; everything else goes to the window procedure.
    plat::Message message;
    for (;;) {
        const int got = plat::getMessage(&message, link->window);
        if (got == 0 || got == -1) break;
        if (message.message == kRenderRequest) {
            renderScene(*in, reinterpret_cast<const Z3DScene*>(message.lParam));
            signal(kRenderEvent);
            continue;
        }
        plat::translateMessage(message);
        plat::dispatchMessage(message);
    }

    closeDown(*link);
    // kill may have given up meanwhile, and the instance may be gone.
    if (!advance(*link, LinkStage::kServing, LinkStage::kClosed)) return 1;
    in->glContext = nullptr;
    in->deviceContext = nullptr;
    in->window = nullptr;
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

    auto link = std::make_shared<Z3DRenderLink>();
    link->applicationInstance = applicationInstance;
    std::memcpy(link->title, title, sizeof title);
    link->width = width;
    link->height = height;
    link->bitsPerPixel = bitsPerPixel;

    plat::Event ready = plat::createEvent(kInitEvent);
    if (thread.joinable()) thread.detach();  // a thread of an earlier, failed init has ended on its own
    // The one place the standard library reports failure by exception: a thread it cannot start.
    try {
        thread = std::thread(renderThreadMain, link, this);
    } catch (const std::system_error&) {
        plat::closeEvent(ready);
        return setError("Could not create rendering window message thread");
    }
    threadId = thread.get_id();
    plat::WaitResult waited = plat::waitForEvent(ready, kInitTimeoutMs);
    // Too late unless the thread has already taken the instance: then its signal is a moment away.
    if (waited != plat::WaitResult::kSignalled && !advance(*link, LinkStage::kSettingUp, LinkStage::kAbandoned))
        waited = plat::waitForEvent(ready, UINT32_MAX);
    plat::closeEvent(ready);
    if (waited != plat::WaitResult::kSignalled) {
        thread.detach();
        return setError("Timed out waiting for initialisation");
    }
    renderLink = std::move(link);
    return 1;
}

int Z3DInstance::render(Z3DScene* scene)
{
    if (!finishFrame(*this, kRenderTimeoutMs)) return setError("Timed out waiting for render");
    plat::Event done = plat::createEvent(kRenderEvent);
    if (!plat::postMessage(window, kRenderRequest, 0, reinterpret_cast<intptr_t>(scene))) {
        plat::closeEvent(done);
        return setError("No render window found to render in");
    }
    if (plat::waitForEvent(done, kRenderTimeoutMs) != plat::WaitResult::kSignalled) {
        // The event stays open so the late frame's signal is kept for finishFrame.
        frameInFlight = done;
        return setError("Timed out waiting for render");
    }
    plat::closeEvent(done);
    takeThreadErrors(*this);
    return 1;
}

int Z3DInstance::waitForFrame()
{
    return finishFrame(*this, kRenderTimeoutMs) ? 1 : setError("Timed out waiting for render");
}

int Z3DInstance::kill()
{
    if (savedCursorCount > 0)
        while (plat::showCursor(true) < savedCursorCount) {
        }
    if (!window) return setError("No rendering window exists to shutdown");
    // The window must not go while a frame is still drawn into it.
    if (!finishFrame(*this, kKillTimeoutMs)) return setError("Timed out waiting for shutdown");
    plat::Event done = plat::createEvent(kKillEvent);
    if (!plat::postMessage(window, plat::kWmDestroy, 0, 0)) {
        plat::closeEvent(done);
        return setError("No render window found to shutdown");
    }
    const plat::WaitResult waited = plat::waitForEvent(done, kKillTimeoutMs);
    plat::closeEvent(done);
    // Too late unless the thread has already closed down and is writing the instance: join it then.
    if (waited != plat::WaitResult::kSignalled && renderLink &&
        advance(*renderLink, LinkStage::kServing, LinkStage::kAbandoned)) {
        thread.detach();
        renderLink.reset();
        return setError("Timed out waiting for shutdown");
    }
    // The thread has nothing left to do after setting "Z3D_Kill".
    if (thread.joinable()) thread.join();
    renderLink.reset();
    return 1;
}

Z3DInstance::~Z3DInstance()
{
    if (!thread.joinable()) return;
    // A frame still being drawn reads this instance and its scene.
    while (!finishFrame(*this, kRenderTimeoutMs)) {
    }
    if (renderLink && advance(*renderLink, LinkStage::kServing, LinkStage::kAbandoned)) {
        plat::postMessage(window, plat::kWmDestroy, 0, 0);
        thread.detach();
        return;
    }
    thread.join();
}

}  // namespace zelk
