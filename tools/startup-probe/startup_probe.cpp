// startup-probe: times the demo's start-up as the X server sees it. It starts the command, notes when
// the setup dialog first draws, presses Enter in it after a settling pause, notes when the show's window
// first draws (its first presented frame: the window has no background, so nothing else draws into it),
// then types Escape and waits for the end. Drawing is observed through the DAMAGE extension on every new
// top-level window; the times are CLOCK_MONOTONIC, the demo's own counter on Linux.
//   startup-probe [--settle-ms N] [--show-ms N] [--events] -- CMD ARGS...
// Prints key=value lines: dialog_ms (launch to the dialog's first drawing), frame_ms (Enter to the
// show's first drawing), the show window's milestones after Enter (created_ms, mapped_ms,
// fullscreen_ms: its _NET_WM_STATE holds the full-screen atom), enter_at_ms (launch to Enter, for lining
// up with the demo's log) and status (the demo's exit status). --events also lists every event seen.
// Status 0 when the run went through, 1 when it did not, 2 for bad options.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr const char* kDialogTitle = "Zarnok blitz code entry - \"zelk\"";
constexpr const char* kShowTitle = "Zarnok Z3D Application";
constexpr double kGiveUpMs = 60000;

double nowMs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Options {
    int settleMs = 500;
    int showMs = 500;
    bool events = false;
    char** command = nullptr;
};

bool readOptions(int argc, char** argv, Options* o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") {
            if (i + 1 >= argc) return false;
            o->command = argv + i + 1;
            return true;
        }
        if (a == "--events") {
            o->events = true;
        } else if ((a == "--settle-ms" || a == "--show-ms") && i + 1 < argc) {
            char* end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            if (*end || v < 0 || v > 60000) return false;
            (a == "--settle-ms" ? o->settleMs : o->showMs) = static_cast<int>(v);
        } else {
            return false;
        }
    }
    return false;
}

