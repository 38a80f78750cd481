// The log file's traditional place is the root of drive C:, which current Windows keeps a normal user
// from writing; the user's temp folder is the second choice.
#include "platform/paths.h"

#include <windows.h>

#include <cstring>

namespace plat {

const char* logFilePath(int candidate)
{
    static char temp[MAX_PATH + 16];
    if (candidate == 0) return "c:\\logfile.txt";
    if (candidate != 1) return nullptr;
    DWORD n = GetTempPathA(MAX_PATH, temp);
    if (n == 0 || n > MAX_PATH) return nullptr;
    std::strcat(temp, "logfile.txt");
    return temp;
}

std::FILE* openLogFile(const char* path, bool empty) { return std::fopen(path, empty ? "w" : "a"); }

}  // namespace plat
