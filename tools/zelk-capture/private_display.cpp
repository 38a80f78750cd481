#include "tools/zelk-capture/private_display.h"

#include "tools/common/tool_system.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zelk {

namespace {

constexpr int kStartTimeoutMs = 10000;

}  // namespace

int PrivateDisplay::start(int width, int height, std::string* error)
{
    int numberPipe[2];
    if (::pipe2(numberPipe, O_CLOEXEC) != 0) {
        *error = std::string("cannot start Xvfb: ") + std::strerror(errno);
        return 0;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string fd = std::to_string(numberPipe[1]);
    // The server writes its display number into the pipe; a server left behind would hold its display
    // for ever, so it goes when the capture goes.
    std::string why;
    pid_ = startChild({"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
                      {{0, -1}, {1, -1}, {2, -1}, {numberPipe[1], numberPipe[1]}}, &why);
    ::close(numberPipe[1]);
    if (pid_ < 0) {
        *error = "cannot start Xvfb: " + why;
        ::close(numberPipe[0]);
        return 0;
    }
    // The server writes its display number once it accepts clients.
    std::string number;
    pollfd wait{numberPipe[0], POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&wait, 1, kStartTimeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        char c;
        if (ready <= 0 || ::read(numberPipe[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(numberPipe[0]);
    if (number.empty()) {
        stop();
        *error = "cannot start Xvfb (Debian package xvfb) with a " + screen + " screen";
        return 0;
    }
    const std::string display = ":" + number;
    ::setenv("DISPLAY", display.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    return 1;
}

void PrivateDisplay::stop()
{
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

}  // namespace zelk
