// jpeg-decode: decodes a JPEG file with the system's decoder and writes it as binary PPM, printing the
// decoder's trace (and on failure its chain of error lines) on standard output.
#include "jpeg/decoder.h"
#include "tools/common/tool_files.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "Usage: jpeg-decode [--quiet] IN.jpg OUT.ppm\n"
    "Decodes a baseline JFIF JPEG file with the system's decoder and writes it as binary PPM (P6).\n"
    "Prints the decoder's trace on standard output unless --quiet is given.\n"
    "Exits 0 on success; 1 on failure, after the decoder's chain of error lines on standard output.\n";

// With --quiet only the failure lines are kept, to be printed if the decode fails.
std::string quietErrors;

int keepErrors(const char* text)
{
    if (std::strncmp(text, "Error", 5) == 0) quietErrors += text;
    return 0;
}

// A picture's file is far smaller than this; anything larger is refused before it is read.
constexpr uint64_t kMaxInputBytes = 0x7FFFFFFF;

bool writePpm(const char* path, const zelk::RgbImage& image, std::string* error)
{
    zelk::OutputFile out;
    if (!out.open(path)) {
        *error = out.error();
        return false;
    }
    std::fprintf(out.stream(), "P6\n%d %d\n255\n", image.width(), image.height());
    const size_t bytes = static_cast<size_t>(image.width()) * image.height() * 3;
    if (std::fwrite(image.pixels(), 1, bytes, out.stream()) != bytes) {
        *error = std::string(path) + ": " + std::strerror(errno);
        return false;
    }
    if (!out.commit()) {
        *error = out.error();
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    bool quiet = false;
    const char* paths[2] = {nullptr, nullptr};
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--quiet") == 0) {
            quiet = true;
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::fprintf(stderr, "jpeg-decode: unknown option %s\n%s", argv[i], kUsage);
            return 1;
        } else if (count < 2) {
            paths[count++] = argv[i];
        } else {
            std::fprintf(stderr, "jpeg-decode: too many arguments\n%s", kUsage);
            return 1;
        }
    }
    if (count != 2) {
        std::fputs(kUsage, stderr);
        return 1;
    }

    std::vector<uint8_t> bytes;
    std::string error;
    if (!zelk::readInputFile(paths[0], kMaxInputBytes, &bytes, &error)) {
        std::fprintf(stderr, "jpeg-decode: %s\n", error.c_str());
        return 1;
    }
    // The decoder reads the bytes in place: the input is held once while the picture is decoded.
    zelk::MessageSink sink = {quiet ? keepErrors : zelk::printToConsole, 0, 0};
    zelk::RgbImage* image = nullptr;
    const int decoded = zelk::decodeJpegImage(bytes, sink, &image);
    std::vector<uint8_t>().swap(bytes);
    if (!decoded) {
        std::fputs(quietErrors.c_str(), stdout);
        std::fprintf(stderr, "jpeg-decode: %s could not be decoded (status %d)\n", paths[0], sink.status);
        return 1;
    }
    const bool written = writePpm(paths[1], *image, &error);
    delete image;
    if (!written) {
        std::fprintf(stderr, "jpeg-decode: cannot write %s\n", error.c_str());
        return 1;
    }
    return 0;
}
