// jpeg-decode: decodes a JPEG file with the system's decoder and writes it as binary PPM, printing the
// decoder's trace (and on failure its chain of error lines) on standard output.
#include "jpeg/decoder.h"
#include "tools/common/tool_files.h"
#include "tools/common/tool_options.h"
#include "tools/common/tool_system.h"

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
    "IN or OUT may be - for standard input or output.\n"
    "Prints the decoder's trace on standard output (on standard error when OUT is -) unless --quiet is\n"
    "given; --quiet prints nothing on standard output.\n"
    "Exits 0 on success; 1 on failure, after the decoder's chain of error lines (with --quiet, one line\n"
    "on standard error with the first of them); 2 for bad options. --version prints the version.\n";

// With --quiet only the first failure line is kept, the cause the others follow from, for the one
// line a failure prints.
std::string firstError;

int keepFirstError(const char* text)
{
    if (firstError.empty() && std::strncmp(text, "Error", 5) == 0) firstError.assign(text, std::strcspn(text, "\n"));
    return 0;
}

// The trace when the picture itself goes to standard output.
int traceToStandardError(const char* text)
{
    std::fputs(text, stderr);
    return 0;
}

int usageError(const char* what, const char* argument)
{
    std::fprintf(stderr, "jpeg-decode: %s%s\n%s", what, argument, kUsage);
    return 2;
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
        if (std::strcmp(argv[i], "--version") == 0) {
            zelk::printVersion("jpeg-decode");
            return 0;
        }
        if (std::strcmp(argv[i], "--quiet") == 0) {
            quiet = true;
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            return usageError("unknown option ", argv[i]);
        } else if (count < 2) {
            paths[count++] = argv[i];
        } else {
            return usageError("too many arguments", "");
        }
    }
    if (count != 2) return usageError("expected IN.jpg and OUT.ppm", "");
    zelk::removePartialFilesOnInterrupt();

    std::vector<uint8_t> bytes;
    std::string error;
    if (!zelk::readInputFile(paths[0], kMaxInputBytes, &bytes, &error)) {
        std::fprintf(stderr, "jpeg-decode: %s\n", error.c_str());
        return 1;
    }
    // The decoder reads the bytes in place: the input is held once while the picture is decoded.
    const bool toStandardOutput = std::strcmp(paths[1], "-") == 0;
    zelk::MessageSink sink = {quiet ? keepFirstError : toStandardOutput ? traceToStandardError : zelk::printToConsole, 0, 0};
    zelk::RgbImage* image = nullptr;
    const int decoded = zelk::decodeJpegImage(bytes, sink, &image);
    std::vector<uint8_t>().swap(bytes);
    if (!decoded) {
        std::fprintf(stderr, "jpeg-decode: %s could not be decoded (status %d)%s%s\n", paths[0], sink.status,
                     firstError.empty() ? "" : ": ", firstError.c_str());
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
