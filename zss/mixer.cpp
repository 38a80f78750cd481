// The software mixer: one block of 32-bit accumulators per player tick, each voice routed through its
// loop to the nearest-sample kernels (mixer_kernels.cpp: volume as the products volumeTable holds,
// eight lanes at a time) or, when zssMixerQuality asks for it, to the band-limited path
// (mixer_quality.cpp); optional low-pass / high-pass filtering per block, and conversion to the output
// format with clipping and echo.
// Nothing reads outside a sample: every run is bounded by the frames left to the end of its range
// before it starts. A loop wraps to the exact place within it (the overshoot past its end kept), as
// the reference players do, so a looped note sounds at its sample's pitch.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>
#include <bit>

#include "runtime/cpu_features.h"
#include "zss/arithmetic.h"
#include "zss/mixer_kernels.h"
#include "zss/mixer_local.h"
#include "zss/mixer_state.h"
#include "zss/voice_update.h"

namespace zelk {

ZSSMixerState zssMixer;

namespace {

using OutputRoutine = decltype(ZSSMixerState::outputRoutine);

// 16-bit output is little-endian; the targets are, so a sample is stored as it is held.
static_assert(std::endian::native == std::endian::little);

int channelsOf(int format) { return format & 2 ? 2 : 1; }
bool sixteenBit(int format) { return format & 1; }

// A forward loop whose pass is this many frames or fewer is played from a tile (VoiceRun::tiled).
constexpr int kTileFrames = 1024;
constexpr int kTileBytes = 8192;

// Everything fixed for one voice in one block: where it writes, with which kernels and levels.
struct VoiceRun {
    int32_t* out;
    int channels;
    const void* data;
    int sampleBytes;
    uint64_t step;
    bool silent;
    Kernel forward;
    Kernel backward;
    int32_t levelA;  // mono: the final volume; stereo: the right volume
    int32_t levelB;  // stereo: the left volume

    // Renders (or, for a silent voice, only moves over) frames frames in one direction.
    void run(int64_t& pos, int64_t frames, bool back) { runFrom(data, pos, frames, back); }

    void runFrom(const void* samples, int64_t& pos, int64_t frames, bool back)
    {
        const int count = static_cast<int>(frames);
        if (silent) {
            const int64_t distance = static_cast<int64_t>(step * static_cast<uint64_t>(count));
            pos = back ? pos - distance : pos + distance;
        } else {
            (back ? backward : forward)(out, samples, pos, step, count, levelA, levelB);
        }
        out += count * channels;
    }

