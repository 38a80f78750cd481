// Windows in the web page: the canvas is the one surface, and a window is a message queue of our own
// on the thread that created it. The page's key events reach the newest window's queue through
// zelk_web_key (called on the browser's thread); getMessage waits on a condition variable for posts,
// keys, due timers and calls from other threads. The GL context is the canvas's WebGL 2 context, which
// only the browser's thread uses: gl.cpp records each frame and the swap hands it to the page.
#include "platform/window.h"

#include "platform/gl.h"
#include "platform/web/web_page.h"

#include <emscripten/emscripten.h>
#include <emscripten/threading.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

// Holds what one window owns: its procedure, its thread and three sources of work, namely posted
// messages, timers and calls from other threads. Other threads add to the queue or the calls under
// the shared mutex and signal the shared condition; the owner's getMessage runs the calls, then
// hands out messages and due timers, which dispatchMessage passes to a procedure. A window handle
// is a pointer to this object, and it counts as valid only while it is in the list of windows.
// Procedures and calls run with the mutex released, because they may call back into these
// functions and the mutex is not recursive.
struct plat::WindowObject {
    plat::WindowProc procedure = nullptr;
    std::thread::id owner;
    std::deque<plat::Message> queue;  // guarded by the registry's mutex, as everything below
    struct Timer {
        uintptr_t id;
        std::chrono::milliseconds interval;
        Clock::time_point due;
        plat::TimerProc procedure;
    };
    std::vector<Timer> timers;
    struct Call {
        void (*work)(void*);
        void* context;
    };
    std::vector<Call> calls;
    // Tickets for runOnWindowThread: asked counts the calls queued, run counts those finished.
    // Calls run in the order they were queued, so ticket n is done once callsRun reaches n.
    uint64_t callsRun = 0, callsAsked = 0;
    bool quit = false;
};

