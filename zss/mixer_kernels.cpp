// The nearest-sample mixer's render kernels: a run of frames of one voice in one direction at fixed
// levels, the samples fetched one by one (portable) or by the processor's gather (AVX2), scaled and
// added eight lanes at a time. The routing of voices through loops is mixer.cpp's.
#include <algorithm>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "zss/mixer_kernels.h"
#include "zss/mixer_state.h"

namespace zelk {

namespace {

// What volumeTable holds for a sample at level h (0..255), computed: an 8-bit sample times h, a 16-bit
// one floor(sample x h / 256), which the arithmetic shift gives (mixer_test checks every entry). Either
// fits in 16 bits: |s8 x h| <= 128 x 255, and floor(s16 x h / 256) lies in -32640..32639.
template <bool Wide>
int32_t scaled(int32_t sample, int32_t level)
{
    return Wide ? (sample * level) >> 8 : sample * level;
}

// Adds scaled() of eight samples at eight levels to eight accumulators, in 16-bit lanes: the even
// lanes go to the first four accumulators, the odd lanes to the next four, each widened by shifts
// within its 32-bit word. A 16-bit sample is split as volumeTable splits it, high byte (signed) and
// low byte (unsigned): floor(s x h / 256) = high x h + (low x h >> 8), each product within 16 bits.
// (Vectors pass by reference: without a vector unit, by value would change the calling convention.)
template <bool Wide>
inline void addScaled(int32_t* out, const Lanes16& samples, const Lanes16& levels)
{
    Lanes16 contributions;
    if constexpr (Wide) {
        const LanesU16 low = reinterpret_cast<LanesU16>(samples) & 0xFF;
        const LanesU16 lowPart = (low * reinterpret_cast<LanesU16>(levels)) >> 8;
        contributions = (samples >> 8) * levels + reinterpret_cast<Lanes16>(lowPart);
    } else {
        contributions = samples * levels;
    }
    const LanesU32 words = reinterpret_cast<LanesU32>(contributions);
    Lanes32 low, high;
    std::memcpy(&low, out, sizeof low);
    std::memcpy(&high, out + 4, sizeof high);
    low += reinterpret_cast<Lanes32>(words << 16) >> 16;
    high += reinterpret_cast<Lanes32>(words) >> 16;
    std::memcpy(out, &low, sizeof low);
    std::memcpy(out + 4, &high, sizeof high);
}

// Frames gathered per pass (a multiple of 8): the samples at the positions are read one by one
// (nearest sample), then scaled and added eight lanes at a time, with no reads from the sample.
constexpr int kGatherFrames = 256;

// Where frame j of a group of eight goes in the gathered lanes so that addScaled() puts its
// contribution in place. Mono: frames 0..3 in the even lanes, 4..7 in the odd ones. Stereo: each pair
// of words holds frames (0, 2) and (1, 3) of four, so that a word repeated for the right and the left
// level gives, after the even / odd split, right and left of frames 0 and 1, then of 2 and 3.
constexpr int kMonoSlot[8] = {0, 2, 4, 6, 1, 3, 5, 7};
constexpr int kStereoSlot[8] = {0, 2, 1, 3, 4, 6, 5, 7};

template <bool Wide>
int16_t sampleAt(const void* data, int64_t pos)
{
    const int32_t index = static_cast<int32_t>(static_cast<uint64_t>(pos) >> 32);
    if constexpr (Wide)
        return static_cast<const int16_t*>(data)[index];
    else
        return static_cast<const int8_t*>(data)[index];
}

// Frames one at a time (what is left of a run after its groups of eight); answers where the next frame
// goes.
template <bool Stereo, bool Wide>
int32_t* renderFrames(int32_t* out, const void* data, int64_t& pos, int64_t delta, int count, int32_t levelA,
                      int32_t levelB)
{
    for (; count > 0; --count) {
        const int32_t sample = sampleAt<Wide>(data, pos);
        out[0] += scaled<Wide>(sample, levelA);
        if constexpr (Stereo) out[1] += scaled<Wide>(sample, levelB);
        out += Stereo ? 2 : 1;
        pos += delta;
    }
    return out;
}

// One kernel per layout, sample width and direction, the levels fixed for the run.
template <bool Stereo, bool Wide, bool Backward>
void renderRun(int32_t* out, const void* data, int64_t& position, uint64_t step, int count, int32_t levelA,
               int32_t levelB)
{
    constexpr int channels = Stereo ? 2 : 1;
    const int64_t delta = Backward ? -static_cast<int64_t>(step) : static_cast<int64_t>(step);
    const int16_t a = static_cast<int16_t>(levelA), b = static_cast<int16_t>(levelB);
    const Lanes16 levels = Stereo ? Lanes16{a, a, b, b, a, a, b, b} : Lanes16{a, a, a, a, a, a, a, a};
    const int* slot = Stereo ? kStereoSlot : kMonoSlot;
    int64_t pos = position;
    alignas(16) int16_t samples[kGatherFrames];
    for (int n; (n = std::min(count, kGatherFrames) & ~7) > 0; count -= n) {
        for (int g = 0; g < n; g += 8) {
            for (int j = 0; j < 8; ++j) {
                samples[g + slot[j]] = sampleAt<Wide>(data, pos);
                pos += delta;
            }
        }
        for (int g = 0; g < n; g += 8) {
            Lanes16 s;
            std::memcpy(&s, samples + g, sizeof s);
            if constexpr (Stereo) {
                // Each word of two samples once for the right and once for the left levels.
                const Lanes32 words = reinterpret_cast<Lanes32>(s);
                const Lanes16 first = reinterpret_cast<Lanes16>(__builtin_shufflevector(words, words, 0, 0, 1, 1));
                const Lanes16 second = reinterpret_cast<Lanes16>(__builtin_shufflevector(words, words, 2, 2, 3, 3));
                addScaled<Wide>(out, first, levels);
                addScaled<Wide>(out + 8, second, levels);
            } else {
                addScaled<Wide>(out, s, levels);
            }
            out += 8 * channels;
        }
    }
    renderFrames<Stereo, Wide>(out, data, pos, delta, count, levelA, levelB);
    position = pos;
}


const KernelTable kKernels = {
    {{renderRun<false, false, false>, renderRun<false, false, true>},
     {renderRun<false, true, false>, renderRun<false, true, true>}},
    {{renderRun<true, false, false>, renderRun<true, false, true>},
     {renderRun<true, true, false>, renderRun<true, true, true>}},
};

#if defined(__x86_64__) || defined(__i386__)
// ---- Kernels for processors with AVX2 ----------------------------------------------------------------
// The same sums, eight frames at a time, with the samples fetched by the processor's gather instead of
// one by one (bench/player_bench: the fetching was most of the kernels' time). Chosen at run time, so
// the build still runs on any x86 processor; the portable kernels above are the others' and the
// reference (mixer_test runs both).
//
// A gather reads four bytes per lane. Reading upwards from a sample would pass the sample's end, so
// each lane reads the four bytes that end with its sample (its high byte, or high half for 16-bit):
// the first frames of a forward run that stand below sample 3 (16-bit: 1) are done one by one, and so
// are the frames of a backward run once it gets below that.

// The sample index minus gatherBelow<Wide> is what the gather is given, in samples of its scale.
template <bool Wide>
constexpr int32_t gatherBelow = Wide ? 1 : 3;

// Frames of the run, from its start, that read no lower than sample `from`: a multiple of 8.
template <bool Backward>
int gatherableFrames(int32_t from, int64_t pos, uint64_t step, int count)
{
    const int64_t lowest = sampleStart(from);
    int64_t frames;
    if constexpr (Backward) {
        // Frames k = 0.. with pos - k x step >= lowest.
        const int64_t k = stepsBetween(lowest, pos, step, count);
        frames = k < 0 ? 0 : std::min<int64_t>(k + 1, count);
    } else {
        frames = pos >= lowest ? count : 0;
    }
    return static_cast<int>(frames) & ~7;
}

// Frames a forward run has to go one by one before it reaches sample `from` (all when it never does).
int framesBelow(int32_t from, int64_t pos, uint64_t step, int count)
{
    const int64_t lowest = sampleStart(from);
    if (pos >= lowest) return 0;
    if (step == 0) return count;
    const uint64_t distance = static_cast<uint64_t>(lowest) - static_cast<uint64_t>(pos);
    return static_cast<int>(std::min<uint64_t>((distance + step - 1) / step, static_cast<uint64_t>(count)));
}

// A run slower than this reads the eight frames of a group from a window of 32 bytes (32
// samples, or 16 of 16 bits): with frac < 1, frame 7 stands at most floor(frac + 7 x step) samples
// past frame 0 (backward: below it). The window is loaded once and each lane takes the word that
// holds its sample and shifts the sample to the top, where the gather leaves it: a few cycles, where
// a gather costs about as much as eight loads. The window ends with the group's highest sample
// (frame 7's, backward frame 0's), so it never reads past the run; frames below sample window - 1 go
// one by one.
template <bool Wide>
constexpr int32_t window = Wide ? 16 : 32;
template <bool Wide>
constexpr uint64_t windowStepMax = (static_cast<uint64_t>(window<Wide> - 1) << 32) / 7;

// Adds sample x level for eight lanes: the lanes hold samples sign-extended to 32 bits and levels
// 0..255 zero-extended, so each lane's pair product is sample x level (the high halves give sign x 0),
// exact, and shifted as scaled() shifts it.
template <bool Wide>
__attribute__((target("avx2"))) inline void addProducts(int32_t* out, const __m256i& samples, const __m256i& levels)
{
    __m256i product = _mm256_madd_epi16(samples, levels);
    if constexpr (Wide) product = _mm256_srai_epi32(product, 8);
    const __m256i sum = _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(out)), product);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), sum);
}

