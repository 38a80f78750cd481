// Test-only: writes small IT modules byte by byte (header, order list, offset tables, instruments,
// sample headers, patterns, sample data last) and encodes IT 2.14 compressed sample data with width
// changes, so loader tests can build exactly the bytes a case needs and damage them on purpose.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "zss/it_format.h"

namespace zelk::ittest {

// The file's flag bits that it_format.h leaves to the player's records: the module's stereo bit and a
// sample's has-data, 16-bit and loop bits.
inline constexpr int kFileStereo = 1 << 0;
inline constexpr int kFileSampleData = 1 << 0;
inline constexpr int kFileSample16Bit = 1 << 1;
inline constexpr int kFileSampleLoop = 1 << 4;
inline constexpr int kFileSamplePingPong = 1 << 6;

struct Envelope {
    int flags = 0;
    std::vector<std::pair<int, int>> nodes;  // (value, tick)
    int loopBegin = 0, loopEnd = 0, sustainBegin = 0, sustainEnd = 0;
    int countOverride = -1;  // written instead of nodes.size() when >= 0
};

struct Instrument {
    int newNoteAction = 0, duplicateCheckType = 0, duplicateCheckAction = 0;
    int fadeOut = 0, pitchPanSeparation = 0, pitchPanCentre = 60;
    int globalVolume = 128, defaultPan = 32 | 128, randomVolume = 0, randomPan = 0;
    // Keyboard pairs (note, sample); by default key k plays note k of sample 1.
    std::vector<std::pair<int, int>> keyboard = identityKeyboard(1);
    Envelope volume, pan, pitch;

    static std::vector<std::pair<int, int>> identityKeyboard(int sample)
    {
        std::vector<std::pair<int, int>> k;
        for (int i = 0; i < 120; ++i) k.push_back({i, sample});
        return k;
    }
};

struct Sample {
    int globalVolume = 64, flags = kFileSampleData, defaultVolume = 64, defaultPan = 0;
    int c5Speed = 8363;
    uint32_t loopStart = 0, loopEnd = 0, sustainStart = 0, sustainEnd = 0;
    int vibratoSpeed = 0, vibratoDepth = 0, vibratoSweep = 0, vibratoWaveform = 0;
    std::vector<int> frames;  // signed 8-bit or 16-bit values (kFileSample16Bit)
    // How the data is stored: as the module's compatible-with version implies (IT 2.14 compressed from
    // 0x214 on, raw below), or raw, IT 2.14 or IT 2.15 whatever the version. Raw data is written as
    // the conversion byte says (signed, big-endian, delta); IT 2.15 sets its delta bit itself. ModPlug
    // ADPCM (8-bit frames with at most 16 distinct steps between them) writes conversion byte 0xFF.
    enum Storage { kByVersion, kRaw, kIt214, kIt215, kAdpcm } storage = kByVersion;
    int convert = it::kCvtSigned;
    int64_t lengthOverride = -1;
    bool wide() const { return flags & kFileSample16Bit; }
};

struct Pattern {
    int rows = 64;
    std::vector<uint8_t> packed;
    bool atOffsetZero = false;  // written as offset 0 (an empty pattern)
};

struct Module {
    int createdWith = 0x214, compatibleWith = 0x214;
    int flags = kFileStereo | it::kFlagInstruments | it::kFlagLinearSlides;
    int globalVolume = 128, mixVolume = 48, speed = 6, tempo = 125;
    uint8_t pans[64], volumes[64];
    std::vector<int> orders = {0, 255};
    std::vector<Instrument> instruments = {Instrument{}};
    std::vector<Sample> samples;
    std::vector<Pattern> patterns = {Pattern{}};
    int orderCountOverride = -1;
    Module()
    {
        std::memset(pans, 32, sizeof pans);
        std::memset(volumes, 64, sizeof volumes);
    }
    bool compressed(const Sample& s) const
    {
        if (s.storage == Sample::kByVersion) return compatibleWith >= 0x214;
        return s.storage == Sample::kIt214 || s.storage == Sample::kIt215;
    }
};

// Where the builder put each part, for damaging a module on purpose.
struct Layout {
    size_t instrumentTable = 0, sampleTable = 0, patternTable = 0;
    std::vector<size_t> instruments, samples, patterns, sampleData;
    size_t size = 0;
};

class Bytes {
public:
    std::vector<uint8_t> v;
    size_t size() const { return v.size(); }
    void u8(int x) { v.push_back(static_cast<uint8_t>(x)); }
    void u16(int x) { u8(x & 0xFF); u8((x >> 8) & 0xFF); }
    void u32(uint32_t x) { u16(x & 0xFFFF); u16(x >> 16); }
    void zeros(size_t n) { v.insert(v.end(), n, 0); }
    void put32(size_t at, uint32_t x)
    {
        for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
    }
};

// ---- ModPlug ADPCM encoder ---------------------------------------------------------------------------

// A table of the frames' distinct steps (8-bit, wrapping), then a nibble a frame, low nibble first.
// Exact for frames with at most 16 distinct steps; a further step is written as the first one, which
// the test's comparison of frames then shows.
inline std::vector<uint8_t> adpcm(const std::vector<int>& frames)
{
    std::vector<uint8_t> table, nibbles;
    uint8_t previous = 0;
    for (int f : frames) {
        const uint8_t step = static_cast<uint8_t>(static_cast<uint8_t>(f) - previous);
        previous = static_cast<uint8_t>(f);
        auto at = std::find(table.begin(), table.end(), step);
        if (at == table.end()) at = table.size() < 16 ? table.insert(table.end(), step) : table.begin();
        nibbles.push_back(static_cast<uint8_t>(at - table.begin()));
    }
    table.resize(16, 0);
    if (nibbles.size() % 2) nibbles.push_back(0);
    for (size_t i = 0; i < nibbles.size(); i += 2) table.push_back(static_cast<uint8_t>(nibbles[i] | (nibbles[i + 1] << 4)));
    return table;
}

// ---- IT 2.14 encoder --------------------------------------------------------------------------------

class BitWriter {
public:
    std::vector<uint8_t> bytes;
    void write(uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i, ++bit_) {
            if ((bit_ & 7) == 0) bytes.push_back(0);
            bytes.back() |= static_cast<uint8_t>(((value >> i) & 1) << (bit_ & 7));
        }
    }

private:
    size_t bit_ = 0;
};

