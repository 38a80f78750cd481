// The IT module loader. In the show's profile it accepts instrument-mode modules with linear slides
// (format 2.02 or later); the full profile takes every IT file, making an instrument for each sample of
// a module without instruments and reading the old instrument layout. It copies what the player needs,
// decodes sample data (raw signed or unsigned PCM, delta-coded, ModPlug 4-bit ADPCM, or IT 2.14 / 2.15
// compressed, as each sample's flags say), pre-renders envelopes one value per tick and precomputes
// each instrument's note table. Every read goes through one bounds-checked reader over the given bytes;
// an offset, count or length that points outside them rejects the module (status 22), except sample
// data cut short, which the full profile keeps as far as it goes; every failure frees what the load
// had allocated.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "zss/it_format.h"
#include "zss/mixer_state.h"

namespace zelk {
namespace {

// Reads little-endian values at absolute offsets; a read outside the bytes yields 0 and marks the
// reader as failed, which the loader checks once per section.
class ByteReader {
public:
    // Null data counts as size 0, so any read from it fails instead of dereferencing it.
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

    // Subtracting from the size, not adding to the offset, keeps huge file values from wrapping
    // round. With size 10, offset 8 and count 3, the test is 3 <= 2 and fails.
    bool has(size_t offset, size_t count) const { return offset <= size_ && count <= size_ - offset; }
    bool failed() const { return failed_; }
    // Unchecked: the caller must first have tested the whole range with has().
    const uint8_t* at(size_t offset) const { return data_ + offset; }
    size_t size() const { return size_; }

