// Inside the sound system: the mixer's process-wide state and tables, and the operations the player,
// the effects and sample playback build on. Not for the application.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/sound.h"
#include "zss/it_format.h"
#include "zss/zss.h"

namespace zelk {

// ---- Devices --------------------------------------------------------------------------------------

// One output device the platform reported; the list owns its texts and id copies.
struct ZSSDeviceNode {
    char* description;
    plat::SoundDeviceId* guid;  // null for the default device, which the platform reports without one
    ZSSDeviceNode* next;
};

struct ZSSDeviceState {
    ZSSDeviceNode* soundDeviceList = nullptr;  // in the platform's order
    char** soundDeviceNames = nullptr;         // soundDeviceTotal pointers, then their text slots
    int soundDeviceTotal = -1;                 // 1 + list length; -1 before enumeration
    int soundDeviceSelected = -1;              // entry of the name table; -1 until zssSetDevice
};
extern ZSSDeviceState zssDevices;

// The platform's sound operations, or those given to zssUseBackend (a fake, in tests; null restores
// the platform's).
const plat::SoundBackend& zssBackend();
void zssUseBackend(const plat::SoundBackend* backend);

// The enumeration callback: logs the device and appends a node; false (memory ran out) ends it.
bool zssDeviceFound(const char* description, const plat::SoundDeviceId* guid, void* context);

// The list node at a position from 0, or null past its end.
const ZSSDeviceNode* zssDeviceNode(int position);

// Frees the list and the name table; the count goes back to -1.
void zssFreeDevices();

// ---- Output drivers --------------------------------------------------------------------------------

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

int mixFrameBytes(int format);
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

// State flag bits (ZSSMixerState::stateFlags).
inline constexpr uint32_t kStatePlaying = 1;   // blocks are rendered; clear: zssMix outputs silence
inline constexpr uint32_t kStateEcho = 2;      // output adds the destination's previous content
inline constexpr uint32_t kStateLowPass = 4;   // the low-pass filter runs over each block
inline constexpr uint32_t kStateHighPass = 8;  // the high-pass filter runs over each block

inline constexpr int kVolumeLevels = 256;
inline constexpr int kVolumeRow = 512;       // per level: 256 entries for a signed byte, 256 for a low byte
inline constexpr int kWaveforms = 4;
inline constexpr int kWaveformLength = 256;
inline constexpr int kPitchRows = 257;       // fine pitch offset 0..256 in 1/128 semitone, 128 = none
inline constexpr int kPitchColumns = 65;     // pitch envelope value + 32, in half semitones
inline constexpr int kSlideEntries = 512;    // up 0..255, down 256..511
inline constexpr int kSemitoneEntries = 16;
inline constexpr int kCutoffSlideEntries = 32;  // up 0..15, down 16..31
inline constexpr int kRandomEntries = 1024;
inline constexpr int kMixAreaBytes = 128 * 1024;

// Everything the mixer keeps between calls; one instance, zssMixer.
struct ZSSMixerState {
    // Settings from zssMixerInit, read-only afterwards.
    int initialised = 0;
    int format = -1;         // MixFormat; -1 until zssMixerInit
    int channelOrder = 1;    // non-zero: left accumulator first in each output frame
    int rate = 0;            // Hz
    int voiceCount = 0;
    uint32_t rateStep = 0;   // trunc(2^32 / rate)
    int blockSpan = 0;       // zssSettings.blockSpan when the mixer was initialised (it sizes the area)
    // Whether voices are rendered by the AVX2 kernels (set when the processor has them; tests clear
    // it to run the portable ones).
    bool avx2Kernels = false;
    // Converts frames of accumulators into the output format (one of eight: format x channel order).
    void (*outputRoutine)(const int32_t* block, uint8_t* out, int frames, bool echo, int shift) = nullptr;

    std::atomic<uint32_t> stateFlags{0};
    std::atomic<uint32_t> ticksRendered{0};  // player ticks run by renderTick, counted for zssTicksRendered

