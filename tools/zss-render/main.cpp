// zss-render: renders an IT module to a WAV file offline, through the show's own loader, player and
// mixer (the full profile unless --strict asks for the show's), the way the output driver feeds it:
// zssMix writes into a ring of the chosen length, so the echo reads the output of one ring length
// earlier, and every chunk is then appended to the file.
// Deterministic: the same module and options give the same bytes.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/common/tool_files.h"
#include "tools/common/tool_options.h"
#include "tools/common/tool_system.h"
#include "tools/common/mix_ring.h"
#include "tools/common/wav_writer.h"
#include "tools/zss-render/module_info.h"
#include "zss/zss.h"

namespace {

using namespace zelk;

constexpr double kDefaultCapSeconds = 600.0;
constexpr double kMaxSeconds = 86400.0;
constexpr double kProgressEverySeconds = 10.0;
// Far above any real module (the format's own counts and 32-bit offsets allow less than this in use).
constexpr uint64_t kMaxModuleBytes = 256u << 20;
// The loader takes any header as the format allows it; the tool first makes sure it was given one.
constexpr char kItSignature[4] = {'I', 'M', 'P', 'M'};

const char kUsage[] =
    "usage: zss-render [options] IN.it OUT.wav\n"
    "       zss-render --info [options] IN.it [OUT.wav]\n"
    "Renders an IT module to a WAV file with the ZSS loader, player and mixer. By default it plays\n"
    "every IT file as the format defines it (the full profile); --strict plays it as the show does.\n"
    "IN or OUT may be - for standard input or output.\n"
    "\n"
    "  --rate HZ         output rate, 1000..100000 (default 44100)\n"
    "  --format N        0 8-bit mono, 1 16-bit mono, 2 8-bit stereo, 3 16-bit stereo (default 3)\n"
    "  --seconds S       length to render (default: until the song first restarts, at most 600 s)\n"
    "  --ring-ms MS      output ring length, the echo's delay, 10..10000 (default 200)\n"
    "  --mix-volume V    the module's mix volume, 0..128 (default 50, as the show sets it)\n"
    "  --resample        resample samples slower than the output rate up to it when loading\n"
    "  --strict          the show's profile: its acceptance checks (refusing sample mode, Amiga\n"
    "                    slides, old effects, compatible Gxx, formats before 2.02) and its own meanings\n"
    "  --info            print what the module uses (flags, instruments or samples, effects, filters,\n"
    "                    voices at peak) to standard output; plays it through to count the voices\n"
    "  --interpolation K nearest (the show's, default), linear, cubic or sinc (8 taps)\n"
    "  --ramping MS      volume ramps of MS milliseconds, 0..1000, or UP,DOWN for rising and falling\n"
    "                    levels apart (default 0: none)\n"
    "  --help            this text\n"
    "  --version         the version\n"
    "\n"
    "Exit status: 0 written, 1 the module was refused or a file failed, 2 bad options.\n";

struct Options {
    int rate = 44100;
    int format = kMix16Stereo;
    double seconds = 0;  // 0: until the song restarts
    int ringMs = 200;
    int mixVolume = 50;
    bool resample = false;
    bool strict = false;
    bool info = false;
    int interpolation = kZssNearest;
    double rampUpMs = 0, rampDownMs = 0;
    std::string in, out;  // out empty: --info without a file
};

int usageError(const std::string& what)
{
    std::fprintf(stderr, "zss-render: %s\n%s", what.c_str(), kUsage);
    return 2;
}

bool parseInterpolation(const std::string& v, int* kind)
{
    const char* const names[] = {"nearest", "linear", "cubic", "sinc"};
    for (int k = 0; k < 4; ++k) {
        if (v == names[k]) {
            *kind = k;
            return true;
        }
    }
    return false;
}

// MS, or UP,DOWN: milliseconds 0..1000.
bool parseRamps(const std::string& v, double* up, double* down)
{
    auto ms = [](const std::string& t, double* x) {
        *x = 0;
        return t == "0" || parsePositive(t, 1000, x);
    };
    const size_t comma = v.find(',');
    if (comma == std::string::npos) return ms(v, up) && ms(v, down);
    return ms(v.substr(0, comma), up) && ms(v.substr(comma + 1), down);
}

// 0 on success, else the exit status; *help when --help was asked for, *version for --version.
int parseOptions(int argc, char** argv, Options* o, bool* help, bool* version)
{
    auto integer = [](int low, int high, int* to) { return [=](const std::string& v) { return parseInt(v, low, high, to); }; };
    const std::vector<ToolOption> options = {
        {"--rate", nullptr, integer(1000, 100000, &o->rate)},
        {"--format", nullptr, integer(0, 3, &o->format)},
        {"--seconds", nullptr, [o](const std::string& v) { return parsePositive(v, kMaxSeconds, &o->seconds); }},
        {"--ring-ms", nullptr, integer(10, 10000, &o->ringMs)},
        {"--mix-volume", nullptr, integer(0, 128, &o->mixVolume)},
        {"--interpolation", nullptr, [o](const std::string& v) { return parseInterpolation(v, &o->interpolation); }},
        {"--ramping", nullptr, [o](const std::string& v) { return parseRamps(v, &o->rampUpMs, &o->rampDownMs); }},
        {"--resample", &o->resample, nullptr},
        {"--strict", &o->strict, nullptr},
        {"--info", &o->info, nullptr},
    };
    std::vector<std::string> files;
    std::string error;
    switch (readOptions(argc, argv, options, &files, &error)) {
    case OptionsRead::kHelp: *help = true; return 0;
    case OptionsRead::kVersion: *version = true; return 0;
    case OptionsRead::kBad: return usageError(error);
    case OptionsRead::kRun: break;
    }
    if (files.size() != 2 && !(o->info && files.size() == 1)) return usageError("expected IN.it and OUT.wav");
    // The rate may come after the length, so the one-frame minimum is known only now.
    if (o->seconds > 0 && static_cast<int64_t>(o->seconds * o->rate) < 1)
        return usageError("--seconds is shorter than one frame at " + std::to_string(o->rate) + " Hz");
    o->in = files[0];
    if (files.size() == 2) o->out = files[1];
    return 0;
}

int render(const Options& o)
{
    // The show's pre-initialisation: 300 silent ticks, echo attenuated by 2, blocks within 2048 frames.
    zssPreInit(300, o.ringMs, 1, 2048);
    const int upUs = static_cast<int>(o.rampUpMs * 1000 + 0.5), downUs = static_cast<int>(o.rampDownMs * 1000 + 0.5);
    if (!zssMixerInit(o.format, 1, o.rate, 32) || !zssMixerQuality(o.interpolation, upUs, downUs)) {
        std::fprintf(stderr, "zss-render: %s\n", zssErrorText[zssStatus]);
        return 1;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!readInputFile(o.in, kMaxModuleBytes, &bytes, &error)) {
        std::fprintf(stderr, "zss-render: %s\n", error.c_str());
        return 1;
    }
    if (bytes.size() < sizeof kItSignature || std::memcmp(bytes.data(), kItSignature, sizeof kItSignature) != 0) {
        std::fprintf(stderr, "zss-render: %s: not an IT module\n", o.in.c_str());
        return 1;
    }
    const ZSSLoadOptions load{o.strict ? kZssProfileShow : kZssProfileFull, o.resample ? 1 : 0, 0};
    ZSSModule* module = zssLoadItWith(bytes.data(), bytes.size(), load);
    if (!module) {
        std::fprintf(stderr, "zss-render: %s: %s\n", o.in.c_str(), zssErrorText[zssStatus]);
        return 1;
    }
    if (module->shortSamples > 0)
        std::fprintf(stderr, "zss-render: %s: the file cuts the data of %d sample%s short; playing what is there\n",
                     o.in.c_str(), module->shortSamples, module->shortSamples == 1 ? "" : "s");
    module->mixVolume = o.mixVolume;

    const bool stereo = o.format & 2, wide = o.format & 1;
    const int channels = stereo ? 2 : 1;
    WavWriter wav;
    const bool toFile = !o.out.empty();
    if (toFile && !wav.open(o.out, o.rate, channels, wide ? 16 : 8)) {
        std::fprintf(stderr, "zss-render: %s\n", wav.error().c_str());
        zssFreeModule(module);
        return 1;
    }
    MixRing ring(o.rate, o.format, o.ringMs);
    const int frameBytes = ring.frameBytes();

    const bool untilRestart = o.seconds == 0;
    const int64_t limit = static_cast<int64_t>((untilRestart ? kDefaultCapSeconds : o.seconds) * o.rate);
    const int64_t progressStep = static_cast<int64_t>(kProgressEverySeconds * o.rate);
    int64_t written = 0, nextProgress = progressStep;
    int peakVoices = 0;
    zssStartModule(module);
    while (written < limit) {
        // A tick that restarts the song starts a chunk of its own, so nothing of the song's second run
        // reaches the file.
        int chunk = 0;
        const uint8_t* at = ring.mixToBlockEnd(static_cast<int>(std::min<int64_t>(limit - written, INT32_MAX)), &chunk);
        if (untilRestart && module->restarts > 0) break;
        peakVoices = std::max(peakVoices, voicesSounding(module));
        if (toFile && !wav.write(at, static_cast<size_t>(chunk) * frameBytes)) {
            std::fprintf(stderr, "zss-render: %s\n", wav.error().c_str());
            zssStopModule();
            zssFreeModule(module);
            return 1;
        }
        written += chunk;
        if (written >= nextProgress) {
            std::fprintf(stderr, "zss-render: %.0f s rendered\n", static_cast<double>(written) / o.rate);
            nextProgress += progressStep;
        }
    }
    zssStopModule();
    if (o.info) printModuleInfo(stdout, o.in.c_str(), module, moduleUse(module), peakVoices);
    const int finished = toFile ? wav.finish() : 1;
    zssFreeModule(module);
    if (!toFile) return 0;
    if (!finished) {
        std::fprintf(stderr, "zss-render: %s\n", wav.error().c_str());
        return 1;
    }
    std::fprintf(stderr, "zss-render: wrote %s: %.2f s at %d Hz, %d-bit %s%s\n",
                 o.out == "-" ? "standard output" : o.out.c_str(),
                 static_cast<double>(written) / o.rate, o.rate, wide ? 16 : 8, stereo ? "stereo" : "mono",
                 untilRestart && written >= limit ? " (stopped at the cap; the song did not end)" : "");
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
        printVersion("zss-render");
        return 0;
    }
    removePartialFilesOnInterrupt();
    return render(o);
}