    uint8_t u8(size_t offset) { return has(offset, 1) ? data_[offset] : fail(); }
    int8_t s8(size_t offset) { return static_cast<int8_t>(u8(offset)); }
    uint16_t u16(size_t offset)
    {
        if (!has(offset, 2)) return fail();
        // Built from single bytes, so neither the host's byte order nor the alignment of the
        // offset matters.
        return static_cast<uint16_t>(data_[offset] | (data_[offset + 1] << 8));
    }
    int16_t s16(size_t offset) { return static_cast<int16_t>(u16(offset)); }
    uint32_t u32(size_t offset)
    {
        if (!has(offset, 4)) return fail();
        return static_cast<uint32_t>(data_[offset]) | (static_cast<uint32_t>(data_[offset + 1]) << 8) |
               (static_cast<uint32_t>(data_[offset + 2]) << 16) | (static_cast<uint32_t>(data_[offset + 3]) << 24);
    }
    int32_t s32(size_t offset) { return static_cast<int32_t>(u32(offset)); }

private:
    uint8_t fail()
    {
        // Sticky: later good reads don't clear it, so one late check covers many reads.
        failed_ = true;
        return 0;
    }
    const uint8_t* data_;
    size_t size_;
    bool failed_ = false;
};

// Reads bits least significant first from one compressed block, never beyond it.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : data_(data), bits_(size * 8) {}
    // False when the block has fewer than count bits left.
    bool read(int count, uint32_t* value)
    {
        // position_ never passes bits_, so the subtraction can't wrap. On failure neither the
        // position nor *value changes.
        if (static_cast<size_t>(count) > bits_ - position_) return false;
        // From byte 0xB4 (10110100), a read of 3 bits gives 4 (bits 0, 0, 1) and the next read of
        // 3 gives 6 (bits 0, 1, 1).
        uint32_t v = 0;
        for (int i = 0; i < count; ++i, ++position_)
            v |= static_cast<uint32_t>((data_[position_ >> 3] >> (position_ & 7)) & 1) << i;
        *value = v;
        return true;
    }

private:
    const uint8_t* data_;
    size_t bits_;
    size_t position_ = 0;
};

// 2^20 x 2^(k/12), rounded: the semitone constants of the note frequencies.
const float kSemitones[12] = {1048576.0f, 1110928.0f, 1176987.0f, 1246974.0f, 1321123.0f, 1399681.0f,
                              1482910.0f, 1571089.0f, 1664511.0f, 1763488.0f, 1868350.0f, 1979448.0f};

constexpr int32_t kDefaultC5Speed = 8363;
constexpr int32_t kSlowestC5Speed = 256;

// Moves the value's top bit to bit 31 and shifts it back arithmetically: 6 at width 3 (110)
// becomes -2. The width must be 1 to 32.
int32_t signExtend(uint32_t v, int width) { return static_cast<int32_t>(v << (32 - width)) >> (32 - width); }

// Saturating conversion for values computed from file fields that may not fit.
int32_t truncToInt32(double v)
{
    // Written as a negated comparison so that NaN also ends here and never reaches the cast, which
    // would be undefined for it.
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// The contents are uninitialised, and null is returned when memory runs out. `wide` must be the
// same when the data is freed.
void* allocateSampleData(int32_t length, bool wide)
{
    if (wide) return new (std::nothrow) int16_t[static_cast<size_t>(length)];
    return new (std::nothrow) int8_t[static_cast<size_t>(length)];
}

void freeSampleData(void* data, bool wide)
{
    // delete[] has to see the element type used at allocation; a null pointer is fine in both
    // branches.
    if (wide)
        delete[] static_cast<int16_t*>(data);
    else
        delete[] static_cast<int8_t*>(data);
}

// ---- IT 2.14 / 2.15 decompression -------------------------------------------------------------------

// Decodes count samples of one block. IT 2.15 data is integrated twice: the decoded deltas sum into a
// second accumulator, which is the output. Returns false on a bit width the format has no meaning for
// or a block that ends before its samples do.
template <bool Wide>
bool decodeBlock(BitReader& bits, int count, bool twice, std::conditional_t<Wide, int16_t, int8_t>* out, int& produced)
{
    constexpr int startWidth = Wide ? 17 : 9;
    constexpr int extraBits = Wide ? 4 : 3;
    constexpr uint32_t mask = Wide ? 0xFFFF : 0xFF;
    int width = startWidth;
    uint32_t accumulator = 0, second = 0;
    for (produced = 0; produced < count;) {
        if (width < 1 || width > startWidth) return false;
        uint32_t v;
        if (!bits.read(width, &v)) return false;
        int32_t delta;
        if (width <= 6) {
            if (v == (1u << (width - 1))) {
                uint32_t n;
                if (!bits.read(extraBits, &n)) return false;
                const int next = static_cast<int>(n) + 1;
                width = next < width ? next : next + 1;
                continue;
            }
            delta = signExtend(v, width);
        } else if (width < startWidth) {
            const uint32_t border = (mask >> (startWidth - width)) - (Wide ? 8 : 4);
            if (v > border && v <= border + (Wide ? 16 : 8)) {
                const int next = static_cast<int>(v - border);
                width = next < width ? next : next + 1;
                continue;
            }
            delta = signExtend(v, width);
        } else {
            if (v & (mask + 1)) {
                width = static_cast<int>((v + 1) & 0xFF);
                if (!Wide && width >= startWidth) width += 1;
                continue;
            }
            delta = signExtend(v & mask, Wide ? 16 : 8);
        }
        accumulator = (accumulator + static_cast<uint32_t>(delta)) & mask;
        second = (second + accumulator) & mask;
        out[produced++] = static_cast<std::conditional_t<Wide, int16_t, int8_t>>(twice ? second : accumulator);
    }
    return true;
}

// The fewest bytes length compressed samples can take: each block's count and at least a bit a sample.
// Checked before anything is allocated, so a huge length in a short file is rejected cheaply.
bool compressedFits(const ByteReader& in, size_t offset, int32_t length, bool wide)
{
    const size_t perBlock = it::kCompressedBlockBytes / (wide ? 2 : 1);
    size_t need = 0;
    for (size_t left = static_cast<size_t>(length); left > 0;) {
        const size_t c = std::min(left, perBlock);
        // For 70000 8-bit samples: two full blocks of 2 + 4096 bytes and one of 2 + 558, 8756 in
        // all.
        need += 2 + (c + 7) / 8;
        left -= c;
        // Tested after each block, so a huge length stops at the first block that can't fit.
        if (!in.has(offset, need)) return false;
    }
    return true;
}

// Decodes up to length samples into out; returns how many are there (fewer when the data ends or breaks
// first) and leaves *offset after the last whole block read.
int32_t decompressSample(ByteReader& in, size_t* offset, int32_t length, bool wide, bool twice, void* out)
{
    const int perBlock = static_cast<int>(it::kCompressedBlockBytes / (wide ? 2 : 1));
    int32_t done = 0;
    while (done < length) {
        if (!in.has(*offset, 2)) break;
        const size_t blockBytes = in.u16(*offset);
        if (!in.has(*offset + 2, blockBytes)) break;
        BitReader bits(in.at(*offset + 2), blockBytes);
        const int count = std::min(perBlock, length - done);
        int produced = 0;
        const bool ok = wide ? decodeBlock<true>(bits, count, twice, static_cast<int16_t*>(out) + done, produced)
                             : decodeBlock<false>(bits, count, twice, static_cast<int8_t*>(out) + done, produced);
        done += produced;
        *offset += 2 + blockBytes;
        if (!ok) break;
    }
    return done;
}

// ---- Samples -----------------------------------------------------------------------------------------

// Raw PCM as the conversion flags describe it: signed or unsigned, little- or big-endian 16-bit, and
// optionally delta-coded (each value the difference from the one before).
void convertRaw(const uint8_t* raw, int32_t length, bool wide, int convert, void* out)
{
    const bool isSigned = convert & it::kCvtSigned, bigEndian = convert & it::kCvtBigEndian,
               delta = convert & it::kCvtDelta;
    // May wrap freely: only the low 8 or 16 bits are stored.
    uint32_t sum = 0;
    for (int32_t i = 0; i < length; ++i) {
        uint32_t v;
        if (wide) {
            const uint8_t lo = raw[2 * i + (bigEndian ? 1 : 0)], hi = raw[2 * i + (bigEndian ? 0 : 1)];
            v = static_cast<uint32_t>(lo | (hi << 8));
            // Flipping the top bit moves unsigned data to signed: 0x8000, the unsigned middle,
            // becomes 0.
            if (!isSigned) v ^= 0x8000;
        } else {
            v = raw[i];
            if (!isSigned) v ^= 0x80;
        }
        // Updates the running sum and makes it the output. The 8-bit deltas 5 and 0xFE give 5 and
        // 259, stored as 3.
        if (delta) v = sum += v;
        if (wide)
            static_cast<int16_t*>(out)[i] = static_cast<int16_t>(v & 0xFFFF);
        else
            static_cast<int8_t*>(out)[i] = static_cast<int8_t>(v & 0xFF);
    }
}

bool isAdpcm(int convert, bool wide, bool compressed)
{
    // Must be decided before convertRaw, which would read 0xFF as signed, big-endian and delta all
    // at once.
    return convert == it::kCvtModPlugAdpcm && !wide && !compressed;
}

// Two samples share a byte, rounded up: 5 samples take 16 + 3 = 19 bytes.
size_t adpcmBytes(int32_t length) { return it::kAdpcmTableBytes + (static_cast<size_t>(length) + 1) / 2; }

void decodeAdpcm(const uint8_t* raw, int32_t length, int8_t* out)
{
    const uint8_t* steps = raw;
    const uint8_t* nibbles = raw + it::kAdpcmTableBytes;
    uint8_t sum = 0;
    for (int32_t i = 0; i < length; ++i) {
        // Even samples use the low nibble of their byte, odd ones the high nibble.
        const int nibble = (nibbles[i / 2] >> (4 * (i % 2))) & 15;
        // Adding modulo 256 makes signed steps work in unsigned arithmetic: 0xFF steps down by 1.
        sum = static_cast<uint8_t>(sum + steps[nibble]);
        out[i] = static_cast<int8_t>(sum);
    }
}

// Each output index is mapped back to a source position, and its two neighbours are blended by the
// fraction. At ratio 2 the samples 0, 10 become 0, 5, 10, 10. The cast truncates toward zero, and
// length must be at least 1.
template <typename T>
void resampleInto(const T* from, int32_t length, T* to, int32_t newLength, float ratio)
{
    const float inverse = 1.0f / ratio;
    for (int32_t i = 0; i < newLength; ++i) {
        const float x = static_cast<float>(i) * inverse;
        const int32_t k = static_cast<int32_t>(x);
        const float f = x - static_cast<float>(k);
        float a, b;
        // At or past the last sample there is no right-hand neighbour, so its value is held.
        if (k >= length - 1) {
            a = b = from[length - 1];
        } else {
            a = from[k];
            b = from[k + 1];
        }
        to[i] = static_cast<T>((1.0f - f) * a + f * b);
    }
}

// Up to the output rate, linear interpolation; loop points scale with the length.
int resampleSample(ZSSSample& s, int rate)
{
    const bool wide = s.flags & kSample16Bit;
    const float ratio = static_cast<float>(rate) / static_cast<float>(s.c5Speed);
    const float product = static_cast<float>(s.length) * ratio;
    // Tested before the cast, which is undefined for values outside int32; the negated form
    // catches NaN too.
    if (!(product < 2147483647.0f)) return kZssNoMemory;
    const int32_t newLength = static_cast<int32_t>(product);
    void* data = allocateSampleData(newLength, wide);
    if (!data) return kZssNoMemory;
    if (wide)
        resampleInto(static_cast<const int16_t*>(s.data), s.length, static_cast<int16_t*>(data), newLength, ratio);
    else
        resampleInto(static_cast<const int8_t*>(s.data), s.length, static_cast<int8_t*>(data), newLength, ratio);
    // The old data goes only after the new buffer is filled; on the earlier returns the sample
    // still owns it and zssFreeModule frees it.
    freeSampleData(s.data, wide);
    s.data = data;
    // Keeps the file's speed, while c5Speed becomes the output rate: the data has grown by the
    // same ratio, so the pitch calculated from it stays the same.
    s.sourceRate = s.c5Speed;
    s.c5Speed = rate;
    s.length = newLength;
    // Float rounding could carry a point past the truncated new length, so each is capped there.
    for (int32_t* point : {&s.loopStart, &s.loopEnd, &s.sustainStart, &s.sustainEnd})
        *point = std::min(truncToInt32(static_cast<float>(*point) * ratio), newLength);
    return kZssOk;
}

// What one load needs beside the bytes.
struct LoadContext {
    bool full;         // the full profile
    int resample;
    int shortSamples;  // samples whose data the file cut short (full profile)
};

// How one sample's data is stored.
struct SampleCoding {
    bool wide, compressed, adpcm;
    int convert;
};

size_t bytesLeft(const ByteReader& in, size_t offset) { return in.has(offset, 0) ? in.size() - offset : 0; }

// The most samples the bytes from offset could hold: a compressed sample takes at least a bit each.
int32_t framesThatFit(const ByteReader& in, size_t offset, int32_t length, const SampleCoding& c)
{
    const size_t left = bytesLeft(in, offset);
    size_t most;
    if (c.compressed) most = left > SIZE_MAX / 8 ? SIZE_MAX : left * 8;
    else if (c.adpcm) most = left < it::kAdpcmTableBytes ? 0 : (left - it::kAdpcmTableBytes) * 2;
    else most = left / (c.wide ? 2 : 1);
    return static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(length), most));
}

