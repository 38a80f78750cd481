// Windows on Linux: SDL windows with a message queue of our own per window. The owning thread pumps
// SDL's events into it from getMessage (key presses become WM_KEYDOWN; translateMessage adds WM_CHAR);
// other threads post into it and wake the pump with an SDL user event. Timers are checked by the pump.
#include "platform/window.h"

#include "platform/gl.h"
#include "platform/sdl/quit_signals.h"
#include "platform/sdl/sdl_video.h"
#include "platform/sdl/window_icon.h"

#include <SDL.h>
#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

// A window's message queue: a ring that grows only when full, so a steady flow of posts (one render
// request per frame) allocates nothing once it has found its size.
class MessageRing {
public:
    bool empty() const { return count == 0; }
    void pushBack(const plat::Message& m)
    {
        makeRoom();
        slots[(head + count++) % slots.size()] = m;
    }
    void pushFront(const plat::Message& m)
    {
        makeRoom();
        head = (head + slots.size() - 1) % slots.size();
        slots[head] = m;
        ++count;
    }
    plat::Message popFront()
    {
        plat::Message m = slots[head];
        head = (head + 1) % slots.size();
        --count;
        return m;
    }

private:
    void makeRoom()
    {
        if (count < slots.size()) return;
        std::vector<plat::Message> bigger(std::max<size_t>(16, slots.size() * 2));
        for (size_t i = 0; i < count; ++i) bigger[i] = slots[(head + i) % slots.size()];
        slots.swap(bigger);
        head = 0;
    }
    std::vector<plat::Message> slots;
    size_t head = 0;
    size_t count = 0;
};

}  // namespace

struct plat::WindowObject {
    SDL_Window* sdl = nullptr;
    uint32_t sdlId = 0;
    plat::WindowProc procedure = nullptr;
    std::thread::id owner;
    std::mutex mutex;  // guards queue and timers: postMessage comes from any thread
    MessageRing queue;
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
    std::vector<Call> calls;  // from runOnWindowThread, run by the owner's getMessage
    std::condition_variable callsDone;  // with mutex: the owner ran what was in calls
    uint64_t callsRun = 0;              // with mutex: calls finished so far
    uint64_t callsAsked = 0;            // with mutex: calls asked for so far
};

