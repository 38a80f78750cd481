// Our decoder against a real one: pictures made here, compressed at test time with cjpeg / jpegtran
// (Debian libjpeg-turbo-progs) and decoded both by us and by djpeg with the float inverse DCT and
// without fancy upsampling. Our truncations toward zero make us slightly darker, so the bounds are a
// largest difference of 4 and a mean of at most 1.6 per channel.
#include "jpeg/decoder.h"
#include "jpeg/jpeg_test_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace zelk;
using namespace zelk::test;

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const std::string& path, const Bytes& b)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Smooth colour fields with edges and noise, so that every band of coefficients is used.
Bytes makePpm(int width, int height, unsigned seed)
{
    std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    Bytes ppm(header.begin(), header.end());
    uint32_t noise = seed;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            int n = static_cast<int>((noise >> 24) % 25) - 12;
            bool edge = ((x / 13) + (y / 7)) % 3 == 0;
            double r = 128 + 110 * std::sin(x * 0.07 + y * 0.03 + seed) + (edge ? 50 : 0);
            double g = 128 + 100 * std::cos(x * 0.05 - y * 0.09);
            double b = 128 + 120 * std::sin((x + 1) * (y + 1) * 0.002);
            for (double c : {r, g, b}) {
                int v = static_cast<int>(c) + n;
                ppm.push_back(static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v)));
            }
        }
    }
    return ppm;
}

// The pixels of a binary PPM as djpeg writes it (P6, maxval 255, no comments).
bool parsePpm(const Bytes& ppm, int* width, int* height, Bytes* pixels)
{
    std::string head(ppm.begin(), ppm.begin() + std::min<size_t>(ppm.size(), 64));
    int maxval = 0, used = 0;
    if (std::sscanf(head.c_str(), "P6 %d %d %d%n", width, height, &maxval, &used) != 3 || maxval != 255) return false;
    size_t start = static_cast<size_t>(used) + 1;
    size_t bytes = static_cast<size_t>(*width) * *height * 3;
    if (ppm.size() < start + bytes) return false;
    pixels->assign(ppm.begin() + static_cast<long>(start), ppm.begin() + static_cast<long>(start + bytes));
    return true;
}

bool run(const std::string& command)
{
    int status = std::system(command.c_str());
    if (status != 0) ADD_FAILURE() << "command failed: " << command;
    return status == 0;
}

// Puts bogus tables with the ids the file uses right after APP0; the file's own DQT and DHT then
// replace them, in our decoder as in djpeg.
Bytes withEarlierTables(const Bytes& jpeg)
{
    size_t app0End = 4 + ((jpeg[4] << 8) | jpeg[5]);
    JpegBuilder extra;
    extra.dqt({0, 1}, 1).dht({{0x00, &acTable()}, {0x10, &dcTable()}, {0x01, &acTable()}, {0x11, &dcTable()}});
    Bytes out(jpeg.begin(), jpeg.begin() + static_cast<long>(app0End));
    out.insert(out.end(), extra.bytes.begin(), extra.bytes.end());
    out.insert(out.end(), jpeg.begin() + static_cast<long>(app0End), jpeg.end());
    return out;
}

struct Case {
    const char* name;
    int width, height;
    const char* cjpeg;     // options after -baseline
    const char* jpegtran;  // options for a jpegtran pass, or null
    bool earlierTables;
};

TEST(JpegReference, MatchesDjpegWithinTruncation)
{
    const Case cases[] = {
        {"420", 150, 103, "-sample 2x2", nullptr, false},
        {"422", 150, 103, "-sample 2x1", nullptr, false},
        {"440", 150, 103, "-sample 1x2", nullptr, false},
        {"444", 150, 103, "-sample 1x1", nullptr, false},
        {"411", 150, 103, "-sample 4x1", nullptr, false},
        {"chroma finer than luma", 150, 103, "-sample 1x1,2x2,2x1", nullptr, false},
        {"1x1", 1, 1, "-sample 2x2", nullptr, false},
        {"3x3", 3, 3, "-sample 2x2", nullptr, false},
        {"1x118", 1, 118, "-sample 2x1", nullptr, false},
        {"420 large", 640, 480, "-sample 2x2", nullptr, false},
        {"restart every MCU", 150, 103, "-sample 2x2 -restart 1B", nullptr, false},
        {"restart every 7 MCUs", 150, 103, "-sample 2x1 -restart 7B", nullptr, false},
        {"restart every MCU row", 150, 103, "-sample 1x1 -restart 1", nullptr, false},
        {"restart by jpegtran", 150, 103, "-sample 2x2", "-restart 5B", false},
        {"restart by jpegtran, 411", 150, 103, "-sample 4x1", "-restart 3B", false},
        {"optimised tables", 150, 103, "-sample 2x2 -optimize", nullptr, false},
        {"quality 100", 150, 103, "-sample 2x2 -quality 100", nullptr, false},
        {"quality 5", 150, 103, "-sample 2x2 -quality 5", nullptr, false},
        {"redefined tables", 150, 103, "-sample 2x2", nullptr, true},
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string base = std::string("ref_") + std::to_string(seed);
        writeFile(base + ".ppm", makePpm(c.width, c.height, seed++));
        ASSERT_TRUE(run("cjpeg -baseline -dct float " + std::string(c.cjpeg) + " -outfile " + base + ".jpg " + base + ".ppm"));
        if (c.jpegtran) {
            ASSERT_TRUE(run("jpegtran " + std::string(c.jpegtran) + " -outfile " + base + "t.jpg " + base + ".jpg"));
            std::rename((base + "t.jpg").c_str(), (base + ".jpg").c_str());
        }
        Bytes jpeg = readFile(base + ".jpg");
        if (c.earlierTables) {
            jpeg = withEarlierTables(jpeg);
            writeFile(base + ".jpg", jpeg);
        }
        ASSERT_TRUE(run("djpeg -dct float -nosmooth -ppm -outfile " + base + "_ref.ppm " + base + ".jpg"));
        int w = 0, h = 0;
        Bytes reference;
        ASSERT_TRUE(parsePpm(readFile(base + "_ref.ppm"), &w, &h, &reference));

        DecodeResult ours = decodeBytes(jpeg);
        ASSERT_EQ(ours.ok, 1) << ours.trace;
        ASSERT_EQ(ours.image->width(), w);
        ASSERT_EQ(ours.image->height(), h);
        int largest = 0;
        double sum = 0;
        for (size_t i = 0; i < reference.size(); ++i) {
            int d = std::abs(ours.image->pixels()[i] - reference[i]);
            largest = std::max(largest, d);
            sum += d;
        }
        double mean = sum / reference.size();
        std::printf("%-26s largest difference %d, mean %.3f\n", c.name, largest, mean);
        EXPECT_LE(largest, 4);
        EXPECT_LE(mean, 1.6);
        if (c.earlierTables) {
            size_t first = ours.trace.find("Found DC Huffman table 0\n");
            EXPECT_NE(ours.trace.find("Found DC Huffman table 0\n", first + 1), std::string::npos) << "not redefined";
        }
    }
}

}  // namespace
