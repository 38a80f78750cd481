// The two output drivers: the ring on a device with its feeding thread, and the silent timer.
#pragma once
#include <cstdint>
#include <thread>

#include "platform/sound.h"
#include "zss/zss.h"

namespace zelk {

inline constexpr int kMostBlocks = 16;
inline constexpr int kTimerMostMs = 5000;  // the silent driver mixes at most this much per tick

// How a ring of bufferLengthMs is cut into blocks for a format.
struct ZSSRingGeometry {
    int blockCount;  // bufferLengthMs / 100, clamped to 2..16
    int blockBytes;  // bytes per second x bufferLengthMs / (blockCount x 1000), up to a multiple of 8
    int ringBytes;   // blockBytes x blockCount
};

// The ring driver's state: one device, one ring, one feeding thread per run.
struct ZSSRingDriver {
    plat::SoundDevice* device = nullptr;
    plat::SoundBuffer* primary = nullptr;  // used only to set the device's format
    plat::SoundBuffer* ring = nullptr;
    plat::SoundNotify* notify = nullptr;
    plat::SoundEvent blockEvent = nullptr;  // the play cursor passed a block boundary
    plat::SoundEvent stopEvent = nullptr;   // the ring stopped
    ZSSRingGeometry geometry{};  // the open ring's
    int writePos = 0;  // ring offset up to which fresh sound is written; the feeding thread's alone
    std::thread feeder;
    // What fills the ring: the mixer (tests listen in here).
    void (*mix)(int byteCount, void* destination) = zssMix;
};
extern ZSSRingDriver zssRing;

// The silent driver's state. Its timer runs on the window's thread, which also runs every tick.
struct ZSSTimerDriver {
    plat::Window window = nullptr;
    int64_t lastCount = 0;  // performance counter at the last whole millisecond mixed
    uint8_t silentSink[kTimerMostMs] = {};
    void (*mix)(int byteCount, void* destination) = zssMix;
    // Outcomes of the calls made on the window's thread.
    bool timerSet = false;
    bool counterRead = false;
    bool timerKilled = false;
};
extern ZSSTimerDriver zssTimer;

plat::WaveFormat waveFormatFor(int format, int rate);
ZSSRingGeometry ringGeometry(const plat::WaveFormat& format, int bufferLengthMs);
// Fills positions (blockCount + 1 of them): every block boundary on blockEvent, the last one at the
// ring's last byte, then the stop position on stopEvent. Returns the count.
int ringNotifications(const ZSSRingGeometry& geometry, plat::SoundEvent blockEvent, plat::SoundEvent stopEvent,
                      plat::NotifyPosition* positions);

// Opens the ring on the device at that position of the device list and starts it playing silence,
// with the feeding thread behind it. 0 with status 37 (rate 1024..100000, format 0..3, 200..10000 ms)
// or 32 (no such device), or 0 after a warning box naming the failed platform step.
int zssDsOpen(plat::Window window, int deviceIndex, int rate, int format, int bufferLengthMs);
// Stops the ring, ends and joins the feeding thread, releases everything. 0 with status 48 when the
// ring would not stop (then nothing is released).
int zssDsClose();
// The feeding thread's refill for a play cursor (a multiple of 8): mixes from writePos up to it.
void refillRing(int playCursor);
void zssFeedThread();

// The silent driver: a 100 ms timer on the window, set and killed on the window's own thread.
int zssTimerStart(plat::Window window);
int zssTimerStop();
void zssTimerTick(plat::Window window, uint32_t message, uintptr_t id, uint32_t time);
// Whole milliseconds between lastCount and counter (at most 5000, which also drops the rest), moving
// lastCount on by exactly that many milliseconds.
int timerElapsedMs(int64_t counter, int64_t frequency, int64_t* lastCount);

}  // namespace zelk