namespace plat {
namespace {

std::mutex registryMutex;  // guards classes and windows
std::map<std::string, WindowClass>& classes()
{
    static std::map<std::string, WindowClass> c;
    return c;
}
std::vector<WindowObject*>& windows()
{
    static std::vector<WindowObject*> w;
    return w;
}

bool known(Window window)
{
    std::lock_guard lock(registryMutex);
    return window && std::find(windows().begin(), windows().end(), window) != windows().end();
}

Window bySdlId(uint32_t id)
{
    std::lock_guard lock(registryMutex);
    for (WindowObject* w : windows())
        if (w->sdlId == id) return w;
    return nullptr;
}

thread_local bool quitRequested = false;

// Wakes a pump waiting in SDL_WaitEventTimeout after a post from another thread.
uint32_t wakeEventType()
{
    static uint32_t type = SDL_RegisterEvents(1);
    return type;
}

std::atomic<int> cursorCount{0};

uintptr_t virtualKey(const SDL_Keysym& key)
{
    SDL_Keycode k = key.sym;
    if (k == SDLK_ESCAPE) return kVkEscape;
    if (k == SDLK_RETURN || k == SDLK_KP_ENTER) return kVkReturn;
    if (k == SDLK_BACKSPACE) return 0x08;
    if (k == SDLK_TAB) return 0x09;
    if (k == SDLK_SPACE) return 0x20;
    if (k >= SDLK_a && k <= SDLK_z) return 'A' + (k - SDLK_a);
    if (k >= SDLK_0 && k <= SDLK_9) return '0' + (k - SDLK_0);
    if (k == SDLK_LEFT) return 0x25;
    if (k == SDLK_UP) return 0x26;
    if (k == SDLK_RIGHT) return 0x27;
    if (k == SDLK_DOWN) return 0x28;
    return 0;
}

// The character TranslateMessage would make of a key press, 0 for none.
int characterOf(uintptr_t vk)
{
    bool shift = (SDL_GetModState() & KMOD_SHIFT) != 0;
    bool caps = (SDL_GetModState() & KMOD_CAPS) != 0;
    if (vk >= 'A' && vk <= 'Z') return static_cast<int>(shift != caps ? vk : vk + ('a' - 'A'));
    if (vk >= '0' && vk <= '9') return static_cast<int>(vk);
    if (vk == kVkEscape || vk == kVkReturn || vk == 0x08 || vk == 0x09 || vk == 0x20) return static_cast<int>(vk);
    return 0;
}

void enqueue(Window w, const Message& m, bool front = false)
{
    std::lock_guard lock(w->mutex);
    if (front) w->queue.pushFront(m);
    else w->queue.pushBack(m);
}

// A quit signal closes the windows of the first thread to pump that owns any, as the window manager's
// close would.
void closeOnQuitSignal()
{
    if (!quitSignal()) return;  // no signal yet: the usual case, without a lock
    std::lock_guard lock(registryMutex);
    const auto owner = std::this_thread::get_id();
    if (std::none_of(windows().begin(), windows().end(), [&](WindowObject* w) { return w->owner == owner; }) ||
        !takeQuitRequest())
        return;
    for (WindowObject* w : windows())
        if (w->owner == owner) enqueue(w, {w, kWmClose, 0, 0});
}

// Moves SDL's pending events into the queues of the windows this thread owns.
void pumpSdlEvents(int waitMs)
{
    SDL_Event e;
    bool got = waitMs > 0 ? SDL_WaitEventTimeout(&e, waitMs) : SDL_PollEvent(&e);
    while (got) {
        uint32_t id = 0;
        Message m{};
        if (e.type == SDL_KEYDOWN) {
            id = e.key.windowID;
            m.message = kWmKeyDown;
            m.wParam = virtualKey(e.key.keysym);
            m.lParam = e.key.repeat ? 0x40000001 : 1;
        } else if (e.type == SDL_KEYUP) {
            id = e.key.windowID;
            m.message = kWmKeyUp;
            m.wParam = virtualKey(e.key.keysym);
            m.lParam = static_cast<intptr_t>(0xC0000001u);
        } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) {
            id = e.window.windowID;
            m.message = kWmClose;
        }
        if (id && m.message && (m.message == kWmClose || m.wParam)) {
            if (Window w = bySdlId(id); w && w->owner == std::this_thread::get_id()) {
                m.window = w;
                enqueue(w, m);
            }
        }
        got = SDL_PollEvent(&e);
    }
    closeOnQuitSignal();
}

bool takeQueued(Window w, Message* out)
{
    std::lock_guard lock(w->mutex);
    if (!w->queue.empty()) {
        *out = w->queue.popFront();
        return true;
    }
    Clock::time_point now = Clock::now();
    for (WindowObject::Timer& t : w->timers) {
        if (t.due > now) continue;
        // Like Win32, a late timer fires once, not once per missed period.
        t.due = now + t.interval;
        *out = {w, kWmTimer, t.id, reinterpret_cast<intptr_t>(t.procedure)};
        return true;
    }
    return false;
}

// Runs what other threads asked this window's thread to run, in the order asked.
void runCalls(Window w)
{
    std::unique_lock lock(w->mutex);
    while (!w->calls.empty()) {
        WindowObject::Call call = w->calls.front();
        w->calls.erase(w->calls.begin());
        lock.unlock();
        call.work(call.context);
        lock.lock();
        ++w->callsRun;
        w->callsDone.notify_all();
    }
}

bool callsPending(Window w)
{
    std::lock_guard lock(w->mutex);
    return !w->calls.empty();
}

int msUntilNextTimer(Window w)
{
    std::lock_guard lock(w->mutex);
    int wait = 10;  // keeps the pump responsive to SDL input without a busy loop
    Clock::time_point now = Clock::now();
    for (const WindowObject::Timer& t : w->timers) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.due - now).count();
        wait = std::min<int>(wait, std::max<int>(1, static_cast<int>(ms)));
    }
    return wait;
}

}  // namespace

// Linux keeps a nice value per thread, and setpriority with 0 changes only the caller's: the render
// thread alone went above the main thread, whose work (the scene, the player's commands under the
// mixer's lock) it waits for. So every thread is raised, as Windows' priority class does; threads made
// later inherit their maker's value.
bool raiseProcessPriority()
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return setpriority(PRIO_PROCESS, 0, -10) == 0;
    bool all = true;
    while (const dirent* task = readdir(tasks)) {
        char* end = nullptr;
        long tid = std::strtol(task->d_name, &end, 10);
        if (end == task->d_name || *end != '\0') continue;
        all = setpriority(PRIO_PROCESS, static_cast<id_t>(tid), -10) == 0 && all;
    }
    closedir(tasks);
    return all;
}

Cursor loadArrowCursor()
{
    if (!ensureSdlVideo()) return nullptr;
    return reinterpret_cast<Cursor>(SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW));
}

