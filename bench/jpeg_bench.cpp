// Decoding speed of the system's JPEG decoder (trace sink off) against libjpeg-turbo (float inverse
// DCT, no fancy upsampling: the same arithmetic class and the same chroma replication) and stb_image,
// from memory. The cases: a noisy synthetic picture, which is entropy-heavy, made with cjpeg at start
// at 256x256 and 4000x3000 in 4:2:0, and at 4000x3000 in 4:4:4 and 4:2:2; and a real photograph
// (6028x3391, 4:2:2, from Debian's lomiri-wallpapers-20.04), given a JFIF header by jpegtran without
// touching its coefficients. Reports megapixels per second and, at the end, the ratios of ours to the
// others (bench_main.h).
#include "jpeg/decoder.h"
#include "bench/bench_main.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#include <stb/stb_image.h>

namespace {

struct TestImage {
    int width, height;
    std::vector<unsigned char> jpeg;
};

// A photo-like picture: smooth gradients, a few hard edges and fine noise, so every coefficient band
// is used as in real images.
std::vector<unsigned char> makePpm(int width, int height)
{
    std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<unsigned char> ppm(header.begin(), header.end());
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double fx = static_cast<double>(x) / width, fy = static_cast<double>(y) / height;
            noise = noise * 1664525u + 1013904223u;
            int n = static_cast<int>((noise >> 24) % 17) - 8;
            bool edge = ((x / 97) + (y / 61)) % 5 == 0;
            double r = 128 + 100 * std::sin(fx * 9 + fy * 4) + (edge ? 40 : 0);
            double g = 128 + 90 * std::cos(fx * 5 - fy * 7);
            double b = 128 + 80 * std::sin(fx * fy * 30);
            for (double c : {r, g, b}) {
                int v = static_cast<int>(c) + n;
                ppm.push_back(static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v)));
            }
        }
    }
    return ppm;
}

std::vector<unsigned char> readFile(const std::string& path)
{
    std::vector<unsigned char> bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    unsigned char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(f);
    return bytes;
}

// The synthetic picture compressed by cjpeg with the given sampling (cjpeg -sample).
TestImage makeJpeg(int width, int height, const char* sample)
{
    std::string base = "/tmp/zelk_jpeg_bench_" + std::to_string(width) + "x" + std::to_string(height);
    std::vector<unsigned char> ppm = makePpm(width, height);
    std::FILE* f = std::fopen((base + ".ppm").c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(ppm.data(), 1, ppm.size(), f);
    std::fclose(f);
    std::string cmd = std::string("cjpeg -baseline -quality 85 -sample ") + sample + " " + base + ".ppm > " + base + ".jpg";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "jpeg_bench: cjpeg failed (Debian libjpeg-turbo-progs)\n");
        std::exit(1);
    }
    TestImage image{width, height, readFile(base + ".jpg")};
    std::remove((base + ".ppm").c_str());
    std::remove((base + ".jpg").c_str());
    return image;
}

// The photograph with its Exif segment dropped and a JFIF APP0 written in its place; empty when the
// package is not installed.
TestImage photograph()
{
    const char* photo = "/usr/share/backgrounds/Kleiber_by_Lukas_Baubkus.jpg";
    const std::string out = "/tmp/zelk_jpeg_bench_photo.jpg";
    TestImage image{6028, 3391, {}};
    if (std::system(("jpegtran -copy none " + std::string(photo) + " > " + out + " 2>/dev/null").c_str()) == 0) {
        image.jpeg = readFile(out);
    }
    std::remove(out.c_str());
    return image;
}

const char* const kCaseNames[] = {"256x256 4:2:0", "4000x3000 4:2:0", "4000x3000 4:4:4", "4000x3000 4:2:2",
                                  "photograph 6028x3391 4:2:2"};

