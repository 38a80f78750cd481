// Rendering allocates nothing: the show's soundtrack played for longer than the song (the restart
// included), at two formats and with resampled samples, while every operator new of the process is
// counted. The program replaces the global allocation functions, so it is a test of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "zss/mixer_state.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* allocate(std::size_t size)
{
    if (counting.load()) ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (counting.load()) ++allocations;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace zelk;

TEST(MixerAllocation, NoAllocationWhileTheSoundtrackPlays)
{
    std::ifstream f(std::string(ZELK_RESOURCE_DIR) + "/ZORODO03.IT", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    const struct {
        int format, rate, resample;
    } cases[] = {{kMix16Stereo, 44100, 0}, {kMix8Mono, 22050, 1}};
    for (const auto& c : cases) {
        zssPreInit(300, 1000, 1, 2048);
        ASSERT_EQ(zssMixerInit(c.format, 1, c.rate, 32), 1);
        ZSSModule* module = zssLoadIt(bytes.data(), bytes.size(), c.resample);
        ASSERT_NE(module, nullptr) << zssErrorText[zssStatus];
        module->mixVolume = 50;
        zssStartModule(module);
        // 100 ms requests into a one-second ring, as the output driver makes them.
        const int frameBytes = (c.format & 1 ? 2 : 1) * (c.format & 2 ? 2 : 1);
        const int request = c.rate / 10 * frameBytes;
        std::vector<uint8_t> ring(static_cast<size_t>(request) * 10);
        allocations = 0;
        counting = true;
        for (int i = 0; i < 10 * 150; ++i) zssMix(request, ring.data() + (i % 10) * request);
        counting = false;
        EXPECT_GT(module->restarts, 0) << "the song did not come round in 150 s";
        EXPECT_EQ(allocations.load(), 0) << "format " << c.format;
        zssStopModule();
        zssMixer.module = nullptr;
        zssFreeModule(module);
    }
}

}  // namespace