    // Tables (all built by zssMixerInit from their formulas).
    int32_t* volumeTable = nullptr;      // [kVolumeLevels][kVolumeRow]
    int32_t* waveformTable = nullptr;    // [kWaveforms][kWaveformLength], full scale +-65536
    int32_t* pitchTable = nullptr;       // [kPitchRows][kPitchColumns], ratio - 1 scaled by 8192
    int32_t* slideTable = nullptr;       // [kSlideEntries], ratio - 1 scaled by 4096
    int32_t* portamentoTable = nullptr;  // [kSlideEntries], ratio - 1 scaled by 4096
    int32_t* semitoneTable = nullptr;    // [kSemitoneEntries], ratio scaled by 4096
    int32_t* cutoffSlideTable = nullptr; // [kCutoffSlideEntries], ratio - 1 scaled by 4096
    int32_t* randomTable = nullptr;      // [kRandomEntries], 0..32767
    int randomIndex = 0;

    // Mix area of 32-bit accumulators; a stereo frame is the right accumulator, then the left.
    int32_t* mixArea = nullptr;
    int mixAreaFrames = 0;
    int blockStart = 0;   // frame index of the current block in the area
    int blockFrames = 0;  // n, frames in the current block
    int readIndex = 0;    // next frame of the block to convert

    // Filters (cutoffs in Hz, coefficients 1..1023 scaled by 256); history per accumulator.
    int lowPassCutoff = 0;
    int lowPassA = 0;
    int lowPassB = 0;
    int32_t lowPassPrevious[2] = {0, 0};
    int highPassCutoff = 0;
    int highPassG = 0;
    int32_t highPassPreviousOut[2] = {0, 0};
    int32_t highPassPreviousIn[2] = {0, 0};

    // The module the player made current, and the player's two per-block calls (null until the
    // player installs them: blocks are then rendered from the voices alone).
    ZSSModule* module = nullptr;
    void (*sequencerTick)() = nullptr;
    void (*processRow)() = nullptr;

    // zssMixerQuality's choices; voices stopped by the player while ramping fade out as tails.
    int interpolation = 0;  // ZSSInterpolation
    int rampUpFrames = 0;
    int rampDownFrames = 0;
    static constexpr int kTails = 64;
    ZSSVoice tails[kTails] = {};
    int tailCount = 0;
    const ZSSModule* tailModule = nullptr;  // the module the tails' samples belong to

