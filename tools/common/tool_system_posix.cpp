// The tools' operating-system calls on Linux.
#include "tools/common/tool_system.h"
#include "tools/common/tool_partial_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace zelk {

namespace {

// The kernel's own limit on links followed for one name.
constexpr int kMostLinks = 40;
constexpr size_t kReadBlock = 1 << 20;

std::string errnoText() { return std::strerror(errno); }

PathKind kindOf(mode_t mode)
{
    if (S_ISREG(mode)) return PathKind::kRegular;
    if (S_ISDIR(mode)) return PathKind::kFolder;
    return PathKind::kSpecial;
}

// Reads fd into bytes until its end or `most` bytes; 0 with *error set on a read error.
int readUpTo(int fd, uint64_t most, std::vector<uint8_t>* bytes, std::string* error)
{
    for (;;) {
        const size_t at = bytes->size();
        if (at >= most) return 1;
        const size_t block = static_cast<size_t>(std::min<uint64_t>(most - at, kReadBlock));
        if (bytes->capacity() < at + block) bytes->reserve(std::max(at + block, 2 * bytes->capacity()));
        bytes->resize(at + block);
        const ssize_t got = ::read(fd, bytes->data() + at, block);
        bytes->resize(at + static_cast<size_t>(std::max<ssize_t>(got, 0)));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = errnoText();
            bytes->clear();
            return 0;
        }
        if (got == 0) return 1;
    }
}

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

void onInterrupt(int number)
{
    removeWatchedFiles([](const char* path) { ::unlink(path); });
    // The signal stays blocked until the handler returns, and then ends the process by default.
    ::signal(number, SIG_DFL);
    ::raise(number);
}

}  // namespace

int resolvePath(const std::string& path, std::string* target, PathKind* kind, std::string* error)
{
    std::string at = path;
    for (int links = 0; links <= kMostLinks; ++links) {
        struct stat st;
        if (::lstat(at.c_str(), &st) != 0) {
            if (errno != ENOENT) break;
            *target = at;
            *kind = PathKind::kMissing;
            return 1;
        }
        if (!S_ISLNK(st.st_mode)) {
            *target = at;
            *kind = kindOf(st.st_mode);
            return 1;
        }
        std::vector<char> text(static_cast<size_t>(std::max<off_t>(st.st_size, PATH_MAX)) + 1);
        const ssize_t length = ::readlink(at.c_str(), text.data(), text.size());
        if (length < 0) break;
        if (static_cast<size_t>(length) >= text.size()) {
            errno = ENAMETOOLONG;
            break;
        }
        const std::string to(text.data(), static_cast<size_t>(length));
        // A relative link is read from the folder that holds it.
        const size_t slash = at.rfind('/');
        at = (to[0] == '/' || slash == std::string::npos) ? to : at.substr(0, slash + 1) + to;
        errno = ELOOP;
    }
    *error = errnoText();
    return 0;
}

std::FILE* createNewFile(const std::string& path, std::string* error)
{
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0 && errno == EEXIST && ::unlink(path.c_str()) == 0) fd = ::open(path.c_str(), flags, 0666);
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!file) {
        *error = errnoText();
        if (fd >= 0) {
            ::close(fd);
            ::unlink(path.c_str());
        }
    }
    return file;
}

std::FILE* openInPlace(const std::string& path, std::string* error)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!file) {
        *error = errnoText();
        if (fd >= 0) ::close(fd);
    }
    return file;
}

std::FILE* binaryStandardOutput() { return stdout; }

int replaceFile(const std::string& from, const std::string& to, std::string* error)
{
    if (::rename(from.c_str(), to.c_str()) == 0) return 1;
    *error = errnoText();
    return 0;
}

void removeFile(const std::string& path) { ::unlink(path.c_str()); }

int processId() { return static_cast<int>(::getpid()); }

int readRegularFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>* bytes, std::string* error)
{
    bytes->clear();
    // O_NONBLOCK: opening a FIFO must not wait for a writer; the type check below refuses it anyway.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = errnoText();
        return 0;
    }
    struct stat st;
    std::string why;
    if (::fstat(fd, &st) != 0) why = errnoText();
    else if (S_ISDIR(st.st_mode)) why = "it is a directory";
    else if (!S_ISREG(st.st_mode)) why = "not a regular file";
    else if (static_cast<uint64_t>(st.st_size) > maxBytes) why = "larger than " + std::to_string(maxBytes) + " bytes";
    if (!why.empty()) {
        ::close(fd);
        *error = why;
        return 0;
    }
    // Sized up front from the file: a file that shrank while it was read is read as far as it went,
    // one that grew keeps the size it had.
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    bytes->reserve(static_cast<size_t>(size));
    const int read = readUpTo(fd, size, bytes, error);
    ::close(fd);
    return read;
}

int readStandardInput(uint64_t maxBytes, std::vector<uint8_t>* bytes, std::string* error)
{
    bytes->clear();
    // One byte past the limit tells a larger input from one of exactly the limit.
    if (!readUpTo(0, maxBytes + 1, bytes, error)) return 0;
    if (bytes->size() <= maxBytes) return 1;
    bytes->clear();
    *error = "larger than " + std::to_string(maxBytes) + " bytes";
    return 0;
}

void removePartialFilesOnInterrupt()
{
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    for (int number : kInterrupts) sigaddset(&action.sa_mask, number);
    for (int number : kInterrupts) ::sigaction(number, &action, nullptr);
}

int startChild(const std::vector<std::string>& argv, const std::vector<ChildDescriptor>& descriptors,
               std::string* error)
{
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The tool may have ended before the line above took effect.
        if (::getppid() != parent) ::_exit(127);
        for (const ChildDescriptor& d : descriptors) {
            // A null device opened here closes on exec; only its copy stays.
            const int from = d.ours >= 0 ? d.ours : ::open("/dev/null", O_RDWR | O_CLOEXEC);
            // The same number: only its close-on-exec mark goes.
            if (from == d.child) ::fcntl(from, F_SETFD, 0);
            else ::dup2(from, d.child);
        }
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    if (pid < 0) *error = errnoText();
    return pid;
}

}  // namespace zelk
