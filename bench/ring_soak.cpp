// The ring driver under a busy machine, for as long as it takes to trust it: the show's soundtrack is
// mixed by the real feeding thread into a ring that a simulated device plays in real time (its cursor
// moves with the wall clock, in 10 ms steps, signalling the notifications it passes), while another
// process keeps every core busy. It reports:
//   * refills that found the play cursor past the write position (a lap lost: old sound replayed),
//     and the bytes the device played before they were refilled;
//   * the least slack seen: how close the cursor came to what was not yet refilled;
//   * the feeding thread's CPU time as a share of the wall time;
//   * heap allocations on the feeding thread after its first refill (operator new counted per thread);
//   * how long close takes (stop, end and join the thread).
//
// Usage: ring_soak [SECONDS [RING_MS]]   (defaults 60 and 200). Linux only (thread CPU clock, fork).
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "zss/device_list.h"
#include "zss/output_drivers.h"
#include "zss/test_allocator.h"

namespace {

using namespace zelk;
using Clock = std::chrono::steady_clock;

// ---- A device that plays the ring in real time ---------------------------------------------------

struct SimulatedRing {
    std::vector<uint8_t> bytes;
    uint32_t bytesPerSecond = 0;
    std::vector<plat::NotifyPosition> positions;
    std::atomic<bool> playing{false};
    std::atomic<bool> quit{false};
    std::atomic<uint64_t> played{0};   // bytes played since the start (monotonic cursor)
    std::atomic<uint64_t> written{0};  // bytes refilled since the silent first pass
    uint64_t lockedBytes = 0;          // the feeding thread's current lock
    std::atomic<uint64_t> staleBytes{0};
    std::atomic<int64_t> leastSlack{INT64_MAX};
    std::atomic<int> lapsAtRefill{0};
    std::atomic<int> refills{0};
    std::atomic<int64_t> feederAllocationsAtFirstRefill{-1};
    std::atomic<int64_t> feederAllocationsAtLastRefill{0};
    std::thread device;
};
SimulatedRing sim;

void runDevice()
{
    const uint64_t size = sim.bytes.size();
    Clock::time_point start = Clock::now();
    while (!sim.quit.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!sim.playing.load()) {
            start = Clock::now() - std::chrono::nanoseconds(sim.played.load() * 1000000000ull / sim.bytesPerSecond);
            continue;
        }
        uint64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        uint64_t target = now * sim.bytesPerSecond / 1000000000ull & ~uint64_t(3);
        uint64_t from = sim.played.load();
        if (target <= from) continue;
        // Everything played must have been written for this lap: the first lap is the silent fill.
        uint64_t valid = sim.written.load() + size;
        if (target > valid) sim.staleBytes += target - std::max(from, valid);
        sim.leastSlack = std::min<int64_t>(sim.leastSlack.load(), static_cast<int64_t>(valid) - static_cast<int64_t>(target));
        sim.played = target;
        for (uint64_t lap = from / size; lap <= target / size; ++lap)
            for (const plat::NotifyPosition& p : sim.positions) {
                if (p.offset == plat::kNotifyAtStop) continue;
                uint64_t at = lap * size + p.offset;
                if (at >= from && at < target) plat::soundBackend().setEvent(p.event);
            }
    }
}

class Ring final : public plat::SoundBuffer, public plat::SoundNotify {
public:
    bool getCaps() override { return true; }
    bool setFormat(const plat::WaveFormat&) override { return true; }
    plat::SoundNotify* queryNotify() override { return this; }
    bool setNotificationPositions(int count, const plat::NotifyPosition* p) override
    {
        sim.positions.assign(p, p + count);
        return true;
    }
    bool lock(uint32_t offset, uint32_t bytes, plat::LockedRegions* r) override
    {
        uint32_t size = static_cast<uint32_t>(sim.bytes.size());
        uint32_t first = std::min(bytes, size - offset);
        *r = {sim.bytes.data() + offset, first, bytes > first ? sim.bytes.data() : nullptr, bytes - first};
        sim.lockedBytes = bytes;
        return true;
    }
    bool unlock(const plat::LockedRegions&) override
    {
        // The silent fill before play is the first lap, not a refill.
        if (!sim.playing.load()) return true;
        sim.written += sim.lockedBytes;
        int64_t here = test::allocationsOnThisThread();
        if (sim.refills++ == 0) sim.feederAllocationsAtFirstRefill = here;
        sim.feederAllocationsAtLastRefill = here;
        return true;
    }
    bool playLooping() override
    {
        sim.playing = true;
        return true;
    }
    bool stop() override
    {
        sim.playing = false;
        for (const plat::NotifyPosition& p : sim.positions)
            if (p.offset == plat::kNotifyAtStop) plat::soundBackend().setEvent(p.event);
        return true;
    }
    bool getCurrentPosition(uint32_t* cursor) override
    {
        uint64_t played = sim.played.load();
        // The cursor has lapped what the feeding thread wrote: a whole ring of sound was lost.
        if (played > sim.written.load() + sim.bytes.size()) ++sim.lapsAtRefill;
        *cursor = static_cast<uint32_t>(played % sim.bytes.size());
        return true;
    }
    void release() override {}
};
Ring ring;

