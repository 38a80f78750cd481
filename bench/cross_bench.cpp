// One decode or one render, timed, in a program that builds for both targets from the same source and
// needs nothing beyond the C++ library: bench/wine_bench.py runs the Linux build and the Windows one
// (under Wine) case by case and gives the Windows build's time over the Linux build's. Google
// Benchmark has no mingw-w64 build in Debian, and a harness of our own on both sides keeps the two
// measurements alike.
//
// Usage: cross_bench jpeg|module FILE ITERATIONS [OUTPUT]
// Prints the wall-clock seconds per iteration (steady clock; pin the program to a quiet core), after
// one iteration that is not counted (it faults the output's pages in and fills the caches). A jpeg
// iteration decodes FILE from memory; a module iteration renders ten seconds of it as the show does
// (16-bit stereo at 44100 Hz in 100 ms requests, from the start of the song on, looping). OUTPUT gets
// the last picture's RGB bytes, or every iteration's samples, so that the two builds' results can be
// compared byte for byte. With ZELK_PORTABLE_KERNELS set, the mixer takes its portable kernels even
// where the processor has AVX2 (as on a processor without it).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "jpeg/decoder.h"
#include "zss/mixer_state.h"

namespace {

using namespace zelk;

constexpr int kRate = 44100;
constexpr int kSecondsPerIteration = 10;
constexpr int kChunkFrames = 4410;

using Clock = std::chrono::steady_clock;

std::vector<unsigned char> readFile(const char* path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

bool writeFile(const char* path, const void* data, size_t size)
{
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool written = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && written;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "cross_bench: %s\n", message.c_str());
    return 1;
}

int benchJpeg(const std::vector<unsigned char>& bytes, int iterations, const char* output)
{
    MessageSink silent = {nullptr, 0, 0};
    RgbImage* last = nullptr;
    Clock::time_point start;
    for (int i = 0; i <= iterations; ++i) {
        if (i == 1) start = Clock::now();
        delete last;
        last = nullptr;
        if (!decodeJpegImage(bytes, silent, &last)) return fail("decode failed");
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count() / iterations;
    std::printf("%.9f\n", seconds);
    const size_t size = static_cast<size_t>(last->width()) * last->height() * 3;
    const bool written = !output || writeFile(output, last->pixels(), size);
    delete last;
    return written ? 0 : fail(std::string("cannot write ") + output);
}

int benchModule(std::vector<unsigned char>& bytes, int iterations, const char* output)
{
    // The show's settings: 300 silent ticks, 1 s ring, echo attenuated by 2, blocks within 2048 frames.
    zssPreInit(300, 1000, 1, 2048);
    if (!zssMixerInit(kMix16Stereo, 1, kRate, 32)) return fail(zssErrorText[zssStatus]);
    if (std::getenv("ZELK_PORTABLE_KERNELS")) zssMixer.avx2Kernels = false;
    ZSSModule* module = zssLoadIt(bytes.data(), bytes.size(), 0);
    if (!module) return fail(zssErrorText[zssStatus]);
    module->mixVolume = 50;
    zssStartModule(module);
    const size_t perIteration = static_cast<size_t>(2) * kSecondsPerIteration * kRate;
    std::vector<int16_t> samples(perIteration * (output ? iterations + 1 : 1));
    Clock::time_point start;
    for (int i = 0; i <= iterations; ++i) {
        if (i == 1) start = Clock::now();
        int16_t* out = samples.data() + (output ? perIteration * i : 0);
        for (size_t done = 0; done < perIteration; done += 2 * kChunkFrames)
            zssMix(static_cast<int>(2 * kChunkFrames * sizeof(int16_t)), out + done);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count() / iterations;
    std::printf("%.9f\n", seconds);
    zssStopModule();
    zssMixer.module = nullptr;
    zssFreeModule(module);
    const bool written = !output || writeFile(output, samples.data(), samples.size() * sizeof(int16_t));
    return written ? 0 : fail(std::string("cannot write ") + output);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || argc > 5 || (std::strcmp(argv[1], "jpeg") != 0 && std::strcmp(argv[1], "module") != 0))
        return fail("usage: cross_bench jpeg|module FILE ITERATIONS [OUTPUT]");
    std::vector<unsigned char> bytes = readFile(argv[2]);
    if (bytes.empty()) return fail(std::string("cannot read ") + argv[2]);
    const int iterations = std::atoi(argv[3]);
    if (iterations < 1) return fail("ITERATIONS must be at least 1");
    const char* output = argc == 5 ? argv[4] : nullptr;
    return argv[1][0] == 'j' ? benchJpeg(bytes, iterations, output) : benchModule(bytes, iterations, output);
}
