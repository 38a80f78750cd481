// Process services on Windows.
#include "platform/system.h"

#include <windows.h>

#include <cstdio>

namespace plat {

InstanceHandle moduleHandle() { return GetModuleHandleA(nullptr); }

bool queryPerformanceFrequency(int64_t* ticksPerSecond)
{
    LARGE_INTEGER f;
    // A failed query leaves *ticksPerSecond as the caller had it.
    if (!QueryPerformanceFrequency(&f)) return false;
    *ticksPerSecond = f.QuadPart;
    return true;
}

bool queryPerformanceCounter(int64_t* count)
{
    LARGE_INTEGER c;
    if (!QueryPerformanceCounter(&c)) return false;
    *count = c.QuadPart;
    return true;
}

void messageBox(const char* caption, const char* text, BoxIcon icon)
{
    // As on Linux, for a script that started the program with its standard error kept (tests under
    // Wine); without a console the write goes nowhere.
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    UINT type = MB_OK | (icon == BoxIcon::kExclamation ? MB_ICONEXCLAMATION : 0);
    MessageBoxA(nullptr, text, caption, type);
}

void exitProcess(int status)
{
    // ExitProcess skips the program's own atexit handlers and static destructors, so buffered
    // stdio output is written out first; the null argument covers every open output stream.
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(status));
}

}  // namespace plat