int showCursor(bool show)
{
    int count = show ? ++cursorCount : --cursorCount;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(count >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return count;
}

bool registerWindowClass(const WindowClass& windowClass)
{
    if (!windowClass.name || !windowClass.procedure) return false;
    std::lock_guard lock(registryMutex);
    if (classes().count(windowClass.name)) return false;
    classes()[windowClass.name] = windowClass;
    return true;
}

Window createWindow(uint32_t exStyle, const char* className, const char* title, uint32_t style, int x, int y,
                    int width, int height, InstanceHandle)
{
    WindowClass cls;
    {
        std::lock_guard lock(registryMutex);
        auto found = classes().find(className ? className : "");
        if (found == classes().end()) return nullptr;
        cls = found->second;
    }
    if (!ensureSdlVideo()) return nullptr;
    // On X11 the visual is fixed when the window is made, so the GL attributes come first.
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    Uint32 flags = SDL_WINDOW_OPENGL;
    flags |= (style & kWsVisible) ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (style & kWsPopup) flags |= SDL_WINDOW_BORDERLESS;
    if (exStyle & kWsExTopmost) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    SDL_Window* sdl = SDL_CreateWindow(title ? title : "", x, y, width, height, flags);
    if (!sdl) return nullptr;
    setProgramIcon(sdl);

    WindowObject* w = new (std::nothrow) WindowObject;
    if (!w) {
        SDL_DestroyWindow(sdl);
        return nullptr;
    }
    w->sdl = sdl;
    w->sdlId = SDL_GetWindowID(sdl);
    w->procedure = cls.procedure;
    w->owner = std::this_thread::get_id();
    if (cls.cursor) SDL_SetCursor(reinterpret_cast<SDL_Cursor*>(cls.cursor));
    {
        std::lock_guard lock(registryMutex);
        windows().push_back(w);
    }
    if (w->procedure(w, kWmCreate, 0, 0) == -1) {
        destroyWindow(w);
        return nullptr;
    }
    return w;
}

void showWindow(Window window)
{
    if (known(window)) SDL_ShowWindow(window->sdl);
}

void updateWindow(Window window)
{
    // Nothing is painted outside OpenGL; let the window system catch up with the new window.
    if (known(window)) SDL_PumpEvents();
}

bool destroyWindow(Window window)
{
    if (!known(window)) return false;
    window->procedure(window, kWmDestroy, 0, 0);
    {
        std::lock_guard lock(registryMutex);
        windows().erase(std::find(windows().begin(), windows().end(), window));
    }
    SDL_DestroyWindow(window->sdl);
    delete window;
    return true;
}

bool clientSize(Window window, int* right, int* bottom)
{
    if (!known(window)) return false;
    SDL_GL_GetDrawableSize(window->sdl, right, bottom);
    return true;
}

int getMessage(Message* message, Window window)
{
    if (window && (!known(window) || window->owner != std::this_thread::get_id())) return -1;
    for (;;) {
        if (window) runCalls(window);
        if (quitRequested) {
            quitRequested = false;
            *message = {nullptr, kWmQuit, 0, 0};
            return 0;
        }
        if (window && takeQueued(window, message)) return 1;
        pumpSdlEvents(0);
        if (window && takeQueued(window, message)) return 1;
        if (quitRequested) continue;
        // The pump above may have taken the wake-up of a call asked meanwhile; blocking now would
        // leave that call waiting for the next event or timer.
        if (window && callsPending(window)) continue;
        pumpSdlEvents(window ? msUntilNextTimer(window) : 10);
    }
}

void translateMessage(const Message& message)
{
    if (message.message != kWmKeyDown || !known(message.window)) return;
    if (int c = characterOf(message.wParam))
        enqueue(message.window, {message.window, kWmChar, static_cast<uintptr_t>(c), message.lParam}, true);
}

intptr_t dispatchMessage(const Message& message)
{
    if (!known(message.window)) return 0;
    if (message.message == kWmTimer && message.lParam) {
        auto procedure = reinterpret_cast<TimerProc>(message.lParam);
        procedure(message.window, kWmTimer, message.wParam, static_cast<uint32_t>(SDL_GetTicks()));
        return 0;
    }
    return message.window->procedure(message.window, message.message, message.wParam, message.lParam);
}

intptr_t defWindowProc(Window window, uint32_t message, uintptr_t, intptr_t)
{
    if (message == kWmClose) destroyWindow(window);
    return 0;
}

bool postMessage(Window window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (!known(window)) return false;
    enqueue(window, {window, message, wParam, lParam});
    SDL_Event wake{};
    wake.type = wakeEventType();
    SDL_PushEvent(&wake);
    return true;
}

void postQuitMessage(int) { quitRequested = true; }

bool runOnWindowThread(Window window, void (*work)(void*), void* context, uint32_t timeoutMs)
{
    if (!known(window) || !work) return false;
    if (window->owner == std::this_thread::get_id()) {
        work(context);
        return true;
    }
    uint64_t ticket;
    {
        std::lock_guard lock(window->mutex);
        window->calls.push_back({work, context});
        ticket = ++window->callsAsked;
    }
    SDL_Event wake{};
    wake.type = wakeEventType();
    SDL_PushEvent(&wake);
    std::unique_lock lock(window->mutex);
    return window->callsDone.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                      [&] { return window->callsRun >= ticket; });
}

