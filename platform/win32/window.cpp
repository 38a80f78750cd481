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

struct ClassEntry {
    ATOM atom;
    WindowProc procedure;
};
std::mutex classMutex;
std::vector<ClassEntry>& classEntries()
{
    static std::vector<ClassEntry> entries;
    return entries;
}

WindowProc procedureOf(HWND hwnd)
{
    ATOM atom = static_cast<ATOM>(GetClassLongA(hwnd, GCW_ATOM));
    std::lock_guard lock(classMutex);
    for (const ClassEntry& e : classEntries())
        if (e.atom == atom) return e.procedure;
    return nullptr;
}

LRESULT CALLBACK trampoline(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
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

bool setTimer(Window window, uintptr_t id, uint32_t ms) { return SetTimer(handle(window), id, ms, nullptr) != 0; }
bool killTimer(Window window, uintptr_t id) { return KillTimer(handle(window), id) != 0; }

DeviceContext getDeviceContext(Window window) { return reinterpret_cast<DeviceContext>(GetDC(handle(window))); }

bool releaseDeviceContext(Window window, DeviceContext dc)
{
    return ReleaseDC(handle(window), reinterpret_cast<HDC>(dc)) != 0;
}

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
    return SetPixelFormat(reinterpret_cast<HDC>(dc), format, &pfd) != 0;
}

GlContext createGlContext(DeviceContext dc)
{
    return reinterpret_cast<GlContext>(wglCreateContext(reinterpret_cast<HDC>(dc)));
}

bool makeCurrent(DeviceContext dc, GlContext context)
{
    return wglMakeCurrent(reinterpret_cast<HDC>(dc), reinterpret_cast<HGLRC>(context)) != 0;
}

bool deleteGlContext(GlContext context) { return wglDeleteContext(reinterpret_cast<HGLRC>(context)) != 0; }

// opengl32.dll comes with the program's imports; the driver it picks needs the window's pixel format.
void beginGlLoad() {}

bool swapBuffers(DeviceContext dc) { return SwapBuffers(reinterpret_cast<HDC>(dc)) != 0; }

}  // namespace plat
