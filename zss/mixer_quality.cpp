// The mixer's band-limited path, for callers that ask for it (zssMixerQuality; the show never does):
// linear, cubic spline and windowed-sinc resampling, and volume ramping.
//
// Every resampler is one 8-tap filter: a row of 8 weights per 1/1024 of a frame, the taps from
// sample index - 3 to + 4, the unused taps of the shorter filters zero. The weights are integers
// summing to 2^14 in every row, so the arithmetic is exact and the portable and the wide kernels
// give the same sums (mixer_test compares them).
//
// A voice is resampled along its path in time, not in place: the samples it reads in one block are
// first laid out in order in a scratch row (a loop repeated after its end, a ping-pong loop mirrored
// at its turns, silence before and after a sample without a loop), so the filter reads, at a loop's
// end and at a turn, the samples that sound around it. Positions along that row are "unfolded": they
// only grow, and are folded back into the loop when the block ends.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "zss/mixer_local.h"
#include "zss/mixer_state.h"

namespace zelk {

namespace {

constexpr int kTaps = 8;
constexpr int kTapsBefore = 3;  // taps before the sample at the position
constexpr int kPhaseBits = 10;
constexpr int kPhases = 1 << kPhaseBits;
constexpr int kWeightBits = 14;
// The sinc's cut-off follows the step in quarter octaves: band b serves steps up to 2^(b/4).
constexpr int kSincBands = 13;
constexpr int kScratch = 4096;  // samples of the scratch row (a multiple of 8 beyond the taps)

constexpr double kPi = 3.141592653589793;

// Weight rows: [phase][8] per filter; the sinc's [band][phase][8].
std::vector<int16_t> gWeights[4];

// Rounds a row of weights to integers summing to exactly 2^14 (the rounding's remainder goes to the
// largest weight), so a constant signal passes unchanged.
void storeRow(const double* w, int16_t* row)
{
    double sum = 0;
    for (int k = 0; k < kTaps; ++k) sum += w[k];
    int total = 0, largest = 0;
    for (int k = 0; k < kTaps; ++k) {
        row[k] = static_cast<int16_t>(std::lround(w[k] / sum * (1 << kWeightBits)));
        total += row[k];
        if (std::abs(w[k]) > std::abs(w[largest])) largest = k;
    }
    row[largest] = static_cast<int16_t>(row[largest] + (1 << kWeightBits) - total);
}

void buildWeights()
{
    if (!gWeights[kZssLinear].empty()) return;
    for (int kind = kZssNearest; kind <= kZssSinc; ++kind)
        gWeights[kind].assign(static_cast<size_t>(kind == kZssSinc ? kSincBands : 1) * kPhases * kTaps, 0);
    for (int p = 0; p < kPhases; ++p) {
        const double f = (p + 0.5) / kPhases;  // the middle of the phase's range of fractions
        double w[kTaps] = {};
        w[kTapsBefore] = 1;
        storeRow(w, &gWeights[kZssNearest][p * kTaps]);
        std::fill(w, w + kTaps, 0.0);
        w[kTapsBefore] = 1 - f;
        w[kTapsBefore + 1] = f;
        storeRow(w, &gWeights[kZssLinear][p * kTaps]);
        // Catmull-Rom: the cubic through the four samples around the position with the slopes of
        // its neighbours.
        std::fill(w, w + kTaps, 0.0);
        w[kTapsBefore - 1] = 0.5 * (-f * f * f + 2 * f * f - f);
        w[kTapsBefore] = 0.5 * (3 * f * f * f - 5 * f * f + 2);
        w[kTapsBefore + 1] = 0.5 * (-3 * f * f * f + 4 * f * f + f);
        w[kTapsBefore + 2] = 0.5 * (f * f * f - f * f);
        storeRow(w, &gWeights[kZssCubic][p * kTaps]);
        for (int band = 0; band < kSincBands; ++band) {
            // Just under the output's Nyquist frequency, in the sample's own frequencies.
            const double cutoff = 0.97 * std::pow(2.0, -band / 4.0);
            for (int k = 0; k < kTaps; ++k) {
                const double d = k - kTapsBefore - f;  // the tap's distance from the position
                const double x = kPi * cutoff * d;
                const double sinc = std::abs(x) < 1e-9 ? 1.0 : std::sin(x) / x;
                // Blackman-Harris over the 8 taps' span, centred on the position.
                const double t = (d + kTaps / 2.0) / kTaps;
                const double window = 0.35875 - 0.48829 * std::cos(2 * kPi * t) + 0.14128 * std::cos(4 * kPi * t) -
                                      0.01168 * std::cos(6 * kPi * t);
                w[k] = cutoff * sinc * std::max(window, 0.0);
            }
            storeRow(w, &gWeights[kZssSinc][(static_cast<size_t>(band) * kPhases + p) * kTaps]);
        }
    }
}

// The sinc band for a step (32.32): the first whose steps reach it.
int sincBand(uint64_t step)
{
    const double s = static_cast<double>(step) / 4294967296.0;
    if (s <= 1.0) return 0;
    return std::min(kSincBands - 1, static_cast<int>(std::ceil(4.0 * std::log2(s) - 1e-9)));
}

// ---- Kernels -----------------------------------------------------------------------------------------

// A run's levels: 16.16 fixed-point levels in 1/64 steps of the voice's 0..255 level, each frame
// first adding its step (zero once the ramp is done).
struct Levels {
    int32_t a, stepA, b, stepB;
};

inline int32_t dotTaps(const int16_t* taps, const int16_t* weights)
{
    int32_t sum = 0;
    for (int k = 0; k < kTaps; ++k) sum += static_cast<int32_t>(taps[k]) * weights[k];
    return sum;
}

// The filtered sample, rounded, in 16-bit units; the level applied as the nearest mixer's 16-bit
// samples are: floor(v x level / 256), level in 1/64 steps.
inline int32_t filtered(int32_t sum) { return (sum + (1 << (kWeightBits - 1))) >> kWeightBits; }
inline int32_t leveled(int32_t v, int32_t level16) { return (v * (level16 >> 16)) >> 14; }

template <bool Stereo>
void runPortable(int32_t* out, const int16_t* row, int64_t pos, uint64_t step, int count, const int16_t* weights,
                 Levels& lv)
{
    for (int i = 0; i < count; ++i) {
        const int32_t index = static_cast<int32_t>(static_cast<uint64_t>(pos) >> 32);
        const uint32_t phase = static_cast<uint32_t>(pos) >> (32 - kPhaseBits);
        const int32_t v = filtered(dotTaps(row + index - kTapsBefore, weights + phase * kTaps));
        lv.a = static_cast<int32_t>(static_cast<uint32_t>(lv.a) + static_cast<uint32_t>(lv.stepA));
        out[0] += leveled(v, lv.a);
        if constexpr (Stereo) {
            lv.b = static_cast<int32_t>(static_cast<uint32_t>(lv.b) + static_cast<uint32_t>(lv.stepB));
            out[1] += leveled(v, lv.b);
        }
        out += Stereo ? 2 : 1;
        pos += static_cast<int64_t>(step);
    }
}

using RunKernel = void (*)(int32_t*, const int16_t*, int64_t, uint64_t, int, const int16_t*, Levels&);

#if defined(__x86_64__) || defined(__i386__)
// Four frames at a time: each frame's eight taps against its weight row in one multiply-add of
// 16-bit pairs, the four partial sums of four frames reduced by two horizontal adds; the levels of
// the four frames at once. The same integers as runPortable, in another order of exact additions.
template <bool Stereo>
__attribute__((target("avx2"))) void runWide(int32_t* out, const int16_t* row, int64_t pos, uint64_t step, int count,
                                             const int16_t* weights, Levels& lv)
{
    const int groups = count & ~3;
    const __m128i ramp = _mm_setr_epi32(1, 2, 3, 4);
    const __m128i round = _mm_set1_epi32(1 << (kWeightBits - 1));
    for (int i = 0; i < groups; i += 4) {
        __m128i products[4];
        for (int k = 0; k < 4; ++k) {
            const int32_t index = static_cast<int32_t>(static_cast<uint64_t>(pos) >> 32);
            const uint32_t phase = static_cast<uint32_t>(pos) >> (32 - kPhaseBits);
            const __m128i taps = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + index - kTapsBefore));
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + phase * kTaps));
            products[k] = _mm_madd_epi16(taps, w);
            pos += static_cast<int64_t>(step);
        }
        const __m128i sums = _mm_hadd_epi32(_mm_hadd_epi32(products[0], products[1]),
                                            _mm_hadd_epi32(products[2], products[3]));
        const __m128i v = _mm_srai_epi32(_mm_add_epi32(sums, round), kWeightBits);
        const __m128i a = _mm_add_epi32(_mm_set1_epi32(lv.a), _mm_mullo_epi32(_mm_set1_epi32(lv.stepA), ramp));
        lv.a = static_cast<int32_t>(static_cast<uint32_t>(lv.a) + 4u * static_cast<uint32_t>(lv.stepA));
        const __m128i ca = _mm_srai_epi32(_mm_mullo_epi32(v, _mm_srai_epi32(a, 16)), 14);
        if constexpr (Stereo) {
            const __m128i b = _mm_add_epi32(_mm_set1_epi32(lv.b), _mm_mullo_epi32(_mm_set1_epi32(lv.stepB), ramp));
            lv.b = static_cast<int32_t>(static_cast<uint32_t>(lv.b) + 4u * static_cast<uint32_t>(lv.stepB));
            const __m128i cb = _mm_srai_epi32(_mm_mullo_epi32(v, _mm_srai_epi32(b, 16)), 14);
            __m128i* o = reinterpret_cast<__m128i*>(out);
            _mm_storeu_si128(o, _mm_add_epi32(_mm_loadu_si128(o), _mm_unpacklo_epi32(ca, cb)));
            _mm_storeu_si128(o + 1, _mm_add_epi32(_mm_loadu_si128(o + 1), _mm_unpackhi_epi32(ca, cb)));
            out += 8;
        } else {
            __m128i* o = reinterpret_cast<__m128i*>(out);
            _mm_storeu_si128(o, _mm_add_epi32(_mm_loadu_si128(o), ca));
            out += 4;
        }
    }
    runPortable<Stereo>(out, row, pos, step, count - groups, weights, lv);
}
#endif