bool setTimer(Window window, uintptr_t id, uint32_t ms, TimerProc procedure)
{
    if (!known(window) || window->owner != std::this_thread::get_id()) return false;
    std::lock_guard lock(window->mutex);
    auto interval = std::chrono::milliseconds(std::max<uint32_t>(ms, 1));
    for (WindowObject::Timer& t : window->timers) {
        if (t.id == id) {
            t = {id, interval, Clock::now() + interval, procedure};
            return true;
        }
    }
    window->timers.push_back({id, interval, Clock::now() + interval, procedure});
    return true;
}

bool killTimer(Window window, uintptr_t id)
{
    if (!known(window) || window->owner != std::this_thread::get_id()) return false;
    std::lock_guard lock(window->mutex);
    auto& t = window->timers;
    auto it = std::find_if(t.begin(), t.end(), [&](const WindowObject::Timer& x) { return x.id == id; });
    if (it == t.end()) return false;
    t.erase(it);
    return true;
}

int ownSdlWindows(SDL_Window** out, int max)
{
    std::lock_guard lock(registryMutex);
    int n = 0;
    for (auto w = windows().rbegin(); w != windows().rend() && n < max; ++w)
        if ((*w)->owner == std::this_thread::get_id()) out[n++] = (*w)->sdl;
    return n;
}

// The device context of an SDL window is the window itself.
DeviceContext getDeviceContext(Window window)
{
    return known(window) ? reinterpret_cast<DeviceContext>(window) : nullptr;
}

bool releaseDeviceContext(Window window, DeviceContext dc)
{
    return known(window) && dc == reinterpret_cast<DeviceContext>(window);
}

static SDL_Window* sdlWindowOf(DeviceContext dc)
{
    Window w = reinterpret_cast<Window>(dc);
    return known(w) ? w->sdl : nullptr;
}

// SDL fixes the format when the window is made (RGB 8:8:8, depth 16, double-buffered); the one format
// it has is number 1 when it satisfies the request.
int choosePixelFormat(DeviceContext dc, const PixelFormatRequest& request)
{
    if (!sdlWindowOf(dc)) return 0;
    return request.depthBits <= 32 && request.stencilBits <= 8 ? 1 : 0;
}

bool setPixelFormat(DeviceContext dc, int format, const PixelFormatRequest&)
{
    return sdlWindowOf(dc) && format == 1;
}

GlContext createGlContext(DeviceContext dc)
{
    SDL_Window* w = sdlWindowOf(dc);
    if (!w) return nullptr;
    SDL_GLContext previous = SDL_GL_GetCurrentContext();
    SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext context = SDL_GL_CreateContext(w);
    // wglCreateContext does not make the new context current; SDL does, so undo that.
    SDL_GL_MakeCurrent(previousWindow, previous);
    return reinterpret_cast<GlContext>(context);
}

bool makeCurrent(DeviceContext dc, GlContext context)
{
    if (!context) return SDL_GL_MakeCurrent(SDL_GL_GetCurrentWindow(), nullptr) == 0;
    SDL_Window* w = sdlWindowOf(dc);
    if (!w || SDL_GL_MakeCurrent(w, reinterpret_cast<SDL_GLContext>(context)) != 0) return false;
    // Frames go out at the display's refresh, not as fast as they can be drawn: the timeline follows
    // the clock, so more frames only cost CPU. Adaptive where the driver offers it, so a late frame
    // tears instead of waiting for the next refresh.
    if (SDL_GL_SetSwapInterval(-1) != 0) SDL_GL_SetSwapInterval(1);
    return true;
}

bool deleteGlContext(GlContext context)
{
    if (!context) return false;
    SDL_GL_DeleteContext(reinterpret_cast<SDL_GLContext>(context));
    return true;
}

bool swapBuffers(DeviceContext dc)
{
    SDL_Window* w = sdlWindowOf(dc);
    if (!w) return false;
    SDL_GL_SwapWindow(w);
    return true;
}

}  // namespace plat