    // Frames frames of the forward loop s..e - 1 from pos within it, where a pass is short: one
    // kernel run would cover a pass or two, so the loop's samples are laid out again and again in a
    // tile and each run covers as many passes as the tile holds. A position in the tile is the
    // position in the loop plus whole loops, so every frame reads the sample it would read in place.
    // Answers false, doing nothing, for a loop too long for the tile.
    bool tiled(int64_t& pos, int frames, int32_t s, int32_t e)
    {
        const int loopBytes = (e - s) * sampleBytes;
        if (loopBytes > kTileBytes / 2) return false;
        // As many whole loops as the block can reach (at most step.whole + 1 samples a frame), within the tile.
        const uint64_t reach = (static_cast<uint64_t>(frames) * ((step >> 32) + 1) + 1) * sampleBytes;
        const int loops = static_cast<int>(std::min<uint64_t>(kTileBytes / loopBytes, reach / loopBytes + 2));
        alignas(32) uint8_t tile[kTileBytes];
        const uint8_t* samples = static_cast<const uint8_t*>(data);
        if (!silent) {
            std::memcpy(tile, samples + static_cast<size_t>(s) * sampleBytes, static_cast<size_t>(loopBytes));
            for (int have = 1; have < loops;) {
                const int more = std::min(have, loops - have);
                std::memcpy(tile + have * loopBytes, tile, static_cast<size_t>(more * loopBytes));
                have += more;
            }
        }
        const uint64_t loop = static_cast<uint64_t>(e - s) << 32;
        const int64_t tileEnd = rangeEnd(loops * (e - s));
        int64_t t = pos - sampleStart(s);
        while (frames > 0) {
            const int n = static_cast<int>(std::min<int64_t>(stepsBetween(t, tileEnd, step, frames) + 1, frames));
            runFrom(tile, t, n, false);
            frames -= n;
            t = static_cast<int64_t>(static_cast<uint64_t>(t) % loop);
        }
        pos = sampleStart(s) + t;
        return true;
    }
};

bool usableRange(int32_t start, int32_t end, int32_t length) { return start >= 0 && start < end && end <= length; }

void mixNoLoop(ZSSVoice* voice, VoiceRun& r, int64_t& pos, int m)
{
    const int64_t left = stepsBetween(pos, rangeEnd(voice->length), r.step, m);
    if (left <= 0) {
        endVoice(voice);
        return;
    }
    if (left >= m) {
        r.run(pos, m, false);
        return;
    }
    r.run(pos, left, false);
    endVoice(voice);
}

// Frames from pos (included) that stand at or before end, going up, or at or above end, going down:
// the frames of this pass through a loop.
int64_t framesUpTo(int64_t pos, int64_t end, uint64_t step, int limit)
{
    return stepsBetween(pos, end, step, limit) + 1;
}
int64_t framesDownTo(int64_t pos, int64_t start, uint64_t step, int limit)
{
    return stepsBetween(start, pos, step, limit) + 1;
}

// Where a forward loop over s..e - 1 continues once a run has stepped past its end: the same place
// in the loop, the overshoot kept, however many loops the step spans.
int64_t wrappedForward(int64_t pos, int32_t s, int32_t e)
{
    const uint64_t loop = static_cast<uint64_t>(e - s) << 32;
    return sampleStart(s) + static_cast<int64_t>(static_cast<uint64_t>(pos - sampleStart(s)) % loop);
}

// The same for a ping-pong loop, which turns at both ends. The reference players go s .. e - 1 up,
// e - 1 again and down to s + 1: a period of 2n - 1 frames for a loop of n, and as positions, up
// over s..e and mirrored at e - 1/2 on the way down. u is the position within that period (up: the
// distance from s; down: the period less it), taken modulo the period once the run has left the
// range (past the end going up, below the start going down).
void turnPingPong(int64_t& pos, int32_t& direction, int32_t s, int32_t e)
{
    const uint64_t n = static_cast<uint64_t>(e - s);
    const uint64_t period = (2 * n - 1) << 32;
    const uint64_t fromStart = static_cast<uint64_t>(pos - sampleStart(s));
    uint64_t u = (direction == 0 ? fromStart : period - fromStart) % period;
    direction = u >= n << 32;
    pos = sampleStart(s) + static_cast<int64_t>(direction ? period - u : u);
}

void mixForwardLoop(VoiceRun& r, int64_t& pos, int m, int32_t s, int32_t e)
{
    const int64_t end = rangeEnd(e);
    const bool shortPass = (static_cast<uint64_t>(e - s) << 32) <= r.step * kTileFrames;
    for (bool wrapped = false;; wrapped = true) {
        const int64_t left = framesUpTo(pos, end, r.step, m);
        if (left > m) {
            r.run(pos, m, false);
            return;
        }
        if (wrapped && shortPass && r.tiled(pos, m, s, e)) return;
        r.run(pos, left, false);
        m -= static_cast<int>(left);
        pos = wrappedForward(pos, s, e);
        if (m == 0) return;
    }
}

void mixPingPongLoop(ZSSVoice* voice, VoiceRun& r, int64_t& pos, int m, int32_t s, int32_t e)
{
    const int64_t end = rangeEnd(e);
    const int64_t start = sampleStart(s);
    for (;;) {
        const bool back = voice->direction != 0;
        const int64_t left = back ? framesDownTo(pos, start, r.step, m) : framesUpTo(pos, end, r.step, m);
        if (left > m) {
            r.run(pos, m, back);
            return;
        }
        // The pass ends within the block, or exactly with it: either way the position turns now.
        r.run(pos, left, back);
        m -= static_cast<int>(left);
        turnPingPong(pos, voice->direction, s, e);
        if (m == 0) return;
    }
}

// ---- Filters -----------------------------------------------------------------------------------------

// Both accumulators of a stereo frame go through one loop: the two recurrences are independent, so
// they overlap instead of running one after the other (bench/player_bench).
template <int Channels>
void lowPassRun(int32_t* acc, int frames)
{
    ZSSMixerState& m = zssMixer;
    const int32_t a = m.lowPassA, b = m.lowPassB;
    int32_t y[2] = {m.lowPassPrevious[0], m.lowPassPrevious[1]};
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < Channels; ++c) {
            int32_t& x = acc[i * Channels + c];
            y[c] = wrapAdd(wrapMul(x, a), wrapMul(y[c], b)) >> 8;
            x = y[c];
        }
    }
    for (int c = 0; c < Channels; ++c) m.lowPassPrevious[c] = y[c];
}

