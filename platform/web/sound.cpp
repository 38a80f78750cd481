// Sound output in the web page: one device, the browser's audio output. A ring lives in the program's
// shared memory; an AudioWorklet on the page (web/ring_player.js) plays it at the ring's own rate,
// moving the play cursor on in that memory. The notification events are signalled by a thread of the
// backend's own that watches the cursor every couple of milliseconds (the worklet cannot call into the
// program), so the feeding thread and the echo work as they do over DirectSound.
#include "platform/sound.h"

#include "platform/common/sound_events.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace plat {
namespace {

constexpr const char* kDeviceName = "Browser audio output";
constexpr auto kWatchEvery = std::chrono::milliseconds(2);

bool enumerateDevices(SoundDeviceFound found, void* context)
{
    if (MAIN_THREAD_EM_ASM_INT({ return zelkPage.audioAvailable(); })) found(kDeviceName, nullptr, context);
    return true;
}

bool validPcm(const WaveFormat& f)
{
    return (f.channels == 1 || f.channels == 2) && (f.bitsPerSample == 8 || f.bitsPerSample == 16) &&
           f.blockAlign == f.channels * f.bitsPerSample / 8 && f.samplesPerSecond >= 3000 &&
           f.samplesPerSecond <= 384000 && f.avgBytesPerSecond == f.blockAlign * f.samplesPerSecond;
}

class PrimaryBuffer final : public SoundBuffer {
public:
    bool getCaps() override { return true; }
    bool setFormat(const WaveFormat& format) override { return validPcm(format); }
    SoundNotify* queryNotify() override { return nullptr; }
    bool lock(uint32_t, uint32_t, LockedRegions*) override { return false; }
    bool unlock(const LockedRegions&) override { return false; }
    bool playLooping() override { return false; }
    bool stop() override { return false; }
    bool getCurrentPosition(uint32_t*) override { return false; }
    void release() override { delete this; }
};

// What the worklet shares with the ring, word for word (page.js audioStart reads these offsets).
struct SharedRing {
    std::atomic<uint32_t> cursor{0};   // byte offset the worklet plays next
    std::atomic<int32_t> playing{0};  // 1 while the ring plays
    std::atomic<uint32_t> underruns{0};
    // What the feeder spent between lock and unlock (the mixer rendering into the ring), for the page's
    // figures: microseconds and bytes.
    std::atomic<uint32_t> fillMicroseconds{0};
    std::atomic<uint32_t> fillBytes{0};
};

class Ring final : public SoundBuffer {
public:
    Ring(uint32_t bytes, const WaveFormat& format) : size(bytes), format(format) {}

    bool open()
    {
        data.reset(new (std::nothrow) uint8_t[size]);
        if (!data) return false;
        std::memset(data.get(), format.bitsPerSample == 8 ? 0x80 : 0, size);
        return MAIN_THREAD_EM_ASM_INT({ return zelkPage.audioOpen($0, $1, $2, $3, $4, $5); }, data.get(), size,
                                      format.channels, format.bitsPerSample, format.samplesPerSecond, &shared) != 0;
    }

    bool getCaps() override { return true; }
    bool setFormat(const WaveFormat&) override { return false; }
    SoundNotify* queryNotify() override { return &notify; }

    bool setNotificationPositions(int count, const NotifyPosition* list)
    {
        if (count < 0 || (count > 0 && !list) || shared.playing.load()) return false;
        for (int i = 0; i < count; ++i)
            if (list[i].offset != kNotifyAtStop && list[i].offset >= size) return false;
        std::lock_guard lock(positionsMutex);
        positions.assign(list, list + count);
        return true;
    }

    bool lock(uint32_t offset, uint32_t bytes, LockedRegions* regions) override
    {
        if (offset >= size || bytes > size || bytes == 0) return false;
        const uint32_t first = std::min(bytes, size - offset);
        *regions = {data.get() + offset, first, bytes > first ? data.get() : nullptr, bytes - first};
        lockedAt = std::chrono::steady_clock::now();
        return true;
    }