// Decodes up to length samples of one channel at *offset into out, moving *offset past them; returns
// how many are there.
int32_t decodeChannel(ByteReader& in, size_t* offset, int32_t length, const SampleCoding& c, void* out)
{
    if (c.compressed) {
        // The delta flag selects IT 2.15's second integration; compressed data is always signed.
        return decompressSample(in, offset, length, c.wide, c.convert & it::kCvtDelta, out);
    }
    const int32_t frames = framesThatFit(in, *offset, length, c);
    if (frames <= 0) return 0;
    if (c.adpcm) {
        decodeAdpcm(in.at(*offset), frames, static_cast<int8_t*>(out));
        *offset += adpcmBytes(length);
    } else {
        convertRaw(in.at(*offset), frames, c.wide, c.convert, out);
        *offset += static_cast<size_t>(length) * (c.wide ? 2 : 1);
    }
    return frames;
}

// A stereo sample plays as the mean of its two sides, over the frames both have.
template <typename T>
void mixDown(T* left, const T* right, int32_t frames)
{
    for (int32_t i = 0; i < frames; ++i) left[i] = static_cast<T>((left[i] + right[i]) >> 1);
}

int decodeStereoSide(ByteReader& in, size_t* offset, int32_t frames, const SampleCoding& c, ZSSSample& s)
{
    void* right = allocateSampleData(frames, c.wide);
    if (!right) return kZssNoMemory;
    const int32_t both = decodeChannel(in, offset, frames, c, right);
    if (c.wide) mixDown(static_cast<int16_t*>(s.data), static_cast<const int16_t*>(right), both);
    else mixDown(static_cast<int8_t*>(s.data), static_cast<const int8_t*>(right), both);
    freeSampleData(right, c.wide);
    return kZssOk;
}