RunKernel runKernel(bool stereo)
{
#if defined(__x86_64__) || defined(__i386__)
    if (zssMixer.avx2Kernels) return stereo ? runWide<true> : runWide<false>;
#endif
    return stereo ? runPortable<true> : runPortable<false>;
}

// ---- The path in time --------------------------------------------------------------------------------

// The range a voice plays in this block: no loop (the whole sample, then silence), or a loop s..e - 1
// going on forever after it, forward or ping-pong.
struct Path {
    const void* data;
    bool wide;
    int32_t length;
    bool looped, pingPong;
    int32_t s, e;

    int64_t period() const { return pingPong ? 2 * int64_t{e - s} - 1 : int64_t{e - s}; }

    // Samples u, u + 1 ... of the path (unfolded index) into row[0..n), as 16-bit values.
    void fill(int16_t* row, int64_t u, int n) const
    {
        while (n > 0) {
            int64_t index, count;
            int direction = 1;
            if (u < 0) {
                index = -1;
                count = std::min<int64_t>(n, -u);
            } else if (!looped || u < e) {
                const int64_t end = looped ? e : length;
                index = u < end ? u : -1;
                count = u < end ? std::min<int64_t>(n, end - u) : n;
            } else {
                const int64_t loop = e - s;
                const int64_t r = (u - s) % period();
                if (r < loop) {
                    index = s + r;
                    count = std::min<int64_t>(n, loop - r);
                } else {
                    index = s + 2 * loop - 1 - r;
                    count = std::min<int64_t>(n, 2 * loop - 1 - r);
                    direction = -1;
                }
            }
            const int c = static_cast<int>(count);
            if (index < 0) {
                std::fill(row, row + c, int16_t{0});
            } else if (wide) {
                const int16_t* from = static_cast<const int16_t*>(data) + index;
                for (int i = 0; i < c; ++i) row[i] = from[i * direction];
            } else {
                const int8_t* from = static_cast<const int8_t*>(data) + index;
                for (int i = 0; i < c; ++i) row[i] = static_cast<int16_t>(from[i * direction] * 256);
            }
            row += c;
            u += count;
            n -= c;
        }
    }
};