namespace plat {
namespace {

// One lock and one condition for every window: the page's keys, posts and calls all wake the owner.
std::mutex mutex;
std::condition_variable changed;
std::map<std::string, WindowClass> classes;
// In order of creation, so the back is the newest. Handles are looked up here by address before
// they are dereferenced.
std::vector<WindowObject*> windows;
// Per thread, so a quit ends the getMessage loop of the thread that posted it and no other.
thread_local bool quitRequested = false;
int cursorCount = 0;
// The character each key made at its last press, for translateMessage (the page knows the layout).
int keyCharacter[256];

bool knownLocked(Window w) { return w && std::find(windows.begin(), windows.end(), w) != windows.end(); }

bool known(Window w)
{
    std::lock_guard lock(mutex);
    return knownLocked(w);
}

// Expects the mutex held. Posted messages go first, and a timer is looked at only when the queue
// is empty. Timer messages are made here on demand: with a 100 ms interval, a timer due at 1000
// and seen at 1350 gives one message and is next due at 1450.
bool takeQueued(Window w, Message* out)
{
    if (!w->queue.empty()) {
        *out = w->queue.front();
        w->queue.pop_front();
        return true;
    }
    const Clock::time_point now = Clock::now();
    for (WindowObject::Timer& t : w->timers) {
        if (t.due > now) continue;
        t.due = now + t.interval;  // a late timer fires once, as on Win32
        *out = {w, kWmTimer, t.id, reinterpret_cast<intptr_t>(t.procedure)};
        return true;
    }
    return false;
}

// Expects the mutex held. Without timers the result is the largest time point, which getMessage
// caps before it waits.
Clock::time_point nextTimer(Window w)
{
    Clock::time_point next = Clock::time_point::max();
    for (const WindowObject::Timer& t : w->timers) next = std::min(next, t.due);
    return next;
}

}  // namespace

bool raiseProcessPriority() { return true; }  // the browser schedules its workers itself

Cursor loadArrowCursor()
{
    // Only the address matters: it gives a handle that is not null.
    static char arrow;
    return reinterpret_cast<Cursor>(&arrow);
}

// A counter rather than a flag: from 0, two hides give -2, and it takes two shows to reach 0 and
// make the cursor visible again. The page is told without waiting for it.
int showCursor(bool show)
{
    int count;
    {
        std::lock_guard lock(mutex);
        count = show ? ++cursorCount : --cursorCount;
    }
    MAIN_THREAD_ASYNC_EM_ASM({ zelkPage.showCursor($0); }, count >= 0);
    return count;
}

bool registerWindowClass(const WindowClass& windowClass)
{
    if (!windowClass.name || !windowClass.procedure) return false;
    std::lock_guard lock(mutex);
    // A name already registered keeps its first class, and the second attempt returns false.
    return classes.emplace(windowClass.name, windowClass).second;
}

Window createWindow(uint32_t, const char* className, const char*, uint32_t, int, int, int width, int height,
                    InstanceHandle)
{
    WindowObject* w = new WindowObject;
    {
        std::lock_guard lock(mutex);
        auto found = classes.find(className ? className : "");
        if (found == classes.end()) {
            delete w;
            return nullptr;
        }
        w->procedure = found->second.procedure;
        w->owner = std::this_thread::get_id();
        // Listed before kWmCreate is sent, so the procedure can already post messages or set
        // timers on the new window.
        windows.push_back(w);
    }
    zelk::web::setCanvasSize(width, height);
    // A procedure that answers -1 refuses the window; it then also receives kWmDestroy through
    // destroyWindow.
    if (w->procedure(w, kWmCreate, 0, 0) == -1) {
        destroyWindow(w);
        return nullptr;
    }
    return w;
}

void showWindow(Window window)
{
    if (known(window)) MAIN_THREAD_ASYNC_EM_ASM({ zelkPage.showCanvas(); });
}

void updateWindow(Window) {}

bool destroyWindow(Window window)
{
    if (!known(window)) return false;
    // Sent while the window is still listed, so the procedure can still use its handle.
    window->procedure(window, kWmDestroy, 0, 0);
    std::lock_guard lock(mutex);
    windows.erase(std::find(windows.begin(), windows.end(), window));
    delete window;
    return true;
}

bool clientSize(Window window, int* right, int* bottom)
{
    if (!known(window)) return false;
    *right = MAIN_THREAD_EM_ASM_INT({ return zelkPage.canvas.width; });
    *bottom = MAIN_THREAD_EM_ASM_INT({ return zelkPage.canvas.height; });
    return true;
}

// Returns 1 with a message, 0 for a quit, and -1 for a window that is unknown or belongs to
// another thread. With a null window only a quit ends the loop.
int getMessage(Message* message, Window window)
{
    std::unique_lock lock(mutex);
    if (window && (!knownLocked(window) || window->owner != std::this_thread::get_id())) return -1;
    for (;;) {
        while (window && !window->calls.empty()) {
            // Copied and removed before unlocking, since another thread may add to the vector
            // while the work runs.
            const WindowObject::Call call = window->calls.front();
            window->calls.erase(window->calls.begin());
            lock.unlock();
            call.work(call.context);
            lock.lock();
            // Counted only after the work returns, so the thread waiting in runOnWindowThread
            // wakes to finished work.
            ++window->callsRun;
            changed.notify_all();
        }
        // A quit goes ahead of messages still queued. The flag is cleared, so it is reported once.
        if (quitRequested) {
            quitRequested = false;
            *message = {nullptr, kWmQuit, 0, 0};
            return 0;
        }
        if (window && takeQueued(window, message)) return 1;
        if (!window) changed.wait_for(lock, std::chrono::milliseconds(10));
        else changed.wait_until(lock, std::min(nextTimer(window), Clock::now() + std::chrono::seconds(1)));
    }
}

void translateMessage(const Message& message)
{
    if (message.message != kWmKeyDown) return;
    std::lock_guard lock(mutex);
    if (!knownLocked(message.window)) return;
    // Put at the front so that the character follows its key press directly, ahead of keys queued
    // since. A key that types nothing has 0 and adds no message.
    if (const int c = keyCharacter[message.wParam & 0xFF])
        message.window->queue.push_front({message.window, kWmChar, static_cast<uintptr_t>(c), message.lParam});
}

intptr_t dispatchMessage(const Message& message)
{
    if (!known(message.window)) return 0;
    // A timer set with a procedure carries it in lParam and bypasses the window's procedure; one
    // set without goes to the window like other messages.
    if (message.message == kWmTimer && message.lParam) {
        auto procedure = reinterpret_cast<TimerProc>(message.lParam);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch());
        // The time is cut to 32 bits, so it wraps after about 49.7 days.
        procedure(message.window, kWmTimer, message.wParam, static_cast<uint32_t>(ms.count()));
        return 0;
    }
    return message.window->procedure(message.window, message.message, message.wParam, message.lParam);
}

intptr_t defWindowProc(Window window, uint32_t message, uintptr_t, intptr_t)
{
    // Closing is the one message with a default action; the window is deleted by the time this
    // returns.
    if (message == kWmClose) destroyWindow(window);
    return 0;
}

bool postMessage(Window window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    std::lock_guard lock(mutex);
    if (!knownLocked(window)) return false;
    window->queue.push_back({window, message, wParam, lParam});
    changed.notify_all();
    return true;
}

void postQuitMessage(int) { quitRequested = true; }

bool runOnWindowThread(Window window, void (*work)(void*), void* context, uint32_t timeoutMs)
{
    std::unique_lock lock(mutex);
    if (!knownLocked(window) || !work) return false;
    // On the owner's own thread the work runs at once: queued, it would wait for a getMessage that
    // this very thread is not running.
    if (window->owner == std::this_thread::get_id()) {
        lock.unlock();
        work(context);
        return true;
    }
    window->calls.push_back({work, context});
    const uint64_t ticket = ++window->callsAsked;
    changed.notify_all();
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        // The list is checked first because the window may have been deleted during the wait, and
        // callsRun must not be read then.
        return !knownLocked(window) || window->callsRun >= ticket;
    }) && knownLocked(window);
}

