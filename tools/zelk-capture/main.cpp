// zelk-capture: the show rendered offline to a video file (or a folder of PNG frames and a WAV), frame
// for frame and with its sound. It sets the show up as the start-up does and then draws every frame
// through the show's own runFrame, with a fixed-step clock in place of the performance counter: frame k
// is drawn at time k / fps, however long it takes. The render window lives on a private Xvfb of the
// capture's size; each frame is read back on the render thread before its swap. The sound goes through
// the same loader, player, mixer and sound effects, without a driver: after frame k has run (and
// started its beeps) the mixer gives exactly the sound frames floor(k × rate / fps) up to
// floor((k + 1) × rate / fps), into a ring of the show's buffer length, so the echo works as it does live.
#include "app/show.h"
#include "jpeg/message_sink.h"
#include "platform/system.h"
#include "shell/shell.h"
#include "tools/common/tool_options.h"
#include "tools/zelk-capture/capture_output.h"
#include "tools/zelk-capture/private_display.h"
#include "tools/common/mix_ring.h"
#include "z3d/instance.h"
#include "zss/zss.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace zelk;
using Clock = std::chrono::steady_clock;

// The show's output buffer, as the setup dialog first offers it: the ring the echo reads back.
const int kRingMs = bufferLengthMs(0);

constexpr int kMinSide = 16, kMaxWidth = 7680, kMaxHeight = 4320;
constexpr double kMaxSeconds = 3600.0;
constexpr double kProgressEverySeconds = 5.0;     // without a terminal: a line this often
constexpr double kTerminalProgressSeconds = 0.25;  // on a terminal: the line redrawn this often

const char kUsage[] =
    "usage: zelk-capture [options] OUT\n"
    "Renders the show offline, frame by frame with its sound, to OUT:\n"
    "  NAME.mp4 (H.264, AAC), NAME.webm (VP9, Opus) or NAME.mkv (H.264, FLAC) through ffmpeg, or\n"
    "  a folder (a name ending in / or without an extension): frame-000000.png ... and sound.wav.\n"
    "\n"
    "  --seconds S   length, from the start of the show (default 60)\n"
    "  --fps N       frames per second, 1..240 (default 60); frame k shows the moment k / N\n"
    "  --size WxH    frame size, 16x16..7680x4320 (default 1280x720; even for a video file)\n"
    "  --rate HZ     sound rate, 8000..96000 (default 44100)\n"
    "  --crf N       the video encoder's quality factor, 0..51 for H.264, 0..63 for VP9\n"
    "                (default 20 and 32; higher is smaller)\n"
    "  --quiet       no progress line\n"
    "  --help        this text\n"
    "  --version     the version\n"
    "\n"
    "Exit status: 0 written, 1 the capture failed (nothing is left under OUT's name), 2 bad options;\n"
    "interrupted (INT, TERM, HUP), it removes what it wrote and ends by that signal.\n";

struct Options {
    double seconds = 60;
    int fps = 60;
    int width = 1280, height = 720;
    int rate = 44100;
    int crf = -1;
    bool quiet = false;
    std::string out;
};

int usageError(const std::string& what)
{
    std::fprintf(stderr, "zelk-capture: %s (zelk-capture --help lists the options)\n", what.c_str());
    return 2;
}

bool parseSize(const std::string& text, int* width, int* height)
{
    const size_t x = text.find('x');
    return x != std::string::npos && parseInt(text.substr(0, x), kMinSide, kMaxWidth, width) &&
           parseInt(text.substr(x + 1), kMinSide, kMaxHeight, height);
}

