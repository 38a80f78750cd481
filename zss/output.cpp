// The output drivers. The ring driver plays a looping ring of blocks on a real device and refills,
// on a thread of its own, the stretch the play cursor has just left; the silent driver runs the mixer
// from a window timer, one byte per millisecond into a scratch buffer, so the music keeps its time
// without a device. Either way the driver is the music's clock: the player advances exactly as fast
// as the driver asks the mixer for sound.
#include "zss/device_list.h"
#include "zss/mixer_state.h"
#include "zss/output_drivers.h"

#include "platform/system.h"
#include "shell/shell.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace zelk {

ZSSRingDriver zssRing;
ZSSTimerDriver zssTimer;

namespace {

constexpr uint32_t kRingFlags = plat::kBufferGetCurrentPosition2 | plat::kBufferGlobalFocus |
                                plat::kBufferCtrlPositionNotify | plat::kBufferCtrlVolume | plat::kBufferCtrlPan |
                                plat::kBufferCtrlFrequency;
static_assert(kRingFlags == 0x181E0);

constexpr uintptr_t kTimerId = 12345678;
constexpr uint32_t kTimerIntervalMs = 100;
// Work handed to the render window's thread must not wait longer than a frame hand-over does.
constexpr uint32_t kWindowThreadTimeoutMs = 5000;

const char* createDeviceText(plat::SoundError e)
{
    switch (e) {
    case plat::SoundError::allocated: return "DirectSoundCreate() failed (DSERR_ALLOCATED)";
    case plat::SoundError::invalidParam: return "DirectSoundCreate() failed (DSERR_INVALIDPARAM)";
    case plat::SoundError::noAggregation: return "DirectSoundCreate() failed (DSERR_NOAGGREGATION)";
    case plat::SoundError::noDriver: return "DirectSoundCreate() failed (DSERR_NODRIVER)";
    case plat::SoundError::outOfMemory: return "DirectSoundCreate() failed (DSERR_OUTOFMEMORY)";
    default: return "DirectSoundCreate() failed (Unknown)";
    }
}

const char* createBufferText(plat::SoundError e)
{
    switch (e) {
    case plat::SoundError::allocated: return "CreateSoundBuffer() failed (DSERR_ALLOCATED)";
    case plat::SoundError::badFormat: return "CreateSoundBuffer() failed (DSERR_BADFORMAT)";
    case plat::SoundError::invalidParam: return "CreateSoundBuffer() failed (DSERR_INVALIDPARAM)";
    case plat::SoundError::noAggregation: return "CreateSoundBuffer() failed (DSERR_NOAGGREGATION)";
    case plat::SoundError::outOfMemory: return "CreateSoundBuffer() failed (DSERR_OUTOFMEMORY)";
    case plat::SoundError::uninitialized: return "CreateSoundBuffer() failed (DSERR_UNINITIALIZED)";
    case plat::SoundError::unsupported: return "CreateSoundBuffer() failed (DSERR_UNSUPPORTED)";
    default: return "CreateSoundBuffer() failed (Unknown)";
    }
}

// Ends the feeding thread (if it runs) and releases whatever the driver holds, newest first.
void releaseRing()
{
    ZSSRingDriver& d = zssRing;
    const plat::SoundBackend& backend = zssBackend();
    if (d.feeder.joinable()) {
        // Stopping the ring signals stopEvent already on Windows; setting it here as well ends the
        // thread whatever the platform does, and a second signal is not counted.
        backend.setEvent(d.stopEvent);
        d.feeder.join();
    }
    if (d.notify) d.notify->release();
    if (d.stopEvent) backend.closeEvent(d.stopEvent);
    if (d.blockEvent) backend.closeEvent(d.blockEvent);
    if (d.primary) d.primary->release();
    if (d.ring) d.ring->release();
    if (d.device) d.device->release();
    d.notify = nullptr;
    d.stopEvent = d.blockEvent = nullptr;
    d.primary = d.ring = nullptr;
    d.device = nullptr;
}

// A set-up step failed after objects were made: say which, release them.
int failOpen(const char* text)
{
    warningBox("%s", text);
    releaseRing();
    return 0;
}

}  // namespace

uint32_t zssTicksRendered() { return zssMixer.ticksRendered.load(std::memory_order_relaxed); }

plat::WaveFormat waveFormatFor(int format, int rate)
{
    plat::WaveFormat f{};
    f.channels = static_cast<uint16_t>(format & 2 ? 2 : 1);
    f.bitsPerSample = static_cast<uint16_t>(format & 1 ? 16 : 8);
    f.samplesPerSecond = static_cast<uint32_t>(rate);
    f.blockAlign = static_cast<uint16_t>(frameBytes(format));
    f.avgBytesPerSecond = f.blockAlign * f.samplesPerSecond;
    return f;
}

