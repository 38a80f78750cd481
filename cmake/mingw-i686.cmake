# Cross-build for 32-bit Windows with Debian's mingw-w64. The -posix compiler is the one with
# std::thread and std::mutex; the win32-thread one has neither.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# One self-contained exe: no libgcc, libstdc++ or winpthread DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Every x86 processor of the last twenty years, and every 32-bit Windows that still runs, has SSE2. The
# compiler's default i686 target keeps floats on the x87 stack, where each float-to-int conversion
# reloads the control word (most of a decode's time under it) and results may carry extra precision;
# in SSE registers they are the native build's, operation for operation. With SSE on, mingw-w64's GCC
# realigns the stack where it keeps vectors, as Windows guarantees only 4 bytes to a thread's entry or a
# callback. AVX2 is chosen at run time, as natively. The top CMakeLists.txt adds these to every
# compilation, so that a build folder configured before they were here gets them too.
set(ZELK_TARGET_OPTIONS -msse2 -mfpmath=sse)