    // Serialises block rendering with the main thread's calls that touch the module or its voices
    // (module start and stop, position setting, sound effects, release). Recursive, because the
    // player restarts a finished song from inside a block.
    std::recursive_mutex lock;
};
extern ZSSMixerState zssMixer;

inline const int32_t* volumeRow(int level) { return zssMixer.volumeTable + level * kVolumeRow; }
inline int32_t waveformAt(int waveform, int position)
{
    return zssMixer.waveformTable[waveform * kWaveformLength + position];
}
inline int32_t pitchAt(int row, int column) { return zssMixer.pitchTable[row * kPitchColumns + column]; }

// Allocates and fills every table (0 when an allocation fails; the tables made so far stay);
// freeMixerTables frees whichever exist.
int buildMixerTables();
void freeMixerTables();

// Next value of randomTable, advancing its read index (wraps from 1024 to 0).
int nextRandomTableValue();

// Frees the voice; when the voice is its channel's current one, the channel forgets it and keeps its
// volume and pan as the saved volume and pan.
void stopVoice(ZSSVoice* voice);

// One tick: player, voice update, mixing and filtering of a fresh block. Called with the lock held.
void renderTick();

// Mixes frames frames of the voice into the accumulators at out, with the loop chosen for it.
void mixVoice(ZSSVoice* voice, int32_t* out, int frames);

// ZSSVoice::mixFlags: the note's first tick has been mixed; the voice has passed its loop's end.
inline constexpr int32_t kMixNoteStarted = 1;
inline constexpr int32_t kMixLooped = 2;

// Whether zssMixerQuality chose anything but the show's mixer (mixVoiceQuality renders the voices).
bool qualityPath();
// mixVoice for the quality path: the loop s..e - 1 (when looped) chosen, the position within the sample.
void mixVoiceQuality(ZSSVoice* voice, int32_t* out, int frames, int32_t s, int32_t e, bool looped, bool pingPong);
// Frees a voice that has come to its end (no tail: nothing is left to fade).
void endVoice(ZSSVoice* voice);

// Brings an active voice up to date for one tick (envelopes, auto-vibrato, fading, final values).
void updateVoice(ZSSModule* module, ZSSVoice* voice);
void stepEnvelope(ZSSVoice* voice, ZSSEnvelopeState* envelope);

// The voice's step from its final frequency at the mixer's rate.
ZSSStep stepForFrequency(int32_t frequency);

// Frames of one tick: (2 * rate + rate / 2) / tempo.
int blockFramesForTempo(int tempo);

// Filter coefficients for a cutoff at the mixer's rate, each clamped to 1..1023.
void lowPassCoefficients(int cutoff, int* a, int* b);
int highPassCoefficient(int cutoff);

// ---- Player ------------------------------------------------------------------------------------------
// Everything below runs with the mixer lock held (inside renderTick, or in a main-thread call that took
// it) on zssMixer.module.

// Pattern values: notes 0..119, then these; instruments are 0-based; kAbsent for a field not given.
inline constexpr int kAbsent = -1;
inline constexpr int kNoteCut = 254;
inline constexpr int kNoteOff = 255;
// Speeds of the volume-column tone portamento, by its parameter 0..9.
inline constexpr int kVolumeColumnPortamentoSpeeds[10] = {0, 1, 4, 8, 16, 32, 64, 96, 128, 255};

// One tick of the song position: counts ticks and rows, moves through the order list, restarts the
// song at its end. processRow runs after it on a row's first tick.
void sequencerTick();
void processRow();

// A note (0..119, a note fade 120..253, kNoteCut, kNoteOff or kAbsent) with an instrument (or kAbsent)
// on a channel.
void triggerNote(ZSSChannel* channel, int note, int instrument);
// A volume-column byte (0..255 or kAbsent) and an effect (it::Effect, anything else is none).
void applyVolumeColumn(ZSSChannel* channel, int value);
void applyEffect(ZSSChannel* channel, int effect, int parameter);

// Ends a note as a duplicate-check action does (it::DuplicateAction): cut, note off or note fade.
void endNoteBy(ZSSVoice* voice, int action);

// The voice a new note or sound effect takes: the first free one, else the quietest background one
// (the first on ties), else voice 0. Stopped before it is returned; voices in use is not changed.
// *wasFree tells whether a free voice was found.
ZSSVoice* chooseVoice(ZSSModule* module, bool* wasFree);

// The pitch-slide (E, F) and portamento (G) memories, each set with its volume-column forms. Unless
// the module asks for compatible Gxx, one memory serves all of them, so setting one sets the other.
void rememberPitchSlide(ZSSChannel* channel, int value);
void rememberPortamentoSpeed(ZSSChannel* channel, int value);

// Effect and volume-column handlers (effects.cpp), called on the row with the parameter after the
// pattern decoding; they install the channel's tick routines.
void runEffect(ZSSChannel* channel, int effect, int parameter);
void runVolumeColumn(ZSSChannel* channel, int command, int parameter);
// A further pass of a row that SEx repeats starts as the row's first tick does, the notes aside: the
// row's effect runs again (a slide makes no step on the pass's first tick, a fine slide steps again, a
// note delay counts from the pass's start and plays its note once more), except the note cut, row
// delays and pattern loop; so do the volume column's slides and portamento.
void startRowPass(ZSSChannel* channel);

}  // namespace zelk