ZSSRingGeometry ringGeometry(const plat::WaveFormat& format, int bufferLengthMs)
{
    ZSSRingGeometry g{};
    g.blockCount = std::clamp(bufferLengthMs / 100, 2, 16);
    // Unsigned 32-bit throughout: 400000 bytes a second for 10 s still fits.
    uint32_t bytes = format.avgBytesPerSecond * static_cast<uint32_t>(bufferLengthMs) /
                     (static_cast<uint32_t>(g.blockCount) * 1000u);
    // Whole multiples of 8 keep every format's frames whole in every refill.
    g.blockBytes = static_cast<int>((bytes + 7u) & ~7u);
    g.ringBytes = g.blockBytes * g.blockCount;
    return g;
}

int ringNotifications(const ZSSRingGeometry& g, plat::SoundEvent blockEvent, plat::SoundEvent stopEvent,
                      plat::NotifyPosition* positions)
{
    for (int k = 0; k < g.blockCount - 1; ++k)
        positions[k] = {static_cast<uint32_t>(g.blockBytes * (k + 1)), blockEvent};
    // The last block's boundary is the ring's last byte rather than its end offset.
    positions[g.blockCount - 1] = {static_cast<uint32_t>(g.ringBytes - 1), blockEvent};
    positions[g.blockCount] = {plat::kNotifyAtStop, stopEvent};
    return g.blockCount + 1;
}

void refillRing(int playCursor)
{
    ZSSRingDriver& d = zssRing;
    if (playCursor == d.writePos) return;
    int bytes = playCursor > d.writePos ? playCursor - d.writePos : d.geometry.ringBytes - d.writePos + playCursor;
    plat::LockedRegions r{};
    if (!d.ring->lock(static_cast<uint32_t>(d.writePos), static_cast<uint32_t>(bytes), &r))
        fatalBox("ZSS error - Lock() failed");
    // Past the cursor's wrap the platform gives the stretch to the ring's end, then the one from its start.
    if (r.first) d.mix(static_cast<int>(r.firstBytes), r.first);
    if (r.second) d.mix(static_cast<int>(r.secondBytes), r.second);
    if (!d.ring->unlock(r)) fatalBox("ZSS error - Unlock() failed");
    d.writePos = playCursor;
}

void zssFeedThread()
{
    ZSSRingDriver& d = zssRing;
    const plat::SoundBackend& backend = zssBackend();
    for (;;) {
        plat::EventPair woke = backend.waitForEither(d.blockEvent, d.stopEvent);
        if (woke == plat::EventPair::failed || woke == plat::EventPair::second) return;
        if (woke != plat::EventPair::first) fatalBox("ZSS error - invalid event");
        uint32_t cursor = 0;
        if (!d.ring->getCurrentPosition(&cursor)) fatalBox("ZSS error - GetCurrentPosition failed");
        refillRing(static_cast<int>(cursor & ~7u));
    }
}

int zssDsOpen(plat::Window window, int deviceIndex, int rate, int format, int bufferLengthMs)
{
    ZSSRingDriver& d = zssRing;
    const plat::SoundBackend& backend = zssBackend();
    if (rate < 1024 || rate > 100000 || format < 0 || format > 3 || bufferLengthMs < 200 ||
        bufferLengthMs > 10000) {
        zssStatus = kZssParameterRange;
        return 0;
    }
    d.writePos = 0;
    const ZSSDeviceNode* node = zssDeviceNode(deviceIndex);
    if (!node) {
        zssStatus = kZssBadDevice;
        return 0;
    }

    plat::SoundError made = backend.createDevice(node->guid, &d.device);
    if (made != plat::SoundError::none || !d.device) return failOpen(createDeviceText(made));
    if (!d.device->setCooperativeLevelPriority(window)) return failOpen("SetCooperativeLevel() failed");

    const plat::WaveFormat wave = waveFormatFor(format, rate);
    d.geometry = ringGeometry(wave, bufferLengthMs);
    const ZSSRingGeometry& g = d.geometry;
    logMessage("buffer_size: %0d\n", g.ringBytes);
    logMessage("channels: %0d\n", wave.channels);
    logMessage("frequency: %0d\n", static_cast<int>(wave.samplesPerSecond));
    logMessage("block align: %0d\n", wave.blockAlign);
    logMessage("bits per sample: %0d\n", wave.bitsPerSample);

    made = d.device->createSoundBuffer({kRingFlags, static_cast<uint32_t>(g.ringBytes), &wave}, &d.ring);
    if (made != plat::SoundError::none || !d.ring) return failOpen(createBufferText(made));
    if (d.device->createSoundBuffer({plat::kBufferPrimary, 0, nullptr}, &d.primary) != plat::SoundError::none ||
        !d.primary)
        return failOpen("CreateSoundBuffer() (primary) failed");
    if (!d.primary->getCaps()) return failOpen("GetCaps() failed");
    // The device then plays the ring's format as it is, without a conversion.
    if (!d.primary->setFormat(wave)) return failOpen("SetFormat() failed");
    d.notify = d.ring->queryNotify();
    if (!d.notify) return failOpen("QueryInterface() failed");
    d.blockEvent = backend.createEvent();
    if (!d.blockEvent) return failOpen("CreateEvent() failed");
    d.stopEvent = backend.createEvent();
    if (!d.stopEvent) return failOpen("CreateEvent() failed");
    try {
        d.feeder = std::thread(zssFeedThread);
    } catch (const std::system_error&) {
        return failOpen("CreateThread() failed");
    }

    plat::NotifyPosition positions[kMostBlocks + 1];
    int count = ringNotifications(g, d.blockEvent, d.stopEvent, positions);
    if (!d.notify->setNotificationPositions(count, positions)) return failOpen("SetNotificationPositions() failed");

    // The first pass round the ring plays silence; the feeding thread writes behind it.
    plat::LockedRegions r{};
    if (!d.ring->lock(0, static_cast<uint32_t>(g.ringBytes), &r)) return failOpen("Lock() failed");
    const int silence = (format & 1) ? 0 : 0x80;
    if (r.first) std::memset(r.first, silence, r.firstBytes);
    if (r.second) std::memset(r.second, silence, r.secondBytes);
    if (!d.ring->unlock(r)) fatalBox("ZSS error - Unlock() failed");
    if (!d.ring->playLooping()) return failOpen("Play() failed");
    return 1;
}

