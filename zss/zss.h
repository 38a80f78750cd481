// ZSS, the sound system: status codes, output devices and drivers, pre-initialisation, the software
// mixer, the IT module loader, the IT player and sound effects. The mixer turns the voices of the current
// module into PCM, one player tick per block, for the output driver, which calls zssMix from its own thread.
//
// Order of use (main thread unless stated):
//   zssEnumerateDevices -> zssDeviceCount / zssDeviceName / zssHasDevices -> zssSetDevice ->
//   zssPreInit (optional) -> zssInit (driver, then zssMixerInit) -> zssLoadIt (or zssLoadItWith) -> zssStartModule ->
//   zssMix (driver thread, any number of times), zssPlaySample / zssSetPosition / zssStopModule
//   (main thread, any time after the start) -> zssShutdown (driver, devices, zssMixerRelease);
//   zssFreeModule after the module is no longer current.
// Failures return 0 (or null) and leave their code in zssStatus; zssErrorText[zssStatus] is its text.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/window.h"
#include "zss/zss_records.h"

namespace zelk {

// ---- Status ----------------------------------------------------------------------------------------

// The code of the last failure, 0 for none. Written on the main thread only (the player never writes
// it). Pre-initialisation, a successful module load, sound effect or position setting store 0; other
// operations leave it alone on success.
extern int zssStatus;

inline constexpr int kZssStatusCount = 64;
// Texts by status code, each starting "[ZSS] "; codes without a meaning are empty texts.
extern const char* const zssErrorText[kZssStatusCount];

enum ZSSStatusCode : int {
    kZssOk = 0,
    kZssNoMemory = 1,
    kZssConvenienceError = 5,
    kZssPreV202 = 16,
    kZssNotInstrumentMode = 17,
    kZssNotLinearSlides = 18,
    kZssOldEffects = 19,
    kZssCompatibleGxx = 20,
    kZssNoOrders = 21,
    kZssModuleDamaged = 22,
    kZssBadDevice = 32,
    kZssParameterRange = 37,
    kZssDirectSoundFailure = 48,
    kZssNoSoundDriverError = 49,
};

// ---- Output devices --------------------------------------------------------------------------------

// Builds the device list and its name table: entry 0 is the silent "No Sound" device, entries 1.. the
// platform's output devices in its order ("Found device : ..." is logged for each). Returns 1; 0 with
// status 48 when the platform could not list its devices, or status 1 when memory ran out (nothing is kept
// then). A machine without any output device succeeds with "No Sound" alone. Main thread, once,
// before the setup dialog.
int zssEnumerateDevices();

// Entries in the name table ("No Sound" included); -1 before zssEnumerateDevices.
int zssDeviceCount();

// The name of an entry, every one padded to the same slot; for an index outside 0..count - 1 the
// text of status 32, "[ZSS] Bad device selection". Valid until zssShutdown.
const char* zssDeviceName(int index);

// 1 when a real output device exists (entry 1 is then the platform's default device), else 0.
int zssHasDevices();

// Selects an entry for zssInit: 0 the silent driver, k >= 1 the k-th device. An index outside
// 0..count - 1 returns 0 and changes nothing, not even zssStatus. Main thread.
int zssSetDevice(int index);

// ---- Output ------------------------------------------------------------------------------------------

// Starts the selected device's output driver, then the mixer. Entry 0: the silent driver, a 100 ms
// timer on the window that runs the mixer 8-bit mono at 1000 Hz (one byte a millisecond) whatever
// format and rate were asked for; status 49 when its timer cannot be started. Entry k >= 1: a ring of
// zssSettings.bufferLengthMs on device k in `format` (MixFormat) at `rate`, refilled by a thread of the
// driver's own; status 37 for a rate, format or length out of range, else 48 when the device fails
// (after a box that says how). voices is the mixer's voice count. No selection: status 32. Returns 1
// when sound is running. Main thread, once, with the render window (its thread runs the silent
// driver's timer and must be dispatching messages).
int zssInit(plat::Window window, int format, int rate, int voices);

// Stops the driver (its thread ended and joined, or its timer killed), frees the device list and the
// name table and releases the mixer. Returns 1 when zssStatus is 0, so a failure recorded at any time
// before makes it report 0; no selection: status 32 and 0. Main thread, after a successful zssInit.
int zssShutdown();

// ---- Pre-initialisation ----------------------------------------------------------------------------

struct ZSSSettings {
    int silentTickLimit = 256;  // 1..100000: ticks at final volume 0 before a voice is freed
    int bufferLengthMs = 1000;  // 200..10000: the output driver's ring length
    int echoShift = 2;          // 1..4: the echo is attenuated by 2^echoShift
    int blockSpan = 0;          // 0..8192 frames: blocks start again at the area's start beyond it
};
extern ZSSSettings zssSettings;

// Clamps each value into its range (blockSpan outside 0..8192 becomes 0) and stores it; stores status 0
// and returns 1. Cannot fail. Call before zssMixerInit.
int zssPreInit(int silentTickLimit, int bufferLengthMs, int echoShift, int blockSpan);

// ---- Mixer -----------------------------------------------------------------------------------------

// Output formats: bit 0 = 16-bit samples, bit 1 = stereo. 8-bit output is unsigned (silence 0x80),
// 16-bit output signed little-endian.
enum MixFormat : int { kMix8Mono = 0, kMix16Mono = 1, kMix8Stereo = 2, kMix16Stereo = 3 };

// Stores the voice count, format, channel order (non-zero: left sample first in each stereo frame),
// rate and its step factor; builds every table and the mix area. Returns 1; on a failed allocation
// status 1 and 0, with a format, rate or voice count out of range (format 0..3, rate 1000..100000 Hz,
// voices at least 1) status 37 and 0. Calling it again rebuilds everything. Main thread, before the first
// module is loaded; the driver may already be calling zssMix (it gets nothing written until the
// format is known, so the silence it filled its buffer with stays the format's silence).
int zssMixerInit(int format, int channelOrder, int rate, int voices);

// How voices are resampled: the nearest sample (the show's, and zssMixerInit's), linear, a 4-point
// cubic spline, or an 8-tap windowed sinc whose cut-off follows the step (band-limited where a
// sample plays above its rate).
enum ZSSInterpolation : int { kZssNearest = 0, kZssLinear = 1, kZssCubic = 2, kZssSinc = 3 };

// Chooses the resampler and volume ramping for every voice from the next block on: a change of a
// voice's levels (volume, pan, fades), a note's start and a note stopped by the player glide over
// rampUp microseconds when they rise and rampDown when they fall (0: at once). zssMixerInit sets
// nearest and no ramping. Returns 1; status 37 and 0 with a value out of range (interpolation 0..3,
// ramps 0..1000000) or before zssMixerInit. Main thread; takes the mixer lock.
int zssMixerQuality(int interpolation, int rampUpMicroseconds, int rampDownMicroseconds);

// Clears the state flags, waits 200 ms, then (holding the mixer lock) frees the tables and the area.
// zssMix is a no-op afterwards until zssMixerInit runs again. Main thread.
void zssMixerRelease();

// Fills byteCount bytes at destination in the output format: silence while no module plays, otherwise
// the mix, running one player tick whenever the current block is used up. Whole frames only; the
// remainder of a byte count that is not a multiple of the frame size is left untouched. With the echo
// on, the destination's previous contents are read. Output driver thread.
void zssMix(int byteCount, void* destination);

void zssEchoOn();
void zssEchoOff();
// Cutoffs are clamped to 10..44100 Hz; the coefficients follow from the mixer's rate.
void zssLowPassOn(int cutoff);
void zssLowPassOff();
void zssHighPassOn(int cutoff);
void zssHighPassOff();

// ---- IT loader -------------------------------------------------------------------------------------

// Builds a module from the byteCount bytes of an IT file at bytes; everything kept is copied, so the
// bytes may be released afterwards. Nothing outside the byteCount bytes is read. resample non-zero
// resamples samples slower than the output rate up to it. Returns the module and stores status 0, or
// null with status 16..21 (rejected, see zssErrorText), 22 (damaged or truncated) or 1 (memory); a
// failed load frees everything it allocated. zssMixerInit must have run: the voice table takes the
// mixer's voice count and resampling its rate. Main thread.
ZSSModule* zssLoadIt(const uint8_t* bytes, size_t byteCount, int resample);

// How a module is loaded and played. The show's profile is zssLoadIt's: its acceptance checks, and the
// system's own meanings (S00..S2F drive the master filters and echo, its pan law and volume scaling,
// the first-tick rule). The full profile takes every IT file a tracker writes (sample mode, Amiga
// slides, old effects, compatible Gxx, the old instrument header of formats before 2.00, stereo
// samples, sample data cut short by a damaged file) and plays the format's own meanings.
enum ZSSLoadProfile : int { kZssProfileShow = 0, kZssProfileFull = 1 };
// The full profile's voice table: room for the notes that new-note actions leave in the background.
inline constexpr int kZssFullProfileVoices = 256;

struct ZSSLoadOptions {
    int profile = kZssProfileFull;
    int resample = 0;  // as zssLoadIt's
    int voices = 0;    // voice table; 0: the mixer's count (show) or kZssFullProfileVoices (full)
};

// zssLoadIt with a profile. The full profile refuses only a file it cannot read: status 21 (nothing
// to play), 22 (damaged: a header, table or pattern outside the bytes) or 1; a sample whose data is
// cut short keeps the frames that are there, and the module counts it in shortSamples.
ZSSModule* zssLoadItWith(const uint8_t* bytes, size_t byteCount, const ZSSLoadOptions& options);

// Frees a module from zssLoadIt and everything it owns; null is ignored. The module must not be the
// one playing. Main thread.
void zssFreeModule(ZSSModule* module);

// ---- Player -----------------------------------------------------------------------------------------

// Makes the module current and plays it from order 0, row 0: every voice freed, every channel's
// volume, pan, effects and memories reset (channels whose header pan has bit 7 set get volume 0),
// the echo off and both filters off at 1000 Hz, then playing set. At the end of its order list the
// song starts again this way by itself. A null module is ignored. Main thread (the player calls it too,
// on the driver thread, at the end of the song); takes the mixer lock.
void zssStartModule(ZSSModule* module);

// Clears playing: the output becomes silence, the module keeps its state. Main thread.
void zssStopModule();

// Player ticks run so far (wrapping): once it moves on after zssStartModule, the driver is playing the
// song. Any thread.
uint32_t zssTicksRendered();

// Moves the song to (order, row) when the current row ends: needs a started module, 0 <= order <
// order count - 1 with an order entry naming a pattern (not 254 or 255) and 0 <= row < that pattern's
// rows. Frees every voice, stores status 0 and returns 1; otherwise status 5 and 0, nothing changed.
// Main thread; takes the mixer lock.
int zssSetPosition(int order, int row);

// ---- Sound effects ------------------------------------------------------------------------------

// Plays length bytes of raw mono PCM at data once, on a voice of the current module, on top of the
// music: bits 8 (signed bytes) or 16 (signed little-endian), rate > 0 Hz, volume 0..256 (256 = unity
// before the global volume), pan -32 (left) .. 32 (right). The data is not copied: it must stay valid
// while the voice plays (until it ends, is stolen, or the module restarts). Returns the voice used,
// counted from 1, and stores status 0; with an argument out of range, or before a module was started,
// status 5 and 0. With no free voice the quietest background voice, else voice 1, is taken. Main
// thread; takes the mixer lock.
int zssPlaySample(const void* data, int bits, int length, int rate, int volume, int pan);

}  // namespace zelk