int loadSample(ByteReader& in, size_t header, LoadContext& load, ZSSSample& s)
{
    if (!in.has(header, it::kSmpHeaderSize)) return kZssModuleDamaged;
    s.globalVolume = in.u8(header + it::kSmpGlobalVolume);
    s.flags = in.u8(header + it::kSmpFlags);
    s.defaultVolume = in.u8(header + it::kSmpDefaultVolume);
    s.defaultPan = in.u8(header + it::kSmpDefaultPan);
    const int convert = in.u8(header + it::kSmpConvert);
    const uint32_t length = in.u32(header + it::kSmpLength);
    s.loopStart = in.s32(header + it::kSmpLoopStart);
    s.loopEnd = in.s32(header + it::kSmpLoopEnd);
    s.c5Speed = in.s32(header + it::kSmpC5Speed);
    s.sustainStart = in.s32(header + it::kSmpSustainStart);
    s.sustainEnd = in.s32(header + it::kSmpSustainEnd);
    const size_t dataOffset = in.u32(header + it::kSmpDataOffset);
    s.vibratoSpeed = in.u8(header + it::kSmpVibratoSpeed);
    s.vibratoDepth = in.u8(header + it::kSmpVibratoDepth);
    s.vibratoSweep = in.u8(header + it::kSmpVibratoSweep);
    s.vibratoWaveform = in.u8(header + it::kSmpVibratoWaveform);
    s.sourceRate = -1;
    if (load.full) {
        // A rate of 0 means the format's default, and trackers play nothing slower than 256 Hz.
        if (s.c5Speed == 0) s.c5Speed = kDefaultC5Speed;
        s.c5Speed = std::max(s.c5Speed, kSlowestC5Speed);
    }
    if (length > INT32_MAX) return kZssModuleDamaged;
    s.length = static_cast<int32_t>(length);
    if (s.length == 0) return kZssOk;

    const bool wide = s.flags & kSample16Bit;
    const bool compressed = s.flags & it::kSmpFlagCompressed;
    const SampleCoding coding{wide, compressed, isAdpcm(convert, wide, compressed), convert};
    if (load.full) {
        // Only what the bytes can hold is allocated, so a huge length in a short file costs nothing.
        s.length = framesThatFit(in, dataOffset, s.length, coding);
        if (s.length == 0) {
            load.shortSamples += 1;
            return kZssOk;
        }
    } else {
        // Stereo samples are read as mono: only the first length samples.
        const size_t bytes = coding.adpcm ? adpcmBytes(s.length) : static_cast<size_t>(s.length) * (wide ? 2 : 1);
        if (compressed ? !compressedFits(in, dataOffset, s.length, wide) : !in.has(dataOffset, bytes))
            return kZssModuleDamaged;
    }
    s.data = allocateSampleData(s.length, wide);
    if (!s.data) return kZssNoMemory;
    size_t offset = dataOffset;
    const int32_t decoded = decodeChannel(in, &offset, s.length, coding, s.data);
    if (decoded < static_cast<int32_t>(length)) {
        if (!load.full) return kZssModuleDamaged;
        load.shortSamples += 1;
        s.length = decoded;
        if (decoded == 0) {
            freeSampleData(s.data, wide);
            s.data = nullptr;
        }
    } else if (load.full && (s.flags & it::kSmpFlagStereo)) {
        // The right side follows the left one whole (a compressed side is a stream of its own).
        const int status = decodeStereoSide(in, &offset, s.length, coding, s);
        if (status != kZssOk) return status;
    }
    if (load.resample && s.c5Speed > 0 && s.c5Speed < zssMixer.rate && s.length > 2)
        return resampleSample(s, zssMixer.rate);
    return kZssOk;
}