// Whether a delta can be written at width w without colliding with that width's change markers.
inline bool fitsWidth(int delta, int w, bool wide)
{
    const int top = wide ? 17 : 9;
    if (w == top) return true;
    const int half = 1 << (w - 1);
    if (w <= 6) return delta > -half && delta < half;
    const int marks = wide ? 8 : 4;  // markers sit at half - marks .. half + marks - 1 (unsigned)
    return delta >= -half + marks && delta < half - marks;
}

inline void changeWidth(BitWriter& out, int& w, int target, bool wide)
{
    const int top = wide ? 17 : 9;
    if (w <= 6) {
        out.write(1u << (w - 1), w);
        out.write(static_cast<uint32_t>(target < w ? target - 1 : target - 2), wide ? 4 : 3);
    } else if (w < top) {
        const uint32_t border = ((wide ? 0xFFFFu : 0xFFu) >> (top - w)) - (wide ? 8 : 4);
        out.write(border + static_cast<uint32_t>(target < w ? target : target - 1), w);
    } else {
        out.write((1u << (top - 1)) | static_cast<uint32_t>(target - 1), w);
    }
    w = target;
}

// One block: the smallest fitting width for every delta when greedy is set, else always the full width
// (the simplest legal stream). Deltas wrap at the sample width.
inline std::vector<uint8_t> encodeBlock(const int* frames, int count, bool wide, bool greedy)
{
    const int top = wide ? 17 : 9;
    const int mask = wide ? 0xFFFF : 0xFF;
    BitWriter out;
    int w = top;
    int previous = 0;
    for (int i = 0; i < count; ++i) {
        int delta = (frames[i] - previous) & mask;
        if (delta > mask / 2) delta -= mask + 1;
        previous = frames[i];
        int want = top;
        if (greedy)
            for (int c = 1; c <= top; ++c)
                if (fitsWidth(delta, c, wide)) {
                    want = c;
                    break;
                }
        if (want != w) changeWidth(out, w, want, wide);
        out.write(static_cast<uint32_t>(delta) & ((1u << w) - 1) & (w == top ? static_cast<uint32_t>(mask) : ~0u), w);
    }
    return out.bytes;
}