int64_t startOf(int32_t index) { return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(index)) << 32); }

// One ramp's frames for a change of level.
int rampFramesFor(int32_t from, int32_t to)
{
    return to > from ? zssMixer.rampUpFrames : zssMixer.rampDownFrames;
}

// Renders frames frames along the path from unfolded position u, the levels moving towards their
// targets (16.16, 1/64 steps) by ramps of the set length.
void renderPath(const Path& path, int64_t& u, uint64_t step, int32_t* out, int frames, int channels,
                int32_t* level, const int32_t* target, int* rampLeft, const int16_t* weights, RunKernel kernel)
{
    alignas(16) int16_t row[kScratch + 16];
    // Frames per pass of the scratch row: its taps from the first frame's to the last's.
    const uint64_t perFrame = (step >> 32) + 1;
    const int chunkFrames = static_cast<int>(std::max<uint64_t>(1, (kScratch - kTaps - 2) / perFrame));
    while (frames > 0) {
        // The ramps, or the steady rest: each run has one level step per side, so it stops where the
        // first ramp ends.
        int n = std::min(frames, chunkFrames);
        int32_t stepOf[2] = {0, 0};
        for (int c = 0; c < 2; ++c) {
            if (rampLeft[c] <= 0) continue;
            n = std::min(n, rampLeft[c]);
            stepOf[c] = (target[c] - level[c]) / rampLeft[c];
        }
        Levels lv{level[0], stepOf[0], level[1], stepOf[1]};
        if (level[0] == 0 && level[1] == 0 && stepOf[0] == 0 && stepOf[1] == 0) {
            // Silent and staying so: only moved on.
            u += static_cast<int64_t>(step * static_cast<uint64_t>(n));
            out += n * channels;
            frames -= n;
            continue;
        }
        const int64_t first = (u >> 32) - kTapsBefore;
        const int64_t last = static_cast<int64_t>((static_cast<uint64_t>(u) + step * static_cast<uint64_t>(n - 1)) >> 32);
        const int span = static_cast<int>(last - first) + kTaps + 1;
        path.fill(row, first, span);
        kernel(out, row, u - startOf(static_cast<int32_t>(first)), step, n, weights, lv);
        u += static_cast<int64_t>(step * static_cast<uint64_t>(n));
        out += n * channels;
        frames -= n;
        const int32_t reached[2] = {lv.a, lv.b};
        for (int c = 0; c < 2; ++c) {
            if (rampLeft[c] <= 0) continue;
            rampLeft[c] -= n;
            // A ramp's last frame stands short of the target by the division's remainder: from the
            // next frame on, the target itself.
            level[c] = rampLeft[c] <= 0 ? target[c] : reached[c];
        }
    }
}

}  // namespace