// ---- Instruments -------------------------------------------------------------------------------------

// An envelope's nodes as a file stores them, in either instrument layout.
struct EnvelopeNodes {
    int flags = 0;
    int count = 0;
    int sustainBegin = 0, sustainEnd = 0, loopBegin = 0, loopEnd = 0;  // node numbers
    int32_t ticks[it::kEnvMaxNodes] = {};
    int32_t values[it::kEnvMaxNodes] = {};
};

// One value per tick from the nodes, linear between them.
int renderEnvelope(const EnvelopeNodes& n, ZSSEnvelope& env)
{
    env.flags = n.flags;
    // An envelope without nodes is empty: no table, and it never runs.
    if (n.count == 0) return kZssOk;
    env.sustainStart = n.ticks[n.sustainBegin];
    env.sustainEnd = n.ticks[n.sustainEnd];
    env.loopStart = n.ticks[n.loopBegin];
    env.loopEnd = n.ticks[n.loopEnd];
    env.length = n.ticks[n.count - 1];

    env.table = new (std::nothrow) int8_t[static_cast<size_t>(env.length) + 1];
    if (!env.table) return kZssNoMemory;
    for (int32_t t = 0; t <= env.length; ++t) {
        int k = 0;
        while (k < n.count - 1 && n.ticks[k] < t) ++k;
        int l = k;
        while (l > 0 && n.ticks[l] > t) --l;
        int32_t v;
        if (l == k) {
            v = n.values[k];
        } else {
            const int32_t tk = n.ticks[k], tl = n.ticks[l];
            v = ((t - tl) * n.values[k] + (tk - t) * n.values[l]) / (tk - tl);
        }
        env.table[t] = static_cast<int8_t>(v);
    }
    return kZssOk;
}

int loadEnvelope(ByteReader& in, size_t at, ZSSEnvelope& env)
{
    EnvelopeNodes n;
    n.flags = in.u8(at + it::kEnvFlags);
    n.count = in.u8(at + it::kEnvNodeCount);
    n.sustainBegin = in.u8(at + it::kEnvSustainBegin);
    n.sustainEnd = in.u8(at + it::kEnvSustainEnd);
    n.loopBegin = in.u8(at + it::kEnvLoopBegin);
    n.loopEnd = in.u8(at + it::kEnvLoopEnd);
    if (n.count > it::kEnvMaxNodes) return kZssModuleDamaged;
    for (int node : {n.sustainBegin, n.sustainEnd, n.loopBegin, n.loopEnd})
        if (node >= it::kEnvMaxNodes) return kZssModuleDamaged;
    // Every node slot is read: a loop may name a node past the count.
    for (int k = 0; k < it::kEnvMaxNodes; ++k) {
        n.values[k] = in.s8(at + it::kEnvNodes + k * it::kEnvNodeSize);
        n.ticks[k] = in.s16(at + it::kEnvNodes + k * it::kEnvNodeSize + 1);
        if (k < n.count && n.ticks[k] < 0) return kZssModuleDamaged;
    }
    if (n.count == 0) {
        env.flags = n.flags;
        return kZssOk;
    }
    return renderEnvelope(n, env);
}

// The frequency of a keyboard note for a sample: note 60 plays at the C5 speed.
int32_t noteFrequency(int note, int32_t c5Speed)
{
    return truncToInt32(kSemitones[note % 12] / std::exp2(9 - note / 12) * c5Speed / 65536.0);
}