// twice: IT 2.15, whose decoder integrates twice, so each block encodes the frames' differences.
inline std::vector<uint8_t> compress(const std::vector<int>& frames, bool wide, bool greedy = true, bool twice = false)
{
    std::vector<uint8_t> data;
    const size_t perBlock = wide ? 16384 : 32768;
    for (size_t at = 0; at < frames.size(); at += perBlock) {
        const int count = static_cast<int>(std::min(perBlock, frames.size() - at));
        std::vector<int> source(frames.begin() + static_cast<long>(at), frames.begin() + static_cast<long>(at) + count);
        if (twice)
            for (int i = count - 1; i >= 0; --i) source[i] -= i > 0 ? source[i - 1] : 0;
        std::vector<uint8_t> block = encodeBlock(source.data(), count, wide, greedy);
        data.push_back(static_cast<uint8_t>(block.size()));
        data.push_back(static_cast<uint8_t>(block.size() >> 8));
        data.insert(data.end(), block.begin(), block.end());
    }
    return data;
}

// ---- Module writer ----------------------------------------------------------------------------------

inline void writeEnvelope(Bytes& b, const Envelope& e)
{
    b.u8(e.flags);
    b.u8(e.countOverride >= 0 ? e.countOverride : static_cast<int>(e.nodes.size()));
    b.u8(e.loopBegin);
    b.u8(e.loopEnd);
    b.u8(e.sustainBegin);
    b.u8(e.sustainEnd);
    for (size_t i = 0; i < 25; ++i) {
        if (i < e.nodes.size()) {
            b.u8(e.nodes[i].first);
            b.u16(e.nodes[i].second);
        } else {
            b.zeros(3);
        }
    }
    b.u8(0);
}