template <int Channels>
void highPassRun(int32_t* acc, int frames)
{
    ZSSMixerState& m = zssMixer;
    const int32_t g = m.highPassG;
    int32_t y[2] = {m.highPassPreviousOut[0], m.highPassPreviousOut[1]};
    int32_t xPrev[2] = {m.highPassPreviousIn[0], m.highPassPreviousIn[1]};
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < Channels; ++c) {
            int32_t& x = acc[i * Channels + c];
            const int32_t in = x;
            y[c] = wrapMul(wrapAdd(wrapAdd(in, y[c]), -xPrev[c]), g) >> 8;
            xPrev[c] = in;
            x = y[c];
        }
    }
    for (int c = 0; c < Channels; ++c) {
        m.highPassPreviousOut[c] = y[c];
        m.highPassPreviousIn[c] = xPrev[c];
    }
}

void lowPassBlock(int32_t* acc, int frames, int channels)
{
    channels == 2 ? lowPassRun<2>(acc, frames) : lowPassRun<1>(acc, frames);
}

void highPassBlock(int32_t* acc, int frames, int channels)
{
    channels == 2 ? highPassRun<2>(acc, frames) : highPassRun<1>(acc, frames);
}

// ---- Output conversion -------------------------------------------------------------------------------

// Output conversion works in 32 bits so that it vectorises: an accumulator is first limited to
// -65536..65535, which changes no result, since the echo adds at most 2^15 either way and anything
// beyond 16 bits before it still clips to the same end after it.
inline int32_t limited(int32_t v) { return std::clamp(v, -65536, 65535); }
inline int32_t clip16(int32_t v) { return std::clamp(v, -32768, 32767); }

// One output sample from one accumulator: the 16-bit value, or for 8-bit output the same value's
// high byte with the sign bit flipped (u = v + 32768 clipped to 0..65535, then u >> 8).
template <bool Wide, bool Echo>
inline void storeSample(uint8_t* out, int32_t v, int shift)
{
    if constexpr (Wide) {
        int32_t echo = 0;
        if constexpr (Echo) {
            int16_t old;
            std::memcpy(&old, out, sizeof old);
            echo = old >> shift;
        }
        const int16_t sample = static_cast<int16_t>(clip16(limited(v) + echo));
        std::memcpy(out, &sample, sizeof sample);
    } else {
        const int32_t echo = Echo ? (out[0] - 128) * (1 << (8 - shift)) : 0;
        out[0] = static_cast<uint8_t>((clip16(limited(v) + echo) + 32768) >> 8);
    }
}

