// Runs the jpeg-decode program on files made by the test JPEG builder.
#include "jpeg/jpeg_test_builder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace zelk;
using namespace zelk::test;

// Outcome of one run: exitCode stays -1 when the pipe could not be opened, and out holds standard
// output alone.
struct ToolRun {
    int exitCode;
    std::string out;
};

// The tool's standard output, with its standard error too when `withErrors`.
ToolRun runTool(const std::string& args, bool withErrors = false)
{
    std::string command = std::string(JPEG_DECODE_TOOL) + " " + args + (withErrors ? " 2>&1" : " 2>/dev/null");
    std::FILE* p = popen(command.c_str(), "r");
    ToolRun r{-1, {}};
    if (!p) return r;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, p)) > 0) r.out.append(chunk, got);
    int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

void writeFile(const std::string& path, const Bytes& b)
{
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the tool opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

Bytes validFile()
{
    JpegBuilder b;
    // The pair's n + 1 differs for each n, so blocks swapped or repeated by mistake would not go
    // unnoticed.
    b.head(16, 8, 2, 1).sos().scanData(1, 4, [](int n) { return TestBlock{n == 0 ? 40 : 0, {{0, n + 1}}}; }).eoi();
    return b.bytes;
}

TEST(JpegDecodeTool, HelpSaysHowToUseIt)
{
    ToolRun r = runTool("--help");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("Usage: jpeg-decode [--quiet] IN.jpg OUT.ppm"), std::string::npos) << r.out;
    EXPECT_EQ(runTool("").exitCode, 2);
    EXPECT_EQ(runTool("--bogus a.jpg b.ppm").exitCode, 2);
}

TEST(JpegDecodeTool, WritesBinaryPpmAndTheTrace)
{
    writeFile("tool_ok.jpg", validFile());
    DecodeResult expected = decodeBytes(validFile());
    ASSERT_EQ(expected.ok, 1);
    std::string pixels(reinterpret_cast<const char*>(expected.image->pixels()), 16 * 8 * 3);

    ToolRun r = runTool("tool_ok.jpg tool_ok.ppm");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, expected.trace);
    EXPECT_EQ(readFile("tool_ok.ppm"), "P6\n16 8\n255\n" + pixels);

    // Without this, a file left by an earlier run could satisfy the last check.
    std::remove("tool_quiet.ppm");
    ToolRun quiet = runTool("--quiet tool_ok.jpg tool_quiet.ppm");
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(readFile("tool_quiet.ppm"), "P6\n16 8\n255\n" + pixels);
}

TEST(JpegDecodeTool, FailureExitsOneWithTheChain)
{
    Bytes bad = validFile();
    bad[3] = 0xE1;  // APP1 where APP0 must be
    writeFile("tool_bad.jpg", bad);
    const std::string chain = "Error - expecting APP0 marker, instead found 0xE1\nError decoding file\n";
    ToolRun r = runTool("tool_bad.jpg tool_bad.ppm");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, chain);
    // --quiet keeps standard output empty: one line on standard error, with the chain's first.
    r = runTool("--quiet tool_bad.jpg tool_bad.ppm");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    r = runTool("--quiet tool_bad.jpg tool_bad.ppm", true);
    EXPECT_EQ(r.out, "jpeg-decode: tool_bad.jpg could not be decoded (status 3): Error - expecting APP0 marker, "
                     "instead found 0xE1\n");
    Bytes full = validFile();
    Bytes truncated(full.begin(), full.end() - 6);
    writeFile("tool_cut.jpg", truncated);
    r = runTool("--quiet tool_cut.jpg tool_cut.ppm", true);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find(": Error - JPEG decoder has gone past end of file\n"), std::string::npos) << r.out;
    EXPECT_EQ(runTool("no_such_file.jpg out.ppm").exitCode, 1);
}

// The input is held once: a large file that is no JPEG costs its size and little more before its
// refusal (a copy of it for the decoder doubled that).
TEST(JpegDecodeTool, HoldsItsInputOnce)
{
    constexpr long kFileBytes = 128l << 20, kBudgetBytes = kFileBytes + (16l << 20);
    {
        std::ofstream("tool_large.jpg", std::ios::binary);
    }
    ASSERT_EQ(truncate("tool_large.jpg", kFileBytes), 0);
    ToolRun r = runTool("tool_large.jpg tool_large.ppm");
    std::remove("tool_large.jpg");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out.find("Error - expected byte 0xFF, found 0x00\n"), 0u) << r.out;
    // The largest child waited for so far, in KiB: this run's, as every earlier one is far smaller.
    rusage usage{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_GT(usage.ru_maxrss * 1024l, kFileBytes);
    EXPECT_LT(usage.ru_maxrss * 1024l, kBudgetBytes);
}

}  // namespace