// 0 on success, else the exit status; *help when --help was asked for, *version for --version.
int parseOptions(int argc, char** argv, Options* o, bool* help, bool* version)
{
    auto integer = [](int low, int high, int* to) { return [=](const std::string& v) { return parseInt(v, low, high, to); }; };
    const std::vector<ToolOption> options = {
        {"--seconds", nullptr, [o](const std::string& v) { return parsePositive(v, kMaxSeconds, &o->seconds); },
         "above 0, at most 3600"},
        {"--fps", nullptr, integer(1, 240, &o->fps), "1..240"},
        {"--size", nullptr, [o](const std::string& v) { return parseSize(v, &o->width, &o->height); }, "16x16..7680x4320"},
        {"--rate", nullptr, integer(8000, 96000, &o->rate), "8000..96000"},
        {"--crf", nullptr, integer(0, 63, &o->crf), "0..63"},
        {"--quiet", &o->quiet, nullptr},
    };
    std::vector<std::string> names;
    std::string error;
    switch (readOptions(argc, argv, options, &names, &error)) {
    case OptionsRead::kHelp: *help = true; return 0;
    case OptionsRead::kVersion: *version = true; return 0;
    case OptionsRead::kBad: return usageError(error);
    case OptionsRead::kRun: break;
    }
    if (names.size() != 1) return usageError("expected one OUT");
    o->out = names[0];
    if (std::llround(o->seconds * o->fps) < 1)
        return usageError("--seconds is shorter than one frame at " + std::to_string(o->fps) + " fps");
    return 0;
}

// ---- The fixed-step clock --------------------------------------------------------------------------

struct {
    int64_t frame = 0;
    int fps = 60;
} fixedStep;

// Frame k's moment, k / fps, from the start of the capture.
long double fixedStepClock() { return static_cast<long double>(fixedStep.frame) / fixedStep.fps; }

// ---- What the capture holds while it runs ----------------------------------------------------------

// What errorExit's shutdown steps reach when the show's own code fails half-way.
struct Capture {
    PrivateDisplay display;
    Z3DInstance* engine = nullptr;
    std::unique_ptr<CaptureOutput> output;
    Show show;
} capture;

// Interrupt, terminate or hang-up: the capture stops at the next frame, or in a write that waits,
// removes what it wrote and then ends by that signal. A second one ends the process at once.
std::atomic<int> stopSignal{0};
void onStopSignal(int number)
{
    stopSignal = number;
    ::signal(number, SIG_DFL);
}

// The three signals, held back from every thread the engine, SDL and Mesa start (they inherit the mask)
// and taken by the main thread alone once `unblockStopSignals` runs, so they interrupt its writes.
sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