inline std::vector<uint8_t> build(const Module& m, Layout* layout = nullptr)
{
    Layout l;
    Bytes b;
    b.v.assign({'I', 'M', 'P', 'M'});
    b.zeros(26);
    b.u16(0x1004);
    b.u16(m.orderCountOverride >= 0 ? m.orderCountOverride : static_cast<int>(m.orders.size()));
    b.u16(static_cast<int>(m.instruments.size()));
    b.u16(static_cast<int>(m.samples.size()));
    b.u16(static_cast<int>(m.patterns.size()));
    b.u16(m.createdWith);
    b.u16(m.compatibleWith);
    b.u16(m.flags);
    b.u16(6);  // special: highlights valid, empty history
    b.u8(m.globalVolume);
    b.u8(m.mixVolume);
    b.u8(m.speed);
    b.u8(m.tempo);
    b.u8(128);
    b.u8(0);
    b.u16(0);
    b.u32(0);
    b.u32(0);
    for (uint8_t p : m.pans) b.u8(p);
    for (uint8_t v : m.volumes) b.u8(v);
    for (int o : m.orders) b.u8(o);
    l.instrumentTable = b.size();
    b.zeros(4 * m.instruments.size());
    l.sampleTable = b.size();
    b.zeros(4 * m.samples.size());
    l.patternTable = b.size();
    b.zeros(4 * m.patterns.size());
    b.u16(0);  // the empty edit history

    for (size_t i = 0; i < m.instruments.size(); ++i) {
        const Instrument& ins = m.instruments[i];
        const size_t at = b.size();
        l.instruments.push_back(at);
        b.put32(l.instrumentTable + 4 * i, static_cast<uint32_t>(at));
        b.v.insert(b.v.end(), {'I', 'M', 'P', 'I'});
        b.zeros(13);
        b.u8(ins.newNoteAction);
        b.u8(ins.duplicateCheckType);
        b.u8(ins.duplicateCheckAction);
        b.u16(ins.fadeOut);
        b.u8(ins.pitchPanSeparation);
        b.u8(ins.pitchPanCentre);
        b.u8(ins.globalVolume);
        b.u8(ins.defaultPan);
        b.u8(ins.randomVolume);
        b.u8(ins.randomPan);
        b.u16(0x214);
        b.u8(1);
        b.u8(0);
        b.zeros(26);
        b.u8(0);
        b.u8(0);
        b.u8(0);
        b.u8(0xFF);
        b.u16(0xFFFF);
        for (int k = 0; k < 120; ++k) {
            const auto& key = k < static_cast<int>(ins.keyboard.size()) ? ins.keyboard[k] : std::pair{k, 0};
            b.u8(key.first);
            b.u8(key.second);
        }
        writeEnvelope(b, ins.volume);
        writeEnvelope(b, ins.pan);
        writeEnvelope(b, ins.pitch);
        b.zeros(4);
    }
    std::vector<size_t> dataPointer;
    for (size_t i = 0; i < m.samples.size(); ++i) {
        const Sample& s = m.samples[i];
        const size_t at = b.size();
        l.samples.push_back(at);
        b.put32(l.sampleTable + 4 * i, static_cast<uint32_t>(at));
        b.v.insert(b.v.end(), {'I', 'M', 'P', 'S'});
        b.zeros(13);
        b.u8(s.globalVolume);
        b.u8(s.flags | (m.compressed(s) ? it::kSmpFlagCompressed : 0));
        b.u8(s.defaultVolume);
        b.zeros(26);
        b.u8(s.storage == Sample::kIt215 ? s.convert | it::kCvtDelta : s.storage == Sample::kAdpcm ? it::kCvtModPlugAdpcm : s.convert);
        b.u8(s.defaultPan);
        b.u32(static_cast<uint32_t>(s.lengthOverride >= 0 ? s.lengthOverride : static_cast<int64_t>(s.frames.size())));
        b.u32(s.loopStart);
        b.u32(s.loopEnd);
        b.u32(static_cast<uint32_t>(s.c5Speed));
        b.u32(s.sustainStart);
        b.u32(s.sustainEnd);
        dataPointer.push_back(b.size());
        b.u32(0);
        b.u8(s.vibratoSpeed);
        b.u8(s.vibratoDepth);
        b.u8(s.vibratoSweep);
        b.u8(s.vibratoWaveform);
    }
    for (size_t i = 0; i < m.patterns.size(); ++i) {
        const Pattern& p = m.patterns[i];
        if (p.atOffsetZero) {
            l.patterns.push_back(0);
            continue;
        }
        const size_t at = b.size();
        l.patterns.push_back(at);
        b.put32(l.patternTable + 4 * i, static_cast<uint32_t>(at));
        b.u16(static_cast<int>(p.packed.size()));
        b.u16(p.rows);
        b.u32(0);
        b.v.insert(b.v.end(), p.packed.begin(), p.packed.end());
    }
    for (size_t i = 0; i < m.samples.size(); ++i) {
        const Sample& s = m.samples[i];
        const size_t at = b.size();
        l.sampleData.push_back(at);
        b.put32(dataPointer[i], static_cast<uint32_t>(at));
        if (m.compressed(s)) {
            std::vector<uint8_t> c = compress(s.frames, s.wide(), true, s.storage == Sample::kIt215);
            b.v.insert(b.v.end(), c.begin(), c.end());
        } else if (s.storage == Sample::kAdpcm) {
            std::vector<uint8_t> a = adpcm(s.frames);
            b.v.insert(b.v.end(), a.begin(), a.end());
        } else {
            const int sign = (s.convert & it::kCvtSigned) ? 0 : (s.wide() ? 0x8000 : 0x80);
            int previous = 0;
            for (int f : s.frames) {
                int v = (s.convert & it::kCvtDelta) ? f - previous : f;
                previous = f;
                v = (v ^ sign) & 0xFFFF;
                if (!s.wide())
                    b.u8(v & 0xFF);
                else if (s.convert & it::kCvtBigEndian)
                    b.v.insert(b.v.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
                else
                    b.u16(v);
            }
        }
    }
    l.size = b.size();
    if (layout) *layout = l;
    return b.v;
}

// A pattern of `rows` rows holding one note with instrument 1 on channel 1 in the first row.
inline Pattern notePattern(int note, int rows = 64)
{
    Pattern p;
    p.rows = rows;
    p.packed = {0x81, 0x03, static_cast<uint8_t>(note), 0x01, 0x00};
    for (int r = 1; r < rows; ++r) p.packed.push_back(0);
    return p;
}

}  // namespace zelk::ittest