class Primary final : public plat::SoundBuffer {
public:
    bool getCaps() override { return true; }
    bool setFormat(const plat::WaveFormat&) override { return true; }
    plat::SoundNotify* queryNotify() override { return nullptr; }
    bool lock(uint32_t, uint32_t, plat::LockedRegions*) override { return false; }
    bool unlock(const plat::LockedRegions&) override { return false; }
    bool playLooping() override { return false; }
    bool stop() override { return false; }
    bool getCurrentPosition(uint32_t*) override { return false; }
    void release() override {}
};
Primary primary;

class Device final : public plat::SoundDevice {
public:
    bool setCooperativeLevelPriority(plat::Window) override { return true; }
    plat::SoundError createSoundBuffer(const plat::BufferDescription& d, plat::SoundBuffer** buffer) override
    {
        if (d.flags & plat::kBufferPrimary) {
            *buffer = &primary;
            return plat::SoundError::none;
        }
        sim.bytes.assign(d.bytes, 0);
        sim.bytesPerSecond = d.format->avgBytesPerSecond;
        sim.device = std::thread(runDevice);
        *buffer = &ring;
        return plat::SoundError::none;
    }
    void release() override {}
};
Device device;

bool oneDevice(plat::SoundDeviceFound found, void* context)
{
    found("Simulated device", nullptr, context);
    return true;
}

plat::SoundError openDevice(const plat::SoundDeviceId*, plat::SoundDevice** d)
{
    *d = &device;
    return plat::SoundError::none;
}

const plat::SoundBackend simulated{oneDevice,
                                   openDevice,
                                   plat::soundBackend().createEvent,
                                   plat::soundBackend().setEvent,
                                   plat::soundBackend().closeEvent,
                                   plat::soundBackend().waitForEither};

// ---- The busy machine ------------------------------------------------------------------------------

pid_t loadEveryCore(int seconds)
{
    pid_t child = fork();
    if (child != 0) return child;
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> spinners;
    std::atomic<bool> stop{false};
    for (unsigned i = 0; i < cores; ++i)
        spinners.emplace_back([&] {
            volatile uint64_t x = 0;
            while (!stop.load(std::memory_order_relaxed)) x = x + 1;
        });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (std::thread& t : spinners) t.join();
    _exit(0);
}

double threadCpuSeconds(std::thread& t)
{
    clockid_t clock;
    timespec ts{};
    if (pthread_getcpuclockid(t.native_handle(), &clock) != 0 || clock_gettime(clock, &ts) != 0) return -1;
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int ringMs = argc > 2 ? std::atoi(argv[2]) : 200;
    // Forked first, while this process has no other thread.
    pid_t load = loadEveryCore(seconds + 5);
    std::printf("load: %u spinning threads in process %d\n", std::max(1u, std::thread::hardware_concurrency()),
                static_cast<int>(load));

    std::ifstream f(std::string(ZELK_RESOURCE_DIR) + "/ZORODO03.IT", std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    zssUseBackend(&simulated);
    zssPreInit(300, ringMs, 1, 2048);
    if (!zssEnumerateDevices() || !zssSetDevice(1) || !zssInit(reinterpret_cast<plat::Window>(1), kMix16Stereo, 44100, 32)) {
        std::printf("the sound system did not start: %s\n", zssErrorText[zssStatus]);
        return 1;
    }
    ZSSModule* module = zssLoadIt(file.data(), file.size(), 0);
    if (!module) {
        std::printf("the module did not load: %s\n", zssErrorText[zssStatus]);
        return 1;
    }
    module->mixVolume = 50;
    zssStartModule(module);

    double cpuBefore = threadCpuSeconds(zssRing.feeder);
    Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double wall = std::chrono::duration<double>(Clock::now() - start).count();
    double cpu = threadCpuSeconds(zssRing.feeder) - cpuBefore;

    Clock::time_point closing = Clock::now();
    int closed = zssDsClose();
    double closeMs = std::chrono::duration<double, std::milli>(Clock::now() - closing).count();
    sim.quit = true;
    sim.device.join();
    kill(load, SIGTERM);
    waitpid(load, nullptr, 0);

    const double bytesPerMs = sim.bytesPerSecond / 1000.0;
    std::printf("ring %d ms (%d blocks of %d bytes), %.1f s played, %d refills\n", ringMs, zssRing.geometry.blockCount,
                zssRing.geometry.blockBytes, sim.played.load() / (bytesPerMs * 1000), sim.refills.load());
    std::printf("refills that found the cursor past the write position: %d\n", sim.lapsAtRefill.load());
    std::printf("bytes played before they were refilled: %llu\n",
                static_cast<unsigned long long>(sim.staleBytes.load()));
    std::printf("least slack: %.1f ms of the ring's %d\n", sim.leastSlack.load() / bytesPerMs, ringMs);
    std::printf("feeding thread CPU: %.3f s in %.1f s, %.2f %%\n", cpu, wall, 100.0 * cpu / wall);
    std::printf("heap allocations on the feeding thread after its first refill: %lld\n",
                static_cast<long long>(sim.feederAllocationsAtLastRefill.load() -
                                       sim.feederAllocationsAtFirstRefill.load()));
    std::printf("close (stop, end and join the feeding thread): %s in %.2f ms\n", closed ? "done" : "FAILED", closeMs);
    return sim.lapsAtRefill.load() == 0 && sim.staleBytes.load() == 0 && closed ? 0 : 1;
}