// The instrument the full profile makes for each sample of a module without instruments: every key
// plays its own note of the sample, at full instrument volume, without envelopes, cut by the next note.
void sampleModeInstrument(ZSSModule* module, int sample, ZSSInstrument& ins)
{
    ins.globalVolume = 128;
    ins.defaultPan = 0x80 | 32;
    ins.pitchPanCentre = 60;
    ins.newNoteAction = it::kNnaCut;
    ZSSSample* s = &module->samples[sample];
    for (int k = 0; k < kNoteCount; ++k) ins.notes[k] = {s, noteFrequency(k, s->c5Speed)};
}

// Both instrument layouts keep the keyboard at the same place.
void loadKeyboard(ByteReader& in, size_t header, const ZSSModule* module, ZSSInstrument& ins)
{
    for (int k = 0; k < kNoteCount; ++k) {
        const int note = in.u8(header + it::kInsKeyboard + 2 * k);
        const int sample = in.u8(header + it::kInsKeyboard + 2 * k + 1);
        // A key naming no sample of this module, or no note, plays nothing.
        if (sample == 0 || sample > module->sampleCount || note >= kNoteCount) {
            ins.notes[k] = {nullptr, 0};
            continue;
        }
        ZSSSample* s = &module->samples[sample - 1];
        // The keyboard's note byte, not the key, chooses the pitch.
        ins.notes[k] = {s, noteFrequency(note, s->c5Speed)};
    }
}

// The layout of formats before 2.00: a volume envelope alone, no pan or volume settings of its own.
int loadOldInstrument(ByteReader& in, size_t header, ZSSModule* module, ZSSInstrument& ins)
{
    if (!in.has(header, it::kOldInsBytesRead)) return kZssModuleDamaged;
    ins.globalVolume = 128;
    ins.defaultPan = 0x80 | 32;
    ins.pitchPanCentre = 60;
    // Its fade counter starts at half the new one's, so each step is twice as large.
    ins.fadeOut = 2 * in.u16(header + it::kOldInsFadeOut);
    ins.newNoteAction = in.u8(header + it::kOldInsNewNoteAction);
    if (in.u8(header + it::kOldInsDuplicateNoteCheck)) {
        ins.duplicateCheckType = it::kDctNote;
        ins.duplicateCheckAction = it::kDcaCut;
    }
    loadKeyboard(in, header, module, ins);

    EnvelopeNodes n;
    n.flags = in.u8(header + it::kOldInsEnvelopeFlags) & 7;
    while (n.count < it::kOldInsNodeCount) {
        const int tick = in.u8(header + it::kOldInsNodes + 2 * n.count);
        if (tick == it::kOldInsNodesEnd) break;
        n.ticks[n.count] = tick;
        n.values[n.count] = std::min<int>(in.u8(header + it::kOldInsNodes + 2 * n.count + 1), 64);
        n.count += 1;
    }
    // Node numbers past the last node mean the last node.
    const int last = std::max(n.count - 1, 0);
    n.loopBegin = std::min<int>(in.u8(header + it::kOldInsLoopBegin), last);
    n.loopEnd = std::min<int>(in.u8(header + it::kOldInsLoopEnd), last);
    n.sustainBegin = std::min<int>(in.u8(header + it::kOldInsSustainBegin), last);
    n.sustainEnd = std::min<int>(in.u8(header + it::kOldInsSustainEnd), last);
    return renderEnvelope(n, ins.volumeEnvelope);
}

int loadInstrument(ByteReader& in, size_t header, ZSSModule* module, ZSSInstrument& ins)
{
    if (!in.has(header, it::kInsBytesRead)) return kZssModuleDamaged;
    ins.newNoteAction = in.u8(header + it::kInsNewNoteAction);
    ins.duplicateCheckType = in.u8(header + it::kInsDuplicateCheckType);
    ins.duplicateCheckAction = in.u8(header + it::kInsDuplicateCheckAction);
    ins.fadeOut = in.s16(header + it::kInsFadeOut);
    ins.pitchPanSeparation = in.s8(header + it::kInsPitchPanSeparation);
    ins.pitchPanCentre = in.u8(header + it::kInsPitchPanCentre);
    ins.globalVolume = in.u8(header + it::kInsGlobalVolume);
    ins.defaultPan = in.u8(header + it::kInsDefaultPan);
    ins.randomVolume = in.u8(header + it::kInsRandomVolume);
    ins.randomPan = in.u8(header + it::kInsRandomPan);
    ins.filterCutoff = in.u8(header + it::kInsFilterCutoff);
    ins.filterResonance = in.u8(header + it::kInsFilterResonance);
    loadKeyboard(in, header, module, ins);
    for (auto [offset, env] : {std::pair{it::kInsVolumeEnvelope, &ins.volumeEnvelope},
                               std::pair{it::kInsPanEnvelope, &ins.panEnvelope},
                               std::pair{it::kInsPitchEnvelope, &ins.pitchEnvelope}}) {
        const int status = loadEnvelope(in, header + offset, *env);
        if (status != kZssOk) return status;
    }
    return kZssOk;
}

// ---- Patterns ----------------------------------------------------------------------------------------