void catchStopSignals()
{
    struct sigaction action {};
    action.sa_handler = onStopSignal;  // no SA_RESTART: a write into a full pipe comes back
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void unblockStopSignals()
{
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

// errorExit's sound half: nothing of the output may stay.
void shutDownSound()
{
    if (capture.output) capture.output->discard();
}

void shutDownGraphics()
{
    capture.engine->kill();
    capture.display.stop();
}

int fail(const std::string& what)
{
    std::fprintf(stderr, "zelk-capture: %s\n", what.c_str());
    if (capture.output) capture.output->discard();
    if (capture.engine && capture.engine->getWindow()) capture.engine->kill();
    capture.display.stop();
    return 1;
}

// The private display's mode of exactly the capture's size, the deepest there is.
const Z3DResolution* findMode(const Z3DDeviceInfo* devices, int32_t count, int width, int height)
{
    const Z3DResolution* best = nullptr;
    for (int32_t i = 0; count > 0 && i < devices[0].resolutionCount; ++i) {
        const Z3DResolution& r = devices[0].resolutions[i];
        if (r.width == width && r.height == height && (!best || r.bitsPerPixel > best->bitsPerPixel)) best = &r;
    }
    return best;
}

class Progress {
public:
    Progress(bool quiet, int64_t total) : quiet_(quiet), terminal_(::isatty(2)), total_(total) {}

    void frameDone(int64_t done)
    {
        if (quiet_) return;
        const double now = seconds();
        if (done < total_ && now - shown_ < (terminal_ ? kTerminalProgressSeconds : kProgressEverySeconds)) return;
        shown_ = now;
        const double fps = now > 0 ? static_cast<double>(done) / now : 0;
        const double left = fps > 0 ? static_cast<double>(total_ - done) / fps : 0;
        std::fprintf(stderr, "%szelk-capture: frame %lld of %lld, %.1f fps, %.0f s left%s", terminal_ ? "\r" : "",
                     static_cast<long long>(done), static_cast<long long>(total_), fps, left,
                     terminal_ ? "\033[K" : "\n");
        if (terminal_ && done == total_) std::fputc('\n', stderr);
    }

    double seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

private:
    bool quiet_, terminal_;
    int64_t total_;
    double shown_ = 0;
    Clock::time_point start_ = Clock::now();
};

int run(const Options& o)
{
    const OutputKind kind = outputKindOf(o.out);
    if (kind == OutputKind::kUnknown)
        return usageError(o.out + ": not a .mp4, .webm or .mkv file, nor a folder");
    if (kind != OutputKind::kFolder && (o.width % 2 || o.height % 2))
        return usageError("--size must be even in both directions for a video file");
    if (kind == OutputKind::kFolder && o.crf >= 0) return usageError("--crf is for a video file");
    const bool h264 = kind == OutputKind::kMp4 || kind == OutputKind::kMkv;
    if (h264 && o.crf > 51) return usageError("bad value for --crf: " + std::to_string(o.crf) + " (0..51 for H.264)");

    // The decoder's trace of the two images is the show's console chatter; a capture keeps to its own lines.
    messageSink.writeText = nullptr;
    signal(SIGPIPE, SIG_IGN);
    catchStopSignals();

    // The output first: a name that cannot be written fails before anything is started.
    const CaptureFormat format{o.width, o.height, o.fps, o.rate, o.crf, &stopSignal};
    std::string error;
    capture.output = openCaptureOutput(kind, o.out, format, &error);
    if (!capture.output) return fail(error);

    // The show's clock is the capture's from the first moment: nothing of the show reads the counter.
    fixedStep.fps = o.fps;
    setClock(fixedStepClock);
    // The capture's sound is its output, up from here: errorExit throws it away.
    soundIsUp(shutDownSound);

    // The engine, in the one mode of a display of the capture's size.
    if (!capture.display.start(o.width, o.height, &error)) return fail(error);
    capture.engine = new (std::nothrow) Z3DInstance;
    if (!capture.engine) return fail("Could not create Z3D OpenGL instance");
    Z3DDeviceInfo* devices = nullptr;
    int32_t deviceCount = 0;
    if (!capture.engine->enumerateDevices(&devices, &deviceCount))
        return fail(std::string("the private display lists no modes: ") + capture.engine->getLastError());
    // SDL holds its connection to the display now; a message box on that display would wait for a click
    // nobody can give, so the show's boxes go to standard error alone, as on a machine without one.
    ::unsetenv("DISPLAY");
    const Z3DResolution* mode = findMode(devices, deviceCount, o.width, o.height);
    if (!mode) return fail("the private display has no " + std::to_string(o.width) + "x" + std::to_string(o.height) + " mode");

    const size_t frameBytes = static_cast<size_t>(o.width) * static_cast<size_t>(o.height) * 3;
    std::vector<uint8_t> pixels(frameBytes);
    Z3DFrameCopy copy{pixels.data(), pixels.size()};
    capture.engine->setFrameCopy(&copy);
    if (!startShowEngine(capture.engine, plat::moduleHandle(), devices[0], *mode, shutDownGraphics))
        return fail(std::string("Could not initialise Z3D instance: ") + capture.engine->getLastError());
    if (capture.engine->width != o.width || capture.engine->height != o.height)
        return fail("the render window is " + std::to_string(capture.engine->width) + "x" +
                    std::to_string(capture.engine->height) + ", not the capture's size");

    // The sound system without a driver: the mixer alone, fed below.
    preInitShowSound(kRingMs);
    if (!zssMixerInit(kMix16Stereo, 1, o.rate, kShowSound.voices)) return fail("Could not initialise ZSS");
    const char* failure = nullptr;
    if (!setUpShow(capture.show, capture.engine, &failure)) return fail(failure);
    MixRing ring(o.rate, kMix16Stereo, kRingMs);

    unblockStopSignals();
    const int64_t frames = std::llround(o.seconds * o.fps);
    Progress progress(o.quiet, frames);
    double mixSeconds = 0;
    int64_t mixedTo = 0;           // sound frames mixed so far
    std::vector<uint8_t> pending;  // mixed, not yet written: the rest of the block past the last frame
    startTimeline(capture.show.effect);
    for (int64_t k = 0; k < frames; ++k) {
        if (stopSignal) return fail("interrupted; nothing was written");
        fixedStep.frame = k;
        const int64_t shownBefore = copy.frames;
        runShowFrame(capture.show);
        if (copy.frames != shownBefore + 1 || copy.width != o.width)
            return fail("frame " + std::to_string(k) + " was not drawn: " + capture.engine->getLastError());

        // The frame's sound goes out before its pixels: ffmpeg, sizing up its inputs at the start, wants
        // a little sound before it reads on in the pictures. The mixer is asked block by block, as
        // zss-render asks it, and what passes the frame's end waits for the next frame; a beep started
        // in this frame joins the first block that starts at or after the frame's first sound frame.
        const Clock::time_point mixStart = Clock::now();
        const int64_t end = (k + 1) * o.rate / o.fps;
        while (mixedTo < end) {
            int mixed = 0;
            const uint8_t* sound = ring.mixToBlockEnd(INT32_MAX, &mixed);
            pending.insert(pending.end(), sound, sound + static_cast<size_t>(mixed) * ring.frameBytes());
            mixedTo += mixed;
        }
        const size_t due = static_cast<size_t>(end - k * o.rate / o.fps) * ring.frameBytes();
        if (!capture.output->writeSound(pending.data(), due))
            return fail(stopSignal ? "interrupted; nothing was written" : capture.output->error());
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(due));
        mixSeconds += std::chrono::duration<double>(Clock::now() - mixStart).count();
        if (!capture.output->writeFrame(pixels.data()))
            return fail(stopSignal ? "interrupted; nothing was written" : capture.output->error());
        progress.frameDone(k + 1);
    }
    zssStopModule();
    const double elapsed = progress.seconds();
    if (!capture.output->finish()) return fail(capture.output->error());
    capture.engine->setFrameCopy(nullptr);
    capture.engine->kill();
    // The engine's copy of the device pointed into the list until the window was gone.
    releaseDeviceList(devices, deviceCount);
    capture.display.stop();
    if (!o.quiet)
        std::fprintf(stderr,
                     "zelk-capture: wrote %s: %lld frames of %dx%d at %d fps, %.3f s of sound at %d Hz; "
                     "%.1f s (%.1f fps), the sound's share %.2f s\n",
                     o.out.c_str(), static_cast<long long>(frames), o.width, o.height, o.fps,
                     static_cast<double>(frames * o.rate / o.fps) / o.rate, o.rate, elapsed, frames / elapsed,
                     mixSeconds);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    bool help = false, version = false;
    if (const int status = parseOptions(argc, argv, &o, &help, &version)) return status;
    if (help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (version) {
        printVersion("zelk-capture");
        return 0;
    }
    // The process ends here, not through destructors: the render thread and SDL are left as errorExit
    // leaves them. Interrupted, it ends by the signal (its handler has put the default one back), so a
    // shell or a script sees it was stopped rather than failed.
    const int status = run(o);
    if (const int number = stopSignal.load()) {
        const sigset_t set = stopSignals();
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        ::raise(number);
    }
    plat::exitProcess(status);
}