bool setTimer(Window window, uintptr_t id, uint32_t ms, TimerProc procedure)
{
    std::lock_guard lock(mutex);
    if (!knownLocked(window) || window->owner != std::this_thread::get_id()) return false;
    // At least 1 ms, since a zero interval would leave the timer due at every look.
    const auto interval = std::chrono::milliseconds(std::max<uint32_t>(ms, 1));
    const WindowObject::Timer timer{id, interval, Clock::now() + interval, procedure};
    for (WindowObject::Timer& t : window->timers)
        if (t.id == id) {
            // The same id replaces the timer in place and starts its interval afresh.
            t = timer;
            return true;
        }
    window->timers.push_back(timer);
    return true;
}

bool killTimer(Window window, uintptr_t id)
{
    std::lock_guard lock(mutex);
    if (!knownLocked(window) || window->owner != std::this_thread::get_id()) return false;
    auto& t = window->timers;
    auto it = std::find_if(t.begin(), t.end(), [&](const WindowObject::Timer& x) { return x.id == id; });
    if (it == t.end()) return false;
    t.erase(it);
    return true;
}

// ---- GL context: the canvas's --------------------------------------------------------------------

DeviceContext getDeviceContext(Window window)
{
    // The device context is the window pointer under another type, so releasing it has nothing to
    // free and only checks that the two match.
    return known(window) ? reinterpret_cast<DeviceContext>(window) : nullptr;
}

bool releaseDeviceContext(Window window, DeviceContext dc)
{
    return known(window) && dc == reinterpret_cast<DeviceContext>(window);
}

void beginGlLoad() {}

// The canvas's one format: RGBA 8:8:8:8 with a 24-bit depth buffer, double-buffered by the browser.
int choosePixelFormat(DeviceContext dc, const PixelFormatRequest& request)
{
    // Format 1 is the only one and 0 means refused: 24 depth and 8 stencil bits pass, 32 depth
    // bits do not. Colour and accumulation bits are not looked at.
    return known(reinterpret_cast<Window>(dc)) && request.depthBits <= 24 && request.stencilBits <= 8 ? 1 : 0;
}

bool setPixelFormat(DeviceContext dc, int format, const PixelFormatRequest&)
{
    return known(reinterpret_cast<Window>(dc)) && format == 1;
}

namespace {
struct GlContextObject {
} canvasContext;
// Allows one context at a time. It is set only once the page has made the context, so a failed
// attempt can be repeated, and deleteGlContext clears it.
bool contextMade = false;
}  // namespace

GlContext createGlContext(DeviceContext dc)
{
    if (!known(reinterpret_cast<Window>(dc)) || contextMade || !zelk::web::createCanvasContext()) return nullptr;
    contextMade = true;
    zelk::web::glContextReset();
    return reinterpret_cast<GlContext>(&canvasContext);
}

bool makeCurrent(DeviceContext dc, GlContext context)
{
    // Releasing the current context succeeds whatever the device context is.
    if (!context) return true;
    return known(reinterpret_cast<Window>(dc)) && context == reinterpret_cast<GlContext>(&canvasContext);
}

bool deleteGlContext(GlContext context)
{
    if (context != reinterpret_cast<GlContext>(&canvasContext)) return false;
    contextMade = false;
    return true;
}

bool swapBuffers(DeviceContext dc)
{
    if (!known(reinterpret_cast<Window>(dc))) return false;
    zelk::web::glFrameEnd();
    return true;
}

}  // namespace plat

namespace zelk::web {

namespace {
std::atomic<int64_t> shown{0};
}

int64_t framesShown() { return shown.load(); }

int fixedStepFps()
{
    // Asked of the page once and kept, as each question is a blocking trip to the browser's
    // thread.
    static const int fps = MAIN_THREAD_EM_ASM_INT({ return zelkPage.fixedStepFps; });
    return fps;
}

void setCanvasSize(int width, int height)
{
    MAIN_THREAD_EM_ASM({ zelkPage.setCanvasSize($0, $1); }, width, height);
}

bool createCanvasContext() { return MAIN_THREAD_EM_ASM_INT({ return zelkPage.glCreate(); }) != 0; }

void drawGlFrame(const uint32_t* words, size_t count, const PixelRead* read, bool frameEnd)
{
    // Blocks until the page is done, so the words and the read's pixels need to stay valid only
    // for this call.
    MAIN_THREAD_EM_ASM({ zelkPage.glFrame($0, $1, $2, $3); }, words, count, read, frameEnd);
    if (frameEnd) ++shown;
}

}  // namespace zelk::web

// The page's key events, on the browser's thread: a press or release of virtual key `vk` that types
// `character` (0 for none), into the newest window.
extern "C" EMSCRIPTEN_KEEPALIVE void zelk_web_key(int vk, int character, int down)
{
    using namespace plat;
    std::lock_guard lock(mutex);
    // The range keeps vk inside keyCharacter's 256 entries. Without a window the key is dropped.
    if (windows.empty() || vk <= 0 || vk > 0xFF) return;
    Window w = windows.back();
    // Stored on a press only; a release leaves the last character in place.
    if (down) keyCharacter[vk] = character;
    w->queue.push_back({w, down ? kWmKeyDown : kWmKeyUp, static_cast<uintptr_t>(vk),
                        down ? 1 : static_cast<intptr_t>(0xC0000001u)});
    changed.notify_all();
}
