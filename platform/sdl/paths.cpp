// The log file lives in the XDG state folder: the Windows name "c:\logfile.txt" has no equivalent here.
#include "platform/paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace plat {

// mkdir -p: true when the folder exists afterwards.
static bool makeFolders(const std::string& path)
{
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        std::string part = path.substr(0, i);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

const char* logFilePath(int candidate)
{
    static std::string path;
    if (candidate != 0) return nullptr;
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    std::string folder;
    if (state && *state == '/') {
        folder = std::string(state) + "/zelk";
    } else if (home && *home) {
        folder = std::string(home) + "/.local/state/zelk";
    } else {
        folder = "/tmp/zelk";
    }
    // A folder that cannot be made still gives its name, so the failure message says where it looked.
    makeFolders(folder);
    path = folder + "/logfile.txt";
    return path.c_str();
}

}  // namespace plat