int zssDsClose()
{
    ZSSRingDriver& d = zssRing;
    if (!d.ring) return 1;
    if (!d.ring->stop()) {
        warningBox("Stop() (secondary buffer) failed");
        zssStatus = kZssDirectSoundFailure;
        return 0;
    }
    // The feeding thread is ended and joined before anything it uses is released.
    releaseRing();
    return 1;
}

// ---- The silent driver --------------------------------------------------------------------------------

int timerElapsedMs(int64_t counter, int64_t frequency, int64_t* lastCount)
{
    int64_t ticks = counter - *lastCount;
    int64_t ms = frequency > 0 && ticks > 0 ? ticks * 1000 / frequency : 0;
    if (ms >= kTimerMostMs) {
        // A long stall is skipped, not caught up.
        *lastCount = counter;
        return kTimerMostMs;
    }
    // Only the whole milliseconds are used up: the fraction stays for the next tick, so this clock
    // keeps pace with the counter instead of falling behind by up to a millisecond per tick.
    *lastCount += ms * frequency / 1000;
    return static_cast<int>(ms);
}

void zssTimerTick(plat::Window, uint32_t, uintptr_t, uint32_t)
{
    ZSSTimerDriver& t = zssTimer;
    int64_t counter = 0;
    int64_t frequency = 0;
    if (!plat::queryPerformanceCounter(&counter) || !plat::queryPerformanceFrequency(&frequency))
        fatalBox("ZSS error - QueryPerformanceCounter() failed");
    int ms = timerElapsedMs(counter, frequency, &t.lastCount);
    t.mix(ms, t.silentSink);
}

namespace {

// Run on the window's own thread: only it may set or kill the window's timers. The outcome is kept in
// the driver's state, which outlives a call that timed out.
void startTimerHere(void*)
{
    ZSSTimerDriver& t = zssTimer;
    t.timerSet = plat::setTimer(t.window, kTimerId, kTimerIntervalMs, zssTimerTick);
    t.counterRead = t.timerSet && plat::queryPerformanceCounter(&t.lastCount);
}

void stopTimerHere(void*)
{
    ZSSTimerDriver& t = zssTimer;
    t.timerKilled = plat::killTimer(t.window, kTimerId);
}

}  // namespace

int zssTimerStart(plat::Window window)
{
    ZSSTimerDriver& t = zssTimer;
    t.window = window;
    t.timerSet = t.counterRead = false;
    if (!plat::runOnWindowThread(window, startTimerHere, nullptr, kWindowThreadTimeoutMs) || !t.timerSet) {
        warningBox("SetTimer() failed");
        return 0;
    }
    if (!t.counterRead) {
        warningBox("QueryPerformanceCounter() failed");
        return 0;
    }
    return 1;
}

int zssTimerStop()
{
    ZSSTimerDriver& t = zssTimer;
    t.timerKilled = false;
    if (!plat::runOnWindowThread(t.window, stopTimerHere, nullptr, kWindowThreadTimeoutMs) || !t.timerKilled) {
        warningBox("KillTimer() failed");
        return 0;
    }
    return 1;
}

}  // namespace zelk
