// Windows, messages, timers and the cursor on Win32. The contract's procedures are plain C++ functions;
// Win32 calls a stdcall WNDPROC, so every class registered here gets one trampoline that finds the
// class's procedure by its atom.
#include "platform/window.h"

#include "platform/gl.h"

#include <windows.h>

#include <mutex>
#include <vector>

namespace plat {
namespace {

// Links a class atom to its contract procedure. The atom serves as the key because it can be read
// back from any window of the class.
struct ClassEntry {
    ATOM atom;
    WindowProc procedure;
};
// Guards classEntries: one thread may register a class while another is delivering messages.
std::mutex classMutex;
std::vector<ClassEntry>& classEntries()
{
    static std::vector<ClassEntry> entries;
    return entries;
}

// Returns the pointer by value and drops the lock before the trampoline calls it. Were the lock
// held during the call, a procedure that sends or dispatches another message would come back here
// and lock the same non-recursive mutex twice.
WindowProc procedureOf(HWND hwnd)
{
    ATOM atom = static_cast<ATOM>(GetClassLongA(hwnd, GCW_ATOM));
    std::lock_guard lock(classMutex);
    for (const ClassEntry& e : classEntries())
        if (e.atom == atom) return e.procedure;
    return nullptr;
}

// The message runOnWindowThread sends: wParam the work, lParam its context. Taken by the trampoline,
// so it never reaches a procedure.
UINT runMessage()
{
    // Windows gives the same string the same number for the whole session, so one registration is
    // cached; 0 means it failed, and both users of the number test for that.
    static UINT message = RegisterWindowMessageA("ZelkRunOnWindowThread");
    return message;
}

LRESULT CALLBACK trampoline(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A failed registration makes runMessage() 0, which equals WM_NULL; without the second test
    // any WM_NULL would have its wParam called as a function.
    if (message == runMessage() && message != 0) {
        reinterpret_cast<void (*)(void*)>(wParam)(reinterpret_cast<void*>(lParam));
        // runOnWindowThread looks for exactly this 1; the 0 that DefWindowProc gives an unknown
        // message counts as work not done.
        return 1;
    }
    if (WindowProc p = procedureOf(hwnd))
        return p(reinterpret_cast<Window>(hwnd), message, wParam, lParam);
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

HWND handle(Window w) { return reinterpret_cast<HWND>(w); }

MSG toMsg(const Message& m)
{
    MSG msg{};
    msg.hwnd = handle(m.window);
    msg.message = m.message;
    msg.wParam = m.wParam;
    msg.lParam = m.lParam;
    return msg;
}

}  // namespace

bool raiseProcessPriority() { return SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS) != 0; }

Cursor loadArrowCursor() { return reinterpret_cast<Cursor>(LoadCursorA(nullptr, IDC_ARROW)); }

int showCursor(bool show) { return ShowCursor(show ? TRUE : FALSE); }

bool registerWindowClass(const WindowClass& windowClass)
{
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = windowClass.style;
    wc.lpfnWndProc = trampoline;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = static_cast<HINSTANCE>(windowClass.instance);
    wc.hIcon = nullptr;
    wc.hIconSm = nullptr;
    wc.hCursor = reinterpret_cast<HCURSOR>(windowClass.cursor);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(windowClass.backgroundBrush));
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = windowClass.name;
    // The entry must exist before the first window's WM_CREATE, which comes during CreateWindowEx.
    std::lock_guard lock(classMutex);
    // The lock spans registration and push_back: if another thread creates a window of the class
    // in between, its first message waits in procedureOf until the entry is there. A failed
    // registration, such as a duplicate name, adds no entry.
    ATOM atom = RegisterClassExA(&wc);
    if (!atom) return false;
    classEntries().push_back({atom, windowClass.procedure});
    return true;
}

Window createWindow(uint32_t exStyle, const char* className, const char* title, uint32_t style, int x, int y,
                    int width, int height, InstanceHandle instance)
{
    return reinterpret_cast<Window>(CreateWindowExA(exStyle, className, title, style, x, y, width, height, nullptr,
                                                    nullptr, static_cast<HINSTANCE>(instance), nullptr));
}