int emptyPattern(ZSSPattern& p)
{
    // 64 rows, each ended by its 0 byte.
    p.rows = it::kEmptyPatternRows;
    // One byte per row, so the length equals the row count.
    p.dataLength = it::kEmptyPatternRows;
    // The trailing parentheses zero the bytes; without them the rows would have no end marks.
    p.data = new (std::nothrow) uint8_t[it::kEmptyPatternRows]();
    return p.data ? kZssOk : kZssNoMemory;
}

int loadPattern(ByteReader& in, size_t offset, ZSSPattern& p)
{
    // Offset 0 stands for an empty pattern, so the file header is never read as one.
    if (offset == 0) return emptyPattern(p);
    if (!in.has(offset, it::kPatHeaderSize)) return kZssModuleDamaged;
    const size_t length = in.u16(offset + it::kPatPackedLength);
    p.rows = in.u16(offset + it::kPatRows);
    if (!in.has(offset + it::kPatHeaderSize, length)) return kZssModuleDamaged;
    // At least one byte is allocated even for a packed length of 0; dataLength still records 0.
    p.data = new (std::nothrow) uint8_t[std::max<size_t>(length, 1)];
    if (!p.data) return kZssNoMemory;
    // The packed rows are copied as they are, without being decoded or checked against the row
    // count here.
    std::memcpy(p.data, in.at(offset + it::kPatHeaderSize), length);
    p.dataLength = static_cast<int32_t>(length);
    return kZssOk;
}

// ---- Module ------------------------------------------------------------------------------------------

// The order list holds something other than 254 before its end or its first 255.
bool hasPlayableOrder(ByteReader& in, int orderCount)
{
    for (int i = 0; i < orderCount; ++i) {
        const int order = in.u8(it::kOrders + i);
        // The list 254, 254, 255, 3 has nothing to play, since the song ends before the 3; 254, 3
        // is playable.
        if (order == it::kOrderEnd) return false;
        if (order != it::kOrderSkip) return true;
    }
    return false;
}

ZSSModule* reject(int status)
{
    zssStatus = status;
    return nullptr;
}

// For failures once the module exists; before that, reject alone is enough.
ZSSModule* fail(ZSSModule* module, int status)
{
    zssFreeModule(module);
    return reject(status);
}

}  // namespace

ZSSModule* zssLoadIt(const uint8_t* bytes, size_t byteCount, int resample)
{
    return zssLoadItWith(bytes, byteCount, ZSSLoadOptions{kZssProfileShow, resample, 0});
}