template <int Format, bool LeftFirst, bool Echo>
void convertRun(const int32_t* __restrict block, uint8_t* __restrict out, int frames, int shift)
{
    constexpr bool wide = Format & 1;
    constexpr bool stereo = Format & 2;
    constexpr int bytes = wide ? 2 : 1;
    for (int i = 0; i < frames; ++i) {
        if constexpr (stereo) {
            // Accumulators: right, then left.
            const int32_t first = LeftFirst ? block[2 * i + 1] : block[2 * i];
            const int32_t second = LeftFirst ? block[2 * i] : block[2 * i + 1];
            storeSample<wide, Echo>(out + 2 * i * bytes, first, shift);
            storeSample<wide, Echo>(out + (2 * i + 1) * bytes, second, shift);
        } else {
            storeSample<wide, Echo>(out + i * bytes, block[i], shift);
        }
    }
}

// Whether every accumulator of the run lies within -limit..limit - 1 (limit a power of two).
bool withinLimit(const int32_t* block, int count, uint32_t limit)
{
    uint32_t bits = 0;
    for (int i = 0; i < count; ++i) bits |= static_cast<uint32_t>(block[i] ^ (block[i] >> 31));
    return bits < limit;
}

// 16-bit output of a run in which nothing clips: each accumulator is its own low 16 bits, and the
// echo (old >> shift, shift >= 1) keeps the sum within 16 bits. Eight samples at a time: the even and
// the odd accumulators are paired into 32-bit words, first sample in the low half. Answers the bits
// that withinLimit() tests, of the accumulators taken this way (the last few go the exact way).
template <bool Stereo, bool LeftFirst, bool Echo>
uint32_t convertUnclipped16(const int32_t* block, uint8_t* out, int frames, int shift)
{
    const int values = frames * (Stereo ? 2 : 1);
    LanesU32 bits = {};
    int i = 0;
    for (; i + 8 <= values; i += 8) {
        Lanes32 acc[2];
        std::memcpy(acc, block + i, sizeof acc);
        bits |= reinterpret_cast<LanesU32>((acc[0] ^ (acc[0] >> 31)) | (acc[1] ^ (acc[1] >> 31)));
        const Lanes32 even = __builtin_shufflevector(acc[0], acc[1], 0, 2, 4, 6);
        const Lanes32 odd = __builtin_shufflevector(acc[0], acc[1], 1, 3, 5, 7);
        // Stereo accumulators are right (even), then left (odd).
        const Lanes32 first = Stereo && LeftFirst ? odd : even;
        const Lanes32 second = Stereo && LeftFirst ? even : odd;
        const LanesU32 words =
            (reinterpret_cast<LanesU32>(first) & 0xFFFF) | (reinterpret_cast<LanesU32>(second) << 16);
        Lanes16 v = reinterpret_cast<Lanes16>(words);
        if constexpr (Echo) {
            Lanes16 old;
            std::memcpy(&old, out + 2 * i, sizeof old);
            v += old >> shift;
        }
        std::memcpy(out + 2 * i, &v, sizeof v);
    }
    constexpr int channels = Stereo ? 2 : 1;
    if (i < values) convertRun<Stereo ? 3 : 1, LeftFirst, Echo>(block + i, out + 2 * i, (values - i) / channels, shift);
    return bits[0] | bits[1] | bits[2] | bits[3];
}

// The eight output routines: format x channel order (the mono ones ignore the order); the echo is
// decided once per run, not per sample, and so is whether anything in the run can clip. Without the
// echo the output is only written, so a 16-bit run is converted as if nothing clipped and converted
// again the exact way if something did; with it, the old samples are read, so the test comes first.
template <int Format, bool LeftFirst>
void convertFrames(const int32_t* block, uint8_t* out, int frames, bool echo, int shift)
{
    constexpr bool stereo = Format & 2;
    if constexpr (Format & 1) {
        if (!echo && convertUnclipped16<stereo, LeftFirst, false>(block, out, frames, shift) < 32768) return;
        if (echo && shift >= 1 && withinLimit(block, frames * (stereo ? 2 : 1), 16384)) {
            convertUnclipped16<stereo, LeftFirst, true>(block, out, frames, shift);
            return;
        }
    }
    if (echo)
        convertRun<Format, LeftFirst, true>(block, out, frames, shift);
    else
        convertRun<Format, LeftFirst, false>(block, out, frames, shift);
}