void showWindow(Window window) { ShowWindow(handle(window), SW_SHOW); }
void updateWindow(Window window) { UpdateWindow(handle(window)); }
bool destroyWindow(Window window) { return DestroyWindow(handle(window)) != 0; }

bool clientSize(Window window, int* right, int* bottom)
{
    RECT r;
    if (!GetClientRect(handle(window), &r)) return false;
    *right = r.right;
    *bottom = r.bottom;
    return true;
}

int getMessage(Message* message, Window window)
{
    MSG msg;
    BOOL got = GetMessageA(&msg, handle(window), 0, 0);
    *message = {reinterpret_cast<Window>(msg.hwnd), msg.message, msg.wParam, msg.lParam};
    // BOOL here has three outcomes, and -1 is tested first because it is also nonzero and would
    // otherwise pass for a message.
    return got == -1 ? -1 : got ? 1 : 0;
}

void translateMessage(const Message& message)
{
    MSG msg = toMsg(message);
    TranslateMessage(&msg);
}

intptr_t dispatchMessage(const Message& message)
{
    MSG msg = toMsg(message);
    // For a WM_TIMER whose lParam holds timerTrampoline, DispatchMessageA calls that instead of
    // the class procedure, so lParam has to pass through Message unchanged.
    return DispatchMessageA(&msg);
}

intptr_t defWindowProc(Window window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return DefWindowProcA(handle(window), message, wParam, lParam);
}

bool postMessage(Window window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // PostMessageA takes no window as the calling thread's own queue; the contract has no such case.
    if (!window) return false;
    return PostMessageA(handle(window), message, wParam, lParam) != 0;
}

void postQuitMessage(int exitCode) { PostQuitMessage(exitCode); }

bool runOnWindowThread(Window window, void (*work)(void*), void* context, uint32_t timeoutMs)
{
    if (!window || !work || !IsWindow(handle(window)) || !runMessage()) return false;
    if (GetWindowThreadProcessId(handle(window), nullptr) == GetCurrentThreadId()) {
        work(context);
        return true;
    }
    DWORD_PTR result = 0;
    // A nonzero return says the owner answered in time, and a result of 1 is the trampoline's own
    // answer; a window whose class was not registered here may answer something else.
    return SendMessageTimeoutA(handle(window), runMessage(), reinterpret_cast<WPARAM>(work),
                               reinterpret_cast<LPARAM>(context), SMTO_NORMAL, timeoutMs, &result) != 0 &&
           result == 1;
}

