// Platform contract: names of files on disk.
#pragma once
#include <cstddef>
#include <cstdio>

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
// candidate are created when it is asked for; a candidate that has no name (too long, or no folder
// could be made for it) is null.
const char* logFilePath(int candidate);

// Opens the log file for appending, emptied first when `empty`; null on failure. On Linux it is
// created private to the user, and a name that is a symbolic link or anything but a regular file is
// refused.
std::FILE* openLogFile(const char* path, bool empty);

}  // namespace plat