const OutputRoutine kOutputRoutines[4][2] = {
    {convertFrames<0, false>, convertFrames<0, true>},
    {convertFrames<1, false>, convertFrames<1, true>},
    {convertFrames<2, false>, convertFrames<2, true>},
    {convertFrames<3, false>, convertFrames<3, true>},
};

void fillSilence(uint8_t* out, int byteCount, int format)
{
    std::memset(out, sixteenBit(format) ? 0 : 0x80, static_cast<size_t>(byteCount));
}

void releaseStorage()
{
    freeMixerTables();
    delete[] zssMixer.mixArea;
    zssMixer.mixArea = nullptr;
    zssMixer.mixAreaFrames = 0;
    zssMixer.initialised = 0;
}

// A voice the full profile filters, or plays in surround (at the centre with its right side upside
// down), is mixed a piece at a time beside the block, run through its resonant filter side by side,
// then added to the accumulators (taken from the right ones in surround). Pieces continue exactly
// where the last one stopped, so the result is one run's.
void mixVoiceThroughPiece(ZSSVoice* voice, int32_t* out, int frames, int channels)
{
    constexpr int kPiece = 256;
    int32_t piece[2 * kPiece];
    const bool inverted = voice->surround && channels == 2;
    for (int done = 0; done < frames && voice->state != kVoiceFree; done += kPiece) {
        const int count = std::min(kPiece, frames - done);
        std::fill(piece, piece + channels * count, 0);
        mixVoice(voice, piece, count);
        for (int side = 0; side < channels && voice->filterActive; ++side) {
            float y1 = voice->filterHistory1[side], y2 = voice->filterHistory2[side];
            for (int i = 0; i < count; ++i) {
                const float y = static_cast<float>(piece[channels * i + side]) * voice->filterGain +
                                y1 * voice->filterFeedback1 + y2 * voice->filterFeedback2;
                y2 = y1;
                y1 = std::clamp(y, -16777216.0f, 16777216.0f);
                piece[channels * i + side] = static_cast<int32_t>(y1);
            }
            voice->filterHistory1[side] = y1;
            voice->filterHistory2[side] = y2;
        }
        int32_t* at = out + channels * done;
        for (int i = 0; i < channels * count; ++i) at[i] += inverted && i % 2 == 0 ? -piece[i] : piece[i];
    }
}

// Notes the player stopped while ramping is on fade out from where they were; a tail is done once
// its levels reach silence. Tails of another module than the current one are dropped unheard: their
// samples may be gone.
void mixTails(const ZSSModule* module, int32_t* block, int n)
{
    ZSSMixerState& m = zssMixer;
    if (m.tailModule != module) m.tailCount = 0;
    int kept = 0;
    for (int i = 0; i < m.tailCount; ++i) {
        ZSSVoice& tail = m.tails[i];
        mixVoice(&tail, block, n);
        if (tail.state != kVoiceFree && (tail.mixLevel[0] != 0 || tail.mixLevel[1] != 0)) m.tails[kept++] = tail;
    }
    m.tailCount = kept;
}

void mixBlock(ZSSModule* module)
{
    ZSSMixerState& m = zssMixer;
    const int channels = channelsOf(m.format);
    const int n = blockFramesForTempo(module->tempo);
    int start = m.blockStart + n;
    if (start >= m.blockSpan) start = 0;
    m.blockStart = start;
    m.blockFrames = n;
    int32_t* block = m.mixArea + start * channels;
    std::fill(block, block + n * channels, 0);

    const int used = std::min(module->voicesInUse, module->voiceCount);
    for (int i = 0; i < used; ++i) {
        ZSSVoice* voice = &module->voices[i];
        if (voice->state == kVoiceFree) continue;
        if ((voice->surround && channels == 2) || voice->filterActive)
            mixVoiceThroughPiece(voice, block, n, channels);
        else
            mixVoice(voice, block, n);
    }
    mixTails(module, block, n);
}

}  // namespace