// Timer procedures are plain functions and TIMERPROC is stdcall, so one stdcall procedure finds the
// contract's by window and id.
namespace {
// At most one entry stands for a window and id, because setTimer removes the old one before
// adding.
struct TimerEntry {
    HWND window;
    UINT_PTR id;
    TimerProc procedure;
};
std::mutex timerMutex;
std::vector<TimerEntry> timerEntries;

void CALLBACK timerTrampoline(HWND hwnd, UINT message, UINT_PTR id, DWORD time)
{
    TimerProc procedure = nullptr;
    {
        // Only the lookup is locked: the procedure runs after the lock is gone, so it may call
        // setTimer or killTimer, which take the same mutex.
        std::lock_guard lock(timerMutex);
        for (const TimerEntry& e : timerEntries)
            if (e.window == hwnd && e.id == id) procedure = e.procedure;
    }
    // A null procedure means the entry is already gone, and the tick is dropped.
    if (procedure) procedure(reinterpret_cast<Window>(hwnd), message, id, time);
}

void forgetTimer(HWND hwnd, UINT_PTR id)
{
    std::lock_guard lock(timerMutex);
    for (size_t i = 0; i < timerEntries.size(); ++i)
        if (timerEntries[i].window == hwnd && timerEntries[i].id == id) {
            timerEntries.erase(timerEntries.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}
}  // namespace

// Win32 documents that a timer goes only on a window of the calling thread; not every implementation
// refuses the others, so the contract checks it itself.
static bool ownWindow(HWND hwnd) { return GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId(); }

bool setTimer(Window window, uintptr_t id, uint32_t ms, TimerProc procedure)
{
    HWND hwnd = handle(window);
    // GetWindowThreadProcessId gives 0 for an invalid handle and no thread has id 0, so null and
    // destroyed windows are refused here too.
    if (!ownWindow(hwnd)) return false;
    if (!procedure) return SetTimer(hwnd, id, ms, nullptr) != 0;
    forgetTimer(hwnd, id);
    {
        std::lock_guard lock(timerMutex);
        // The entry goes in before SetTimer so that the first tick finds it, and comes out again
        // below if SetTimer fails.
        timerEntries.push_back({hwnd, id, procedure});
    }
    if (SetTimer(hwnd, id, ms, timerTrampoline)) return true;
    forgetTimer(hwnd, id);
    return false;
}
bool killTimer(Window window, uintptr_t id)
{
    if (!ownWindow(handle(window))) return false;
    if (!KillTimer(handle(window), id)) return false;
    // KillTimer does not remove a WM_TIMER already posted; with the entry gone, timerTrampoline
    // ignores such a late tick.
    forgetTimer(handle(window), id);
    return true;
}

DeviceContext getDeviceContext(Window window) { return reinterpret_cast<DeviceContext>(GetDC(handle(window))); }

bool releaseDeviceContext(Window window, DeviceContext dc)
{
    return ReleaseDC(handle(window), reinterpret_cast<HDC>(dc)) != 0;
}

// Shared by choosePixelFormat and setPixelFormat so both pass the same description. The casts keep
// eight bits of each count, so 32 stays 32 but 256 would become 0.
static PIXELFORMATDESCRIPTOR descriptorFor(const PixelFormatRequest& request)
{
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = static_cast<BYTE>(request.colourBits);
    pfd.cDepthBits = static_cast<BYTE>(request.depthBits);
    pfd.cAccumBits = static_cast<BYTE>(request.accumulationBits);
    pfd.cStencilBits = static_cast<BYTE>(request.stencilBits);
    pfd.iLayerType = PFD_MAIN_PLANE;
    return pfd;
}
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40, "the descriptor's size is part of the request");

int choosePixelFormat(DeviceContext dc, const PixelFormatRequest& request)
{
    PIXELFORMATDESCRIPTOR pfd = descriptorFor(request);
    return ChoosePixelFormat(reinterpret_cast<HDC>(dc), &pfd);
}

bool setPixelFormat(DeviceContext dc, int format, const PixelFormatRequest& request)
{
    PIXELFORMATDESCRIPTOR pfd = descriptorFor(request);
    // A window's pixel format can be set only once, and it must be set before createGlContext can
    // succeed on its device context.
    return SetPixelFormat(reinterpret_cast<HDC>(dc), format, &pfd) != 0;
}

GlContext createGlContext(DeviceContext dc)
{
    return reinterpret_cast<GlContext>(wglCreateContext(reinterpret_cast<HDC>(dc)));
}

bool makeCurrent(DeviceContext dc, GlContext context)
{
    if (!wglMakeCurrent(reinterpret_cast<HDC>(dc), reinterpret_cast<HGLRC>(context))) return false;
    if (!context) return true;
    // Frames go out at the display's refresh (see the SDL backend), where the driver has the extension:
    // adaptive (-1) needs WGL_EXT_swap_control_tear as well and is refused without it.
    using SwapInterval = BOOL(WINAPI*)(int);
    if (PROC found = wglGetProcAddress("wglSwapIntervalEXT")) {
        auto setInterval = reinterpret_cast<SwapInterval>(reinterpret_cast<void*>(found));
        if (!setInterval(-1)) setInterval(1);
    }
    return true;
}

bool deleteGlContext(GlContext context) { return wglDeleteContext(reinterpret_cast<HGLRC>(context)) != 0; }

// opengl32.dll comes with the program's imports; the driver it picks needs the window's pixel format.
void beginGlLoad() {}

bool swapBuffers(DeviceContext dc) { return SwapBuffers(reinterpret_cast<HDC>(dc)) != 0; }

}  // namespace plat