// ---- Interface ---------------------------------------------------------------------------------------

int zssMixerQuality(int interpolation, int rampUpMicroseconds, int rampDownMicroseconds)
{
    if (interpolation < kZssNearest || interpolation > kZssSinc || rampUpMicroseconds < 0 ||
        rampDownMicroseconds < 0 || rampUpMicroseconds > 1000000 || rampDownMicroseconds > 1000000 ||
        zssMixer.rate <= 0) {
        zssStatus = kZssParameterRange;
        return 0;
    }
    std::lock_guard<std::recursive_mutex> hold(zssMixer.lock);
    buildWeights();
    ZSSMixerState& m = zssMixer;
    m.interpolation = interpolation;
    auto frames = [&](int us) { return static_cast<int>((static_cast<int64_t>(us) * m.rate + 500000) / 1000000); };
    m.rampUpFrames = frames(rampUpMicroseconds);
    m.rampDownFrames = frames(rampDownMicroseconds);
    m.tailCount = 0;
    return 1;
}

bool qualityPath() { return zssMixer.interpolation != kZssNearest || zssMixer.rampUpFrames > 0 || zssMixer.rampDownFrames > 0; }

void mixVoiceQuality(ZSSVoice* voice, int32_t* out, int frames, int32_t s, int32_t e, bool looped, bool pingPong)
{
    ZSSMixerState& m = zssMixer;
    const bool stereo = m.format & 2;
    const int channels = stereo ? 2 : 1;
    Path path{voice->data, (voice->sampleFlags & kSample16Bit) != 0, voice->length, looped, pingPong, s, e};
    const uint64_t step = (static_cast<uint64_t>(voice->step.whole) << 32) | voice->step.frac;

    // Levels: a note's first block starts from silence; every change ramps from where the last block ended.
    const int32_t target[2] = {std::clamp(stereo ? voice->rightVolume : voice->finalVolume, 0, 255) * 64 << 16,
                               stereo ? std::clamp(voice->leftVolume, 0, 255) * 64 << 16 : 0};
    // (A voice reused for a new note comes with the flags of the old one, so the flag is kept for
    // the note's first tick only.)
    if (voice->age <= 1 && !(voice->mixFlags & kMixNoteStarted)) {
        voice->mixLevel[0] = voice->mixLevel[1] = 0;
        voice->mixFlags = kMixNoteStarted;
    } else if (voice->age > 1) {
        voice->mixFlags &= ~kMixNoteStarted;
    }
    const bool ramping = m.rampUpFrames > 0 || m.rampDownFrames > 0;
    int32_t level[2], rampLeft[2];
    for (int c = 0; c < 2; ++c) {
        level[c] = ramping ? voice->mixLevel[c] : target[c];
        rampLeft[c] = level[c] == target[c] ? 0 : std::max(1, rampFramesFor(level[c], target[c]));
    }

    // Where the voice stands on its path. Once a loop has been passed, a position within it is taken
    // a period on, so that the taps behind it read the loop's end (or its turn) rather than what
    // lies before the loop.
    int64_t u = startOf(voice->position.index) | voice->position.frac;
    // Going down a ping-pong loop: the way back up, mirrored (from above the loop: its end).
    if (pingPong && voice->direction) u = std::max(startOf(2 * e - 1) - u, startOf(e));
    // (Only within the loop: a voice before it, let go of a sustain loop, plays on into it.)
    if (looped && (voice->mixFlags & kMixLooped) && u >= startOf(s) && u < startOf(e))
        u += startOf(static_cast<int32_t>(path.period()));

    const int16_t* weights = gWeights[m.interpolation].data();
    if (m.interpolation == kZssSinc) weights += static_cast<size_t>(sincBand(step)) * kPhases * kTaps;
    int rendered = frames;
    bool ended = false;
    if (!looped) {
        // Up to the sample's last frame, then the voice ends.
        const int64_t endPos = startOf(voice->length - 1) | 0xFFFFFFFFu;
        if (u > endPos) {
            rendered = 0;
        } else if (step > 0) {
            const uint64_t left = (static_cast<uint64_t>(endPos - u)) / step + 1;
            if (left < static_cast<uint64_t>(frames)) rendered = static_cast<int>(left);
        }
        ended = rendered < frames;
    }
    renderPath(path, u, step, out, rendered, channels, level, target, rampLeft, weights, runKernel(stereo));
    voice->mixLevel[0] = level[0];
    voice->mixLevel[1] = level[1];

    if (ended) {
        endVoice(voice);
        return;
    }
    // Folded back into the sample.
    if (looped && u >= startOf(e)) {
        voice->mixFlags |= kMixLooped;
        const uint64_t period = static_cast<uint64_t>(path.period()) << 32;
        const uint64_t loop = static_cast<uint64_t>(e - s) << 32;
        const uint64_t r = static_cast<uint64_t>(u - startOf(s)) % period;
        voice->direction = pingPong && r >= loop;
        u = startOf(s) + static_cast<int64_t>(voice->direction ? period - r : r);
    } else {
        voice->direction = 0;
    }
    voice->position = {static_cast<uint32_t>(u), static_cast<int32_t>(static_cast<uint64_t>(u) >> 32)};
}

}  // namespace zelk