// ---- Interface ---------------------------------------------------------------------------------------

int blockFramesForTempo(int tempo)
{
    const int rate = zssMixer.rate;
    // A tempo of 0 would divide by zero; the area is sized for the longest block, at tempo 1.
    const int n = (2 * rate + rate / 2) / std::max(tempo, 1);
    return std::max(n, 1);
}

ZSSStep stepForFrequency(int32_t frequency)
{
    const uint32_t f = static_cast<uint32_t>(frequency);
    const uint32_t rate = static_cast<uint32_t>(zssMixer.rate);
    return {static_cast<uint32_t>((f % rate) * zssMixer.rateStep), f / rate};
}

void lowPassCoefficients(int cutoff, int* a, int* b)
{
    const double w = kTwoPi * cutoff;
    const double r = zssMixer.rate;
    *a = std::clamp(static_cast<int>(256.0 * w / (w + r)), 1, 1023);
    *b = std::clamp(static_cast<int>(256.0 * r / (w + r)), 1, 1023);
}

int highPassCoefficient(int cutoff)
{
    const double w = kTwoPi * cutoff;
    const double r = zssMixer.rate;
    return std::clamp(static_cast<int>(256.0 * r / (r + w)), 1, 1023);
}

int zssMixerInit(int format, int channelOrder, int rate, int voices)
{
    if (format < 0 || format > 3 || rate < 1000 || rate > 100000 || voices < 1) {
        zssStatus = kZssParameterRange;
        return 0;
    }
    std::lock_guard<std::recursive_mutex> hold(zssMixer.lock);
    ZSSMixerState& m = zssMixer;
    releaseStorage();
    m.voiceCount = voices;
    m.format = format;
    m.channelOrder = channelOrder;
    m.outputRoutine = kOutputRoutines[format][channelOrder != 0 ? 1 : 0];
    m.rate = rate;
    m.rateStep = static_cast<uint32_t>(4294967296.0 / rate);
    m.avx2Kernels = processorHasAvx2();

    if (!buildMixerTables()) {
        zssStatus = kZssNoMemory;
        return 0;
    }
    // At least the 128 KiB area; more when a block at the slowest tempo placed at the far end of the
    // block span would not fit in it.
    const int channels = channelsOf(format);
    m.blockSpan = zssSettings.blockSpan;
    const int longestBlock = blockFramesForTempo(1);
    m.mixAreaFrames = std::max(kMixAreaBytes / (4 * channels), m.blockSpan + longestBlock);
    m.mixArea = new (std::nothrow) int32_t[static_cast<size_t>(m.mixAreaFrames) * channels]();
    if (!m.mixArea) {
        m.mixAreaFrames = 0;
        zssStatus = kZssNoMemory;
        return 0;
    }
    m.blockStart = 0;
    m.blockFrames = 0;
    m.readIndex = 0;
    m.interpolation = kZssNearest;
    m.rampUpFrames = m.rampDownFrames = 0;
    m.tailCount = 0;
    m.lowPassCutoff = m.lowPassA = m.lowPassB = 0;
    m.highPassCutoff = m.highPassG = 0;
    for (int c = 0; c < 2; ++c) m.lowPassPrevious[c] = m.highPassPreviousOut[c] = m.highPassPreviousIn[c] = 0;
    m.initialised = 1;
    return 1;
}