ZSSModule* zssLoadItWith(const uint8_t* bytes, size_t byteCount, const ZSSLoadOptions& options)
{
    ByteReader in(bytes, byteCount);
    if (!in.has(0, it::kHeaderSize)) return reject(kZssModuleDamaged);
    const bool full = options.profile == kZssProfileFull;
    if (!full && options.profile != kZssProfileShow) return reject(kZssParameterRange);
    const int voiceCount = options.voices > 0 ? options.voices : full ? kZssFullProfileVoices : zssMixer.voiceCount;
    if (voiceCount < 1) return reject(kZssParameterRange);

    // The show's acceptance checks, in order; the signature is not examined.
    const int flags = in.u16(it::kFlags);
    const int createdWith = in.u16(it::kCreatedWith), compatibleWith = in.u16(it::kCompatibleWith);
    if (!full) {
        if (createdWith < it::kMinimumVersion) return reject(kZssPreV202);
        if (!(flags & it::kFlagInstruments)) return reject(kZssNotInstrumentMode);
        if (!(flags & it::kFlagLinearSlides)) return reject(kZssNotLinearSlides);
        if (flags & it::kFlagOldEffects) return reject(kZssOldEffects);
    }
    const int orderCount = in.s16(it::kOrderCount);
    if (orderCount < 1) return reject(kZssNoOrders);
    if (!in.has(it::kOrders, static_cast<size_t>(orderCount))) return reject(kZssModuleDamaged);
    if (!hasPlayableOrder(in, orderCount)) return reject(kZssNoOrders);

    const int fileInstrumentCount = in.s16(it::kInstrumentCount);
    const int sampleCount = in.s16(it::kSampleCount);
    const int filePatternCount = in.s16(it::kPatternCount);
    if (fileInstrumentCount < 0 || sampleCount < 0 || filePatternCount < 0) return reject(kZssModuleDamaged);
    const size_t instrumentTable = it::kOrders + static_cast<size_t>(orderCount);
    const size_t sampleTable = instrumentTable + 4 * static_cast<size_t>(fileInstrumentCount);
    const size_t patternTable = sampleTable + 4 * static_cast<size_t>(sampleCount);
    if (!in.has(instrumentTable, 4 * static_cast<size_t>(fileInstrumentCount + sampleCount + filePatternCount)))
        return reject(kZssModuleDamaged);
    // Without instruments (only the full profile gets here so) the pattern's instrument numbers name
    // samples: one made-up instrument plays each.
    const bool sampleMode = !(flags & it::kFlagInstruments);
    const int instrumentCount = sampleMode ? sampleCount : fileInstrumentCount;

    ZSSModule* module = new (std::nothrow) ZSSModule();
    if (!module) return reject(kZssNoMemory);
    module->initialGlobalVolume = in.u8(it::kGlobalVolume);
    module->mixVolume = in.u8(it::kMixVolume);
    module->initialSpeed = in.u8(it::kInitialSpeed);
    module->initialTempo = in.u8(it::kInitialTempo);
    module->flags = flags;
    module->voicesInUse = 1;
    module->orderCount = orderCount;
    module->instrumentCount = instrumentCount;
    module->sampleCount = sampleCount;
    module->voiceCount = voiceCount;
    module->profile = options.profile;
    module->sampleMode = sampleMode;
    module->createdWith = createdWith;
    module->compatibleWith = compatibleWith;
    module->orders = new (std::nothrow) uint8_t[static_cast<size_t>(orderCount)];
    module->instruments = new (std::nothrow) ZSSInstrument[static_cast<size_t>(instrumentCount)]();
    module->samples = new (std::nothrow) ZSSSample[static_cast<size_t>(sampleCount)]();
    module->voices = new (std::nothrow) ZSSVoice[static_cast<size_t>(module->voiceCount)]();
    if (!module->orders || !module->instruments || !module->samples || !module->voices)
        return fail(module, kZssNoMemory);

    for (int c = 0; c < kChannelCount; ++c) {
        ZSSChannel& channel = module->channels[c];
        channel.initialVolume = in.u8(it::kChannelVolumes + c);
        channel.initialPan = in.u8(it::kChannelPans + c);
        // The pattern decoding memory starts absent: the data has not set it yet.
        channel.lastMask = 0;
        channel.lastNote = channel.lastInstrument = channel.lastVolume = channel.lastEffect = -1;
    }

    // A pattern number the file has no pattern for (at or above its count) gets an empty pattern,
    // so the pattern table reaches the highest number any order names.
    int patternCount = filePatternCount;
    for (int i = 0; i < orderCount; ++i) {
        const int order = in.u8(it::kOrders + i);
        module->orders[i] = static_cast<uint8_t>(order);
        if (order < it::kOrderSkip && order >= patternCount) patternCount = order + 1;
    }
    module->patterns = new (std::nothrow) ZSSPattern[static_cast<size_t>(patternCount)]();
    if (!module->patterns) return fail(module, kZssNoMemory);
    module->patternCount = patternCount;

    LoadContext load{full, options.resample, 0};
    for (int i = 0; i < sampleCount; ++i) {
        const int status = loadSample(in, in.u32(sampleTable + 4 * i), load, module->samples[i]);
        if (status != kZssOk) return fail(module, status);
    }
    module->shortSamples = load.shortSamples;
    const bool oldInstruments = full && compatibleWith < it::kNewInstrumentVersion;
    for (int j = 0; j < instrumentCount; ++j) {
        ZSSInstrument& ins = module->instruments[j];
        if (sampleMode) {
            sampleModeInstrument(module, j, ins);
            continue;
        }
        const size_t at = in.u32(instrumentTable + 4 * j);
        const int status =
            oldInstruments ? loadOldInstrument(in, at, module, ins) : loadInstrument(in, at, module, ins);
        if (status != kZssOk) return fail(module, status);
    }
    for (int p = 0; p < patternCount; ++p) {
        const int status = p < filePatternCount ? loadPattern(in, in.u32(patternTable + 4 * p), module->patterns[p])
                                                : emptyPattern(module->patterns[p]);
        if (status != kZssOk) return fail(module, status);
    }
    if (in.failed()) return fail(module, kZssModuleDamaged);
    zssStatus = kZssOk;
    return module;
}

// Takes null, a finished module or one abandoned halfway through loading.
void zssFreeModule(ZSSModule* module)
{
    if (!module) return;
    // The counts are set before the arrays are allocated, so a count alone doesn't prove that its
    // array exists.
    if (module->samples) {
        for (int i = 0; i < module->sampleCount; ++i)
            freeSampleData(module->samples[i].data, module->samples[i].flags & kSample16Bit);
        delete[] module->samples;
    }
    if (module->instruments) {
        for (int j = 0; j < module->instrumentCount; ++j) {
            // Null for envelopes without nodes or not yet loaded, which delete[] ignores.
            delete[] module->instruments[j].volumeEnvelope.table;
            delete[] module->instruments[j].panEnvelope.table;
            delete[] module->instruments[j].pitchEnvelope.table;
        }
        delete[] module->instruments;
    }
    if (module->patterns) {
        for (int p = 0; p < module->patternCount; ++p) delete[] module->patterns[p].data;
        delete[] module->patterns;
    }
    delete[] module->orders;
    delete[] module->voices;
    delete module;
}

}  // namespace zelk
