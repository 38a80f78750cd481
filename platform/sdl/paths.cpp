// The log file lives in the XDG state folder: the Windows name "c:\logfile.txt" has no equivalent here.
#include "platform/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat {

// mkdir -p, in place: each '/' of the path is cut to end a parent for a moment. True when the folder
// exists afterwards.
static bool makeFolders(char* path)
{
    for (char* at = path + 1;; ++at) {
        if (*at != '/' && *at != '\0') continue;
        const char kept = *at;
        *at = '\0';
        const bool made = mkdir(path, 0700) == 0 || errno == EEXIST;
        *at = kept;
        if (!made) return false;
        if (kept == '\0') return true;
    }
}

// Without a home the log goes to a folder of this run's own, made afresh: a fixed name in the shared
// temporary folder could be anyone's (made beforehand by another user, with a link waiting inside).
static bool makePrivateFolder(char* folder, size_t capacity)
{
    const char* temp = std::getenv("TMPDIR");
    if (!temp || *temp != '/') temp = "/tmp";
    const int n = std::snprintf(folder, capacity, "%s/zelk-XXXXXX", temp);
    return n > 0 && static_cast<size_t>(n) < capacity && mkdtemp(folder);
}

const char* logFilePath(int candidate)
{
    static constexpr char kName[] = "/logfile.txt";
    static char path[PATH_MAX];
    if (candidate != 0) return nullptr;
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    // The folder first, in the same buffer, with room left for the name.
    const size_t room = sizeof path - sizeof kName + 1;
    int n = 0;
    if (state && *state == '/') {
        n = std::snprintf(path, room, "%s/zelk", state);
    } else if (home && *home) {
        n = std::snprintf(path, room, "%s/.local/state/zelk", home);
    } else {
        // Made once per run: the first call's folder is the one the log stays in.
        static char made[PATH_MAX];
        if (!*made && !makePrivateFolder(made, sizeof made)) *made = '\0';
        if (!*made) return nullptr;
        n = std::snprintf(path, room, "%s", made);
    }
    if (n <= 0 || static_cast<size_t>(n) >= room) return nullptr;
    // A folder that cannot be made still gives its name, so the failure message says where it looked.
    makeFolders(path);
    std::memcpy(path + n, kName, sizeof kName);
    return path;
}

std::FILE* openLogFile(const char* path, bool empty)
{
    // Not through a link, and nothing but a regular file: a link planted where the log goes would
    // have it empty and overwrite whatever the link names. O_NONBLOCK keeps a FIFO from holding the
    // open until someone reads it; it is refused the moment after.
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    struct stat s;
    if (fstat(fd, &s) != 0 || !S_ISREG(s.st_mode) || fcntl(fd, F_SETFL, O_APPEND) != 0 ||
        (empty && ftruncate(fd, 0) != 0)) {
        close(fd);
        return nullptr;
    }
    std::FILE* f = fdopen(fd, "a");
    if (!f) close(fd);
    return f;
}

}  // namespace plat
