// Platform contract: names of files on disk.
#pragma once
#include <cstddef>

namespace plat {

#if defined(_WIN32)
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// Turns a system file name such as "Files\Beep.pcm" (relative to the working directory, '\' between
// parts) into the name the host's file functions take. False when it does not fit in `capacity`.
bool diskName(const char* name, char* out, size_t capacity);

// The places to try for the log file, best first: candidate 0, 1, ... until null. Parent folders of a
// candidate are created when it is asked for.
const char* logFilePath(int candidate);

}  // namespace plat