const TestImage& image(int which)
{
    static const TestImage small = makeJpeg(256, 256, "2x2,1x1,1x1");
    static const TestImage large = makeJpeg(4000, 3000, "2x2,1x1,1x1");
    static const TestImage full = makeJpeg(4000, 3000, "1x1,1x1,1x1");
    static const TestImage half = makeJpeg(4000, 3000, "2x1,1x1,1x1");
    static const TestImage photo = photograph();
    const TestImage* cases[] = {&small, &large, &full, &half, &photo};
    return *cases[which];
}

// A case whose file is missing is skipped with the reason.
bool missing(benchmark::State& state, const TestImage& img)
{
    if (!img.jpeg.empty()) return false;
    state.SkipWithError("no photograph: install Debian's lomiri-wallpapers-20.04 (scripts/install-deps.sh)");
    return true;
}

void setRate(benchmark::State& state, const TestImage& img)
{
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(img.width) * img.height * 1e-6 * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

void BM_Zelk(benchmark::State& state)
{
    const TestImage& img = image(static_cast<int>(state.range(0)));
    if (missing(state, img)) return;
    zelk::MessageSink silent = {nullptr, 0, 0};
    for (auto _ : state) {
        zelk::RgbImage* out = nullptr;
        if (!zelk::decodeJpegImage(img.jpeg, silent, &out)) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(out->pixels());
        delete out;
    }
    setRate(state, img);
}

// FreshOutput 0: into one buffer reused by every iteration, as a caller that owns its buffer would.
// 1: into a new buffer each time, as ours and stb_image hand out a new picture: on a large image the
// first touch of fresh pages costs the kernel a good part of the decode. Both fresh pictures come from
// the same operator new (jpeg-decode's, which asks for huge pages); stb_image takes malloc's.
void decodeWithLibjpegTurbo(benchmark::State& state, bool freshOutput)
{
    const TestImage& img = image(static_cast<int>(state.range(0)));
    if (missing(state, img)) return;
    const size_t size = static_cast<size_t>(img.width) * img.height * 3;
    std::unique_ptr<unsigned char[]> reused(new unsigned char[size]);
    for (auto _ : state) {
        std::unique_ptr<unsigned char[]> fresh(freshOutput ? new unsigned char[size] : nullptr);
        unsigned char* pixels = freshOutput ? fresh.get() : reused.get();
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr jerr;
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, img.jpeg.data(), static_cast<unsigned long>(img.jpeg.size()));
        jpeg_read_header(&cinfo, TRUE);
        cinfo.dct_method = JDCT_FLOAT;
        cinfo.do_fancy_upsampling = FALSE;
        cinfo.out_color_space = JCS_RGB;
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = pixels + static_cast<size_t>(cinfo.output_scanline) * img.width * 3;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(pixels);
    }
    setRate(state, img);
}

void BM_LibjpegTurboFloat(benchmark::State& state) { decodeWithLibjpegTurbo(state, false); }
void BM_LibjpegTurboFloatFreshOutput(benchmark::State& state) { decodeWithLibjpegTurbo(state, true); }

void BM_StbImage(benchmark::State& state)
{
    const TestImage& img = image(static_cast<int>(state.range(0)));
    if (missing(state, img)) return;
    for (auto _ : state) {
        int w, h, n;
        unsigned char* out = stbi_load_from_memory(img.jpeg.data(), static_cast<int>(img.jpeg.size()), &w, &h, &n, 3);
        if (!out) {
            state.SkipWithError("stb_image failed");
            break;
        }
        benchmark::DoNotOptimize(out);
        stbi_image_free(out);
    }
    setRate(state, img);
}

BENCHMARK(BM_Zelk)->ArgName("case")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegTurboFloat)->ArgName("case")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegTurboFloatFreshOutput)->ArgName("case")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StbImage)->ArgName("case")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    zelk::bench::Comparison decoders{"BM_Zelk",
                                     {"BM_LibjpegTurboFloat", "BM_LibjpegTurboFloatFreshOutput", "BM_StbImage"}};
    for (size_t which = 0; which < std::size(kCaseNames); ++which)
        decoders.caseNames["case:" + std::to_string(which)] = kCaseNames[which];
    return zelk::bench::runBenchmarks(argc, argv, {decoders});
}