// A window's title as a window manager reads it: _NET_WM_NAME (UTF-8) first, then WM_NAME.
std::string titleOf(Display* d, Window w)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    std::string title;
    if (XGetWindowProperty(d, w, netName, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
            Success &&
        data && format == 8)
        title.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    if (!title.empty()) return title;
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

bool isFullScreen(Display* d, Window w)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    const Atom full = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
    bool found = false;
    if (XGetWindowProperty(d, w, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
        data && format == 32) {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == full;
    }
    if (data) XFree(data);
    return found;
}

// A bad window (one gone before we asked about it) is no error of ours.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

void focus(Display* d, Window w)
{
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
}

void typeKey(Display* d, KeySym key)
{
    const KeyCode code = XKeysymToKeycode(d, key);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
}

struct Milestones {
    double launch = 0, dialog = -1, enter = -1, created = -1, mapped = -1, fullscreen = -1, frame = -1;
};

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!readOptions(argc, argv, &o)) {
        std::fprintf(stderr, "usage: startup-probe [--settle-ms N] [--show-ms N] [--events] -- CMD ARGS...\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "startup-probe: no X display\n");
        return 1;
    }
    int damageEvent, damageError, xtestEvent, xtestError, major, minor;
    if (!XDamageQueryExtension(d, &damageEvent, &damageError) ||
        !XTestQueryExtension(d, &xtestEvent, &xtestError, &major, &minor)) {
        std::fprintf(stderr, "startup-probe: the X server lacks DAMAGE or XTEST\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    const Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureNotifyMask);
    XSync(d, False);

    Milestones at;
    at.launch = nowMs();
    const pid_t demo = fork();
    if (demo < 0) return 1;
    if (demo == 0) {
        execvp(o.command[0], o.command);
        std::fprintf(stderr, "startup-probe: cannot run %s\n", o.command[0]);
        _exit(127);
    }
    auto since = [&](double t) { return t < 0 ? -1.0 : t - at.launch; };
    auto note = [&](const char* what, Window w, const std::string& title) {
        if (o.events) std::printf("event %9.2f ms %s 0x%lx \"%s\"\n", nowMs() - at.launch, what, w, title.c_str());
    };

    std::map<Window, double> watched;  // new top-level windows with a damage object: when made
    Window dialog = 0, show = 0;
    int status = -1;
    double escapeAt = -1;
    const int fd = ConnectionNumber(d);
    while (nowMs() - at.launch < kGiveUpMs) {
        int waited = 0;
        if (waitpid(demo, &waited, WNOHANG) == demo) {
            status = WIFEXITED(waited) ? WEXITSTATUS(waited) : 128 + WTERMSIG(waited);
            break;
        }
        // The pauses of the protocol: Enter once the dialog has settled, Escape once the show has run.
        if (dialog && at.enter < 0 && nowMs() - at.dialog >= o.settleMs) {
            at.enter = nowMs();
            typeKey(d, XK_Return);
            note("enter", dialog, kDialogTitle);
        }
        if (show && at.frame >= 0 && escapeAt < 0 && nowMs() - at.frame >= o.showMs) {
            escapeAt = nowMs();
            focus(d, show);
            typeKey(d, XK_Escape);
            note("escape", show, kShowTitle);
        }
        if (!XPending(d)) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 2);
            continue;
        }
        XEvent e;
        XNextEvent(d, &e);
        const double t = nowMs();
        if (e.type == CreateNotify && e.xcreatewindow.parent == root) {
            const Window w = e.xcreatewindow.window;
            XDamageCreate(d, w, XDamageReportNonEmpty);
            XSelectInput(d, w, PropertyChangeMask | StructureNotifyMask);
            watched[w] = t;
            note("create", w, "");
            continue;
        }
        Window w = 0;
        const char* what = nullptr;
        if (e.type == damageEvent + XDamageNotify) {
            w = reinterpret_cast<XDamageNotifyEvent*>(&e)->drawable;
            what = "damage";
        } else if (e.type == MapNotify) {
            w = e.xmap.window;
            what = "map";
        } else if (e.type == PropertyNotify && e.xproperty.atom == XInternAtom(d, "_NET_WM_STATE", False)) {
            w = e.xproperty.window;
            what = "state";
        } else {
            continue;
        }
        if (!watched.count(w)) continue;
        const std::string title = titleOf(d, w);
        note(what, w, title);
        if (!dialog && title == kDialogTitle && std::strcmp(what, "damage") == 0) {
            dialog = w;
            at.dialog = t;
            // Focused at once, as a viewer's click would. And a first key (Shift) from the XTEST
            // device now: the first key from another device than the last one makes the server
            // announce a new keyboard, and openbox then reloads its keyboard set-up for over 20 ms.
            // A viewer's keyboard is always the same device, so that must be over before Enter.
            focus(d, dialog);
            typeKey(d, XK_Shift_L);
        }
        if (!show && at.enter >= 0 && title == kShowTitle) {
            show = w;
            at.created = watched[w];
        }
        if (w != show || !show) continue;
        if (std::strcmp(what, "map") == 0 && at.mapped < 0) at.mapped = t;
        if (std::strcmp(what, "state") == 0 && at.fullscreen < 0 && isFullScreen(d, w)) at.fullscreen = t;
        if (std::strcmp(what, "damage") == 0 && at.frame < 0) at.frame = t;
    }
    if (status < 0) {
        kill(demo, SIGKILL);
        waitpid(demo, nullptr, 0);
        std::fprintf(stderr, "startup-probe: the demo did not end within %.0f s\n", kGiveUpMs / 1000);
    }
    auto afterEnter = [&](double t) { return t < 0 || at.enter < 0 ? -1.0 : t - at.enter; };
    if (o.events) std::printf("launch_clock_ms=%.3f\n", at.launch);
    std::printf("dialog_ms=%.2f\nenter_at_ms=%.2f\nframe_ms=%.2f\ncreated_ms=%.2f\nmapped_ms=%.2f\n"
                "fullscreen_ms=%.2f\nstatus=%d\n",
                since(at.dialog), since(at.enter), afterEnter(at.frame), afterEnter(at.created),
                afterEnter(at.mapped), afterEnter(at.fullscreen), status);
    XCloseDisplay(d);
    return at.frame >= 0 && status == 0 ? 0 : 1;
}