void zssMixerRelease()
{
    zssMixer.stateFlags.store(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::lock_guard<std::recursive_mutex> hold(zssMixer.lock);
    releaseStorage();
    zssMixer.module = nullptr;
}

void zssMix(int byteCount, void* destination)
{
    std::lock_guard<std::recursive_mutex> hold(zssMixer.lock);
    ZSSMixerState& m = zssMixer;
    uint8_t* out = static_cast<uint8_t*>(destination);
    // Until the format is known nothing is written: the driver's buffer keeps the silence it was
    // filled with, which is already the format's.
    if (m.format < 0 || byteCount <= 0 || !out) return;
    const uint32_t flags = m.stateFlags.load();
    if (!(flags & kStatePlaying) || !m.initialised || !m.module) {
        fillSilence(out, byteCount, m.format);
        return;
    }
    const int channels = channelsOf(m.format);
    const int bytes = frameBytes(m.format);
    const bool echo = flags & kStateEcho;
    const int shift = zssSettings.echoShift;
    int frames = byteCount / bytes;
    while (frames > 0) {
        if (m.readIndex >= m.blockFrames) {
            renderTick();
            m.readIndex = 0;
        }
        const int chunk = std::min(frames, m.blockFrames - m.readIndex);
        m.outputRoutine(m.mixArea + (m.blockStart + m.readIndex) * channels, out, chunk, echo, shift);
        out += chunk * bytes;
        m.readIndex += chunk;
        frames -= chunk;
    }
}

void zssEchoOn() { zssMixer.stateFlags.fetch_or(kStateEcho); }
void zssEchoOff() { zssMixer.stateFlags.fetch_and(~kStateEcho); }

void zssLowPassOn(int cutoff)
{
    std::lock_guard<std::recursive_mutex> hold(zssMixer.lock);
    const int fc = std::clamp(cutoff, 10, 44100);
    lowPassCoefficients(fc, &zssMixer.lowPassA, &zssMixer.lowPassB);
    zssMixer.lowPassCutoff = fc;
    zssMixer.stateFlags.fetch_or(kStateLowPass);
}
void zssLowPassOff() { zssMixer.stateFlags.fetch_and(~kStateLowPass); }

void zssHighPassOn(int cutoff)
{
    std::lock_guard<std::recursive_mutex> hold(zssMixer.lock);
    const int fc = std::clamp(cutoff, 10, 44100);
    zssMixer.highPassG = highPassCoefficient(fc);
    zssMixer.highPassCutoff = fc;
    zssMixer.stateFlags.fetch_or(kStateHighPass);
}
void zssHighPassOff() { zssMixer.stateFlags.fetch_and(~kStateHighPass); }

void stopVoice(ZSSVoice* voice)
{
    // While ramping, a note the player stops fades out over the ramp instead of stopping dead.
    ZSSMixerState& m = zssMixer;
    if (m.rampDownFrames > 0 && voice->state != kVoiceFree && voice->data && voice->length > 0 &&
        (voice->mixLevel[0] != 0 || voice->mixLevel[1] != 0) && m.tailCount < ZSSMixerState::kTails && m.module) {
        ZSSVoice& tail = m.tails[m.tailCount++];
        tail = *voice;
        tail.channel = nullptr;
        tail.state = kVoiceBackground;
        tail.finalVolume = tail.rightVolume = tail.leftVolume = 0;
        tail.mixFlags &= ~kMixNoteStarted;
        tail.age = std::max(tail.age, 2);
        m.tailModule = m.module;
    }
    endVoice(voice);
}

void endVoice(ZSSVoice* voice)
{
    ZSSChannel* channel = voice->channel;
    if (channel && channel->voice == voice) {
        channel->voice = nullptr;
        channel->savedVolume = voice->volume;
        channel->savedPan = voice->pan;
    }
    voice->state = kVoiceFree;
}

void mixVoice(ZSSVoice* voice, int32_t* out, int frames)
{
    // A sample without data (length 0) is never read.
    if (voice->length <= 0 || !voice->data) {
        endVoice(voice);
        return;
    }
    const bool stereo = zssMixer.format & 2;
    const bool wide = voice->sampleFlags & kSample16Bit;
    VoiceRun r;
    r.out = out;
    r.channels = stereo ? 2 : 1;
    r.data = voice->data;
    r.sampleBytes = wide ? 2 : 1;
    r.step = fixedOf(voice->step);
    // A stereo voice whose two volumes are 0 adds nothing either (row 0 of volumeTable is zeros), so it
    // is moved on like a silent one (bench/player_bench: fading voices spend ticks there).
    r.silent = stereo ? voice->rightVolume <= 0 && voice->leftVolume <= 0 : voice->finalVolume == 0;
    r.forward = nearestKernels()[stereo][wide][0];
    r.backward = nearestKernels()[stereo][wide][1];
    r.levelA = std::clamp(stereo ? voice->rightVolume : voice->finalVolume, 0, 255);
    r.levelB = stereo ? std::clamp(voice->leftVolume, 0, 255) : 0;

    // The sustain loop while the key is held, else the loop; a range outside the sample or with
    // start >= end is not used.
    const int32_t flags = voice->sampleFlags;
    int32_t s = 0, e = 0;
    bool looped = false, pingPong = false;
    if (!(voice->flags & kVoiceKeyReleased) && (flags & kSampleSustainLoop) &&
        usableRange(voice->sustainStart, voice->sustainEnd, voice->length)) {
        s = voice->sustainStart;
        e = voice->sustainEnd;
        looped = true;
        pingPong = flags & kSamplePingPongSustain;
    } else if ((flags & kSampleLoop) && usableRange(voice->loopStart, voice->loopEnd, voice->length)) {
        s = voice->loopStart;
        e = voice->loopEnd;
        looped = true;
        pingPong = flags & kSamplePingPongLoop;
    }

    int64_t pos = fixedOf(voice->position);
    // A position outside the sample (set from outside the mixer) counts as the end of the sample:
    // without a loop the voice ends, with one it starts the loop again.
    if (voice->position.index < 0 || voice->position.index >= voice->length) {
        if (!looped) {
            endVoice(voice);
            return;
        }
        pos = sampleStart(s);
        voice->direction = 0;
    }
    // Outside the loop on arrival, in the direction of travel (placed there from outside the mixer,
    // or left there by a sustain loop let go of): a forward loop starts again, a ping-pong loop turns
    // at that end.
    if (looped && !pingPong && pos > rangeEnd(e)) pos = sampleStart(s);
    if (pingPong && (voice->direction == 0 ? pos > rangeEnd(e) : pos < sampleStart(s))) {
        pos = voice->direction ? sampleStart(s) : sampleStart(e - 1);
        voice->direction = !voice->direction;
    }
    if (qualityPath()) {
        voice->position = positionOf(pos);
        mixVoiceQuality(voice, out, frames, s, e, looped, pingPong);
        return;
    }
    if (!looped)
        mixNoLoop(voice, r, pos, frames);
    else if (pingPong)
        mixPingPongLoop(voice, r, pos, frames, s, e);
    else
        mixForwardLoop(r, pos, frames, s, e);
    voice->position = positionOf(pos);
}

void renderTick()
{
    ZSSMixerState& m = zssMixer;
    if (m.sequencerTick) {
        m.sequencerTick();
        if (m.module && m.module->tick == 0 && m.processRow) m.processRow();
        m.ticksRendered.fetch_add(1, std::memory_order_relaxed);
    }
    ZSSModule* module = m.module;
    const int used = std::min(module->voicesInUse, module->voiceCount);
    for (int i = 0; i < used; ++i) {
        ZSSVoice& v = module->voices[i];
        v.volumeDelta = v.panDelta = v.pitchOffset = v.frequencyDelta = 0;
    }
    for (ZSSChannel& channel : module->channels) {
        if (channel.volumeTick) channel.volumeTick(&channel);
        if (channel.effectTick) channel.effectTick(&channel);
    }
    for (int i = 0; i < used; ++i) {
        ZSSVoice* v = &module->voices[i];
        if (v->state != kVoiceFree) updateVoice(module, v);
    }
    mixBlock(module);

    const uint32_t flags = m.stateFlags.load();
    const int channels = channelsOf(m.format);
    int32_t* block = m.mixArea + m.blockStart * channels;
    if (flags & kStateLowPass) lowPassBlock(block, m.blockFrames, channels);
    if (flags & kStateHighPass) highPassBlock(block, m.blockFrames, channels);
}

}  // namespace zelk
