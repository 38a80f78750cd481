// A private X display for the capture's render window: an Xvfb with one screen of exactly the
// capture's size, so the engine finds the display mode it asks for and opens its full-screen window
// and OpenGL context (Mesa) as it does on a real screen, with nothing visible anywhere.
#pragma once
#include <sys/types.h>

#include <string>

namespace zelk {

class PrivateDisplay {
public:
    PrivateDisplay() = default;
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;
    ~PrivateDisplay() { stop(); }

    // Starts the server (it picks a free display number itself) and points DISPLAY at it. The server
    // ends with this process, however it ends. 0 with *error set when it does not come up.
    int start(int width, int height, std::string* error);
    // Ends the server and waits for it.
    void stop();

private:
    pid_t pid_ = -1;
};

}  // namespace zelk