template <bool Stereo, bool Wide>
__attribute__((target("avx2"))) inline void addGathered(int32_t* out, const __m256i& samples, const __m256i& levels)
{
    if constexpr (Stereo) {
        // Lanes hold frames 0 1 4 5 | 2 3 6 7: paired with themselves they become 0 0 1 1 2 2 3 3 and
        // 4 4 5 5 6 6 7 7, the order of the accumulators.
        addProducts<Wide>(out, _mm256_unpacklo_epi32(samples, samples), levels);
        addProducts<Wide>(out + 8, _mm256_unpackhi_epi32(samples, samples), levels);
    } else {
        addProducts<Wide>(out, samples, levels);
    }
}

template <bool Stereo, bool Wide, bool Backward>
__attribute__((target("avx2"))) void renderRunAvx2(int32_t* out, const void* data, int64_t& position,
                                                    uint64_t step, int count, int32_t levelA, int32_t levelB)
{
    constexpr int channels = Stereo ? 2 : 1;
    const int64_t delta = Backward ? -static_cast<int64_t>(step) : static_cast<int64_t>(step);
    int64_t pos = position;
    const bool windowed = step <= windowStepMax<Wide>;
    const int32_t lowest = windowed ? window<Wide> - 1 : gatherBelow<Wide>;
    if constexpr (!Backward) {
        const int below = framesBelow(lowest, pos, step, count);
        out = renderFrames<Stereo, Wide>(out, data, pos, delta, below, levelA, levelB);
        count -= below;
    }
    const int gathered = gatherableFrames<Backward>(lowest, pos, step, count);
    if (gathered > 0) {
        // Positions of eight frames in two vectors of four, less gatherBelow samples (the window's
        // own indices: none less); taking the index halves of both gives frames 0 1 4 5 | 2 3 6 7
        // for stereo (addGathered pairs them up) and 0 1 2 3 | 4 5 6 7 for mono.
        constexpr int kOrder[2][8] = {{0, 1, 4, 5, 2, 3, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}};
        const int* order = kOrder[Stereo];
        const uint64_t first = static_cast<uint64_t>(pos - (windowed ? 0 : sampleStart(gatherBelow<Wide>)));
        const uint64_t d = static_cast<uint64_t>(delta);
        long long at[8];
        for (int k = 0; k < 8; ++k) at[k] = static_cast<long long>(first + d * static_cast<uint64_t>(order[k]));
        __m256i low = _mm256_set_epi64x(at[3], at[2], at[1], at[0]);
        __m256i high = _mm256_set_epi64x(at[7], at[6], at[5], at[4]);
        const __m256i advance = _mm256_set1_epi64x(static_cast<long long>(d * 8));
        const __m256i levels = Stereo ? _mm256_set_epi32(levelB, levelA, levelB, levelA, levelB, levelA, levelB, levelA)
                                      : _mm256_set1_epi32(levelA);
        const int* base = static_cast<const int*>(data);
        if (windowed) {
            // Sample r of the window is in word r / 4 (16-bit: r / 2), (3 - r % 4) bytes (1 - r % 2
            // halves) below the top.
            constexpr int kPerWord = Wide ? 2 : 4;
            const __m256i within = _mm256_set1_epi32(kPerWord - 1);
            const auto* bytes = static_cast<const uint8_t*>(data);
            uint64_t highest = Backward ? first : first + d * 7;
            for (int g = 0; g < gathered; g += 8) {
                const int32_t from = static_cast<int32_t>(highest >> 32) - (window<Wide> - 1);
                highest += d * 8;
                const __m256i index = _mm256_castps_si256(
                    _mm256_shuffle_ps(_mm256_castsi256_ps(low), _mm256_castsi256_ps(high), _MM_SHUFFLE(3, 1, 3, 1)));
                low = _mm256_add_epi64(low, advance);
                high = _mm256_add_epi64(high, advance);
                const __m256i r = _mm256_sub_epi32(index, _mm256_set1_epi32(from));
                const __m256i samples = _mm256_loadu_si256(
                    reinterpret_cast<const __m256i*>(bytes + static_cast<size_t>(from) * (Wide ? 2 : 1)));
                const __m256i word = _mm256_permutevar8x32_epi32(samples, _mm256_srli_epi32(r, Wide ? 1 : 2));
                const __m256i shift = _mm256_slli_epi32(_mm256_andnot_si256(r, within), Wide ? 4 : 3);
                const __m256i words = _mm256_sllv_epi32(word, shift);
                addGathered<Stereo, Wide>(out, _mm256_srai_epi32(words, Wide ? 16 : 24), levels);
                out += 8 * channels;
            }
        }
        for (int g = windowed ? gathered : 0; g < gathered; g += 8) {
            const __m256i index = _mm256_castps_si256(
                _mm256_shuffle_ps(_mm256_castsi256_ps(low), _mm256_castsi256_ps(high), _MM_SHUFFLE(3, 1, 3, 1)));
            low = _mm256_add_epi64(low, advance);
            high = _mm256_add_epi64(high, advance);
            const __m256i words = _mm256_i32gather_epi32(base, index, Wide ? 2 : 1);
            addGathered<Stereo, Wide>(out, _mm256_srai_epi32(words, Wide ? 16 : 24), levels);
            out += 8 * channels;
        }
        pos = static_cast<int64_t>(static_cast<uint64_t>(pos) + d * static_cast<uint64_t>(gathered));
    }
    renderFrames<Stereo, Wide>(out, data, pos, delta, count - gathered, levelA, levelB);
    position = pos;
}

const KernelTable kAvx2Kernels = {
    {{renderRunAvx2<false, false, false>, renderRunAvx2<false, false, true>},
     {renderRunAvx2<false, true, false>, renderRunAvx2<false, true, true>}},
    {{renderRunAvx2<true, false, false>, renderRunAvx2<true, false, true>},
     {renderRunAvx2<true, true, false>, renderRunAvx2<true, true, true>}},
};

#else
const KernelTable& kAvx2Kernels = kKernels;
#endif

}  // namespace

const KernelTable& nearestKernels() { return zssMixer.avx2Kernels ? kAvx2Kernels : kKernels; }

}  // namespace zelk
