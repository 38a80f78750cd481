// Platform contract: windows with a message queue, window timers, the cursor and the process priority,
// shaped after the Win32 calls the engine makes so both backends behave the same.
//
// Threads: a window belongs to the thread that created it; only that thread may retrieve its messages,
// show, destroy or size it. postMessage may be called from any thread. Message numbers are Win32's.
#pragma once
#include <cstdint>

#include "platform/system.h"

namespace plat {

using Window = struct WindowObject*;  // HWND on Windows
using Cursor = struct CursorObject*;  // HCURSOR on Windows

// Window procedure: (window, message, wParam, lParam) -> message result.
using WindowProc = intptr_t (*)(Window, uint32_t, uintptr_t, intptr_t);

struct Message {
    Window window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

inline constexpr uint32_t kWmCreate = 0x0001;
inline constexpr uint32_t kWmDestroy = 0x0002;
inline constexpr uint32_t kWmSetFocus = 0x0007;
inline constexpr uint32_t kWmClose = 0x0010;
inline constexpr uint32_t kWmQuit = 0x0012;
inline constexpr uint32_t kWmKeyDown = 0x0100;
inline constexpr uint32_t kWmKeyUp = 0x0101;
inline constexpr uint32_t kWmChar = 0x0102;
inline constexpr uint32_t kWmTimer = 0x0113;
inline constexpr uint32_t kWmUser = 0x0400;

// Virtual-key codes of WM_KEYDOWN's wParam that the show can see.
inline constexpr uintptr_t kVkEscape = 0x1B;
inline constexpr uintptr_t kVkReturn = 0x0D;

// Class and window styles, with their Win32 values.
inline constexpr uint32_t kCsVRedraw = 0x0001, kCsHRedraw = 0x0002, kCsOwnDc = 0x0020;
inline constexpr uint32_t kWsPopup = 0x80000000u, kWsVisible = 0x10000000u, kWsClipSiblings = 0x04000000u;
inline constexpr uint32_t kWsExTopmost = 0x00000008u, kWsExAppWindow = 0x00040000u;

// Raises the whole process to high priority; false when refused.
bool raiseProcessPriority();

// The system's arrow cursor, or null.
Cursor loadArrowCursor();

// ShowCursor: adds 1 (show) or subtracts 1 (hide) from this thread's display count and returns the new
// count; the cursor is visible while the count is 0 or more.
int showCursor(bool show);

struct WindowClass {
    uint32_t style;
    WindowProc procedure;
    InstanceHandle instance;
    Cursor cursor;
    int backgroundBrush;  // system colour index + 1
    const char* name;
};
bool registerWindowClass(const WindowClass& windowClass);

// Creates a window of a registered class on the calling thread; WM_CREATE reaches its procedure
// before this returns. Null on failure.
Window createWindow(uint32_t exStyle, const char* className, const char* title, uint32_t style, int x, int y,
                    int width, int height, InstanceHandle instance);
void showWindow(Window window);
void updateWindow(Window window);
// Sends WM_DESTROY to the procedure, then the window is gone. False for an unknown window.
bool destroyWindow(Window window);
// The client area's right and bottom edges (its size), false for an unknown window.
bool clientSize(Window window, int* right, int* bottom);

// GetMessage for one window of the calling thread: waits for the next message (its own queue, system
// input, due timers). 1: a message, 0: the quit request (retrieved whatever the filter), -1: failure.
int getMessage(Message* message, Window window);
// Turns a key press into a following WM_CHAR with its character, as TranslateMessage does.
void translateMessage(const Message& message);
intptr_t dispatchMessage(const Message& message);
intptr_t defWindowProc(Window window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Queues a message for the window's thread; false for an unknown window. Any thread.
bool postMessage(Window window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Asks the calling thread's message loop to end with the given code.
void postQuitMessage(int exitCode);

// Called for a timer's WM_TIMER instead of the window procedure: (window, WM_TIMER, id, milliseconds).
using TimerProc = void (*)(Window, uint32_t, uintptr_t, uint32_t);

// Window timers: WM_TIMER with wParam = id (and lParam = the procedure, if any) through the owning
// thread's queue every `ms` milliseconds; dispatchMessage hands a WM_TIMER that names a procedure to
// it. Only the thread that owns the window may set or kill its timers: from any other thread both
// fail, as on Win32. Another thread goes through runOnWindowThread.
bool setTimer(Window window, uintptr_t id, uint32_t ms, TimerProc procedure = nullptr);
bool killTimer(Window window, uintptr_t id);

// Runs work(context) on the thread that owns the window, while it retrieves or dispatches its
// messages, and returns once it has run (Win32 SendMessage); at once when called from that thread.
// False for an unknown window, or when the owner did not get to it within timeoutMs; it may then still
// run later, so the context must outlive the call. Any thread.
bool runOnWindowThread(Window window, void (*work)(void*), void* context, uint32_t timeoutMs);

}  // namespace plat