    bool unlock(const LockedRegions& regions) override
    {
        const auto held = std::chrono::steady_clock::now() - lockedAt;
        shared.fillMicroseconds += static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(held).count());
        shared.fillBytes += regions.firstBytes + regions.secondBytes;
        std::atomic_thread_fence(std::memory_order_release);
        return true;
    }

    bool playLooping() override
    {
        if (shared.playing.exchange(1)) return true;
        watcherRunning = true;
        watcher = std::thread([this] { watch(); });
        return true;
    }

    bool stop() override
    {
        shared.playing.store(0);
        if (watcher.joinable()) {
            watcherRunning = false;
            watcher.join();
        }
        std::lock_guard lock(positionsMutex);
        for (const NotifyPosition& p : positions)
            if (p.offset == kNotifyAtStop) portable::setSoundEvent(p.event);
        return true;
    }

    bool getCurrentPosition(uint32_t* playCursor) override
    {
        *playCursor = shared.cursor.load();
        return true;
    }

    void release() override
    {
        stop();
        MAIN_THREAD_EM_ASM({ zelkPage.audioClose(); });
        delete this;
    }

private:
    // The backend's own thread: a position is passed when the bytes from it on start to play.
    void watch()
    {
        uint32_t last = shared.cursor.load();
        while (watcherRunning) {
            std::this_thread::sleep_for(kWatchEvery);
            const uint32_t now = shared.cursor.load();
            if (now == last) continue;
            std::lock_guard lock(positionsMutex);
            for (const NotifyPosition& p : positions) {
                if (p.offset == kNotifyAtStop) continue;
                const bool passed = last < now ? (p.offset >= last && p.offset < now) : (p.offset >= last || p.offset < now);
                if (passed) portable::setSoundEvent(p.event);
            }
            last = now;
        }
    }

    class Notify final : public SoundNotify {
    public:
        explicit Notify(Ring& ring) : ring(ring) {}
        bool setNotificationPositions(int count, const NotifyPosition* list) override
        {
            return ring.setNotificationPositions(count, list);
        }
        void release() override {}

    private:
        Ring& ring;
    };

    const uint32_t size;
    const WaveFormat format;
    Notify notify{*this};
    std::unique_ptr<uint8_t[]> data;
    SharedRing shared;
    std::mutex positionsMutex;
    std::vector<NotifyPosition> positions;
    std::thread watcher;
    std::atomic<bool> watcherRunning{false};
    std::chrono::steady_clock::time_point lockedAt;  // the feeder's own
};

class Device final : public SoundDevice {
public:
    bool setCooperativeLevelPriority(Window window) override { return window != nullptr; }

    SoundError createSoundBuffer(const BufferDescription& d, SoundBuffer** buffer) override
    {
        *buffer = nullptr;
        if (d.flags & kBufferPrimary) {
            if (d.bytes != 0 || d.format) return SoundError::invalidParam;
            *buffer = new PrimaryBuffer;
            return SoundError::none;
        }
        if (!d.format || !validPcm(*d.format)) return SoundError::badFormat;
        if (d.bytes == 0 || d.bytes % d.format->blockAlign != 0) return SoundError::invalidParam;
        auto* ring = new (std::nothrow) Ring(d.bytes, *d.format);
        if (!ring) return SoundError::outOfMemory;
        if (!ring->open()) {
            delete ring;
            return SoundError::allocated;
        }
        *buffer = ring;
        return SoundError::none;
    }

    void release() override { delete this; }
};

SoundError createDevice(const SoundDeviceId* id, SoundDevice** device)
{
    *device = nullptr;
    if (id) return SoundError::invalidParam;
    if (!MAIN_THREAD_EM_ASM_INT({ return zelkPage.audioAvailable(); })) return SoundError::noDriver;
    *device = new Device;
    return SoundError::none;
}

}  // namespace

const SoundBackend& soundBackend()
{
    static const SoundBackend backend{enumerateDevices,          createDevice,
                                      portable::createSoundEvent, portable::setSoundEvent,
                                      portable::closeSoundEvent,  portable::waitForEitherSoundEvent};
    return backend;
}

}  // namespace plat
