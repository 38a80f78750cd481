// The IT loader on modules written by the test builder: acceptance checks, orders and patterns, raw and
// IT 2.14 compressed samples, envelopes, note tables, resampling, and damaged or truncated files.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <random>
#include <vector>

#include "zss/it_format.h"
#include "zss/it_test_builder.h"
#include "zss/test_allocator.h"
#include "zss/zss.h"

namespace {

using namespace zelk;
namespace itb = zelk::ittest;

// Tests build a module in memory, sometimes patch its bytes at offsets taken from the builder's
// Layout, then load it and compare the result with the source. Loaded and LoadedFull free what
// they load, under the show's profile and the full profile respectively. The outcome of a load is
// reported twice, as a module pointer and in the global zssStatus, so status checks must come
// before the next load.
class ItLoader : public ::testing::Test {
protected:
    // The arguments matter to later expectations: 44100 is the rate that resampling raises samples
    // to, and 32 is the voice count of a module loaded under the show's profile. The assertion is
    // fatal, so no test body runs on a mixer that failed to start.
    void SetUp() override { ASSERT_EQ(zssMixerInit(kMix16Stereo, 1, 44100, 32), 1); }
};

// Owns the module for one scope. A refused load leaves module null, which the destructor may still
// pass on because zssFreeModule ignores null. Tests must check module before using the arrow
// operator, which does not.
struct Loaded {
    ZSSModule* module;
    explicit Loaded(const std::vector<uint8_t>& bytes, int resample = 0)
        : module(zssLoadIt(bytes.data(), bytes.size(), resample))
    {
    }
    ~Loaded() { zssFreeModule(module); }
    ZSSModule* operator->() { return module; }
};

// The frames are signed values at the sample's own width. A caller with values beyond 8 bits must
// pass the 16-bit flag as well, since nothing here derives it from the data.
itb::Sample sampleOf(std::vector<int> frames, int flags = itb::kFileSampleData)
{
    itb::Sample s;
    s.flags = flags;
    s.frames = std::move(frames);
    return s;
}

// The smallest module the tests start from. Everything not set here comes from the builder's
// defaults, including instrument 0, which several tests edit without adding it first.
itb::Module basicModule()
{
    itb::Module m;
    m.samples = {sampleOf({0, 10, 20, 30, 40, 50, 60, 70})};
    m.patterns = {itb::notePattern(60)};
    return m;
}

// The same seed gives the same walk on every platform, because the output of mt19937 is fixed by
// the standard and no library distribution is used. A failure can therefore be repeated exactly.
std::vector<int> randomWalk(int n, bool wide, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<int> v(n);
    int x = 0;
    const int limit = wide ? 32767 : 127;
    for (int i = 0; i < n; ++i) {
        // Mostly small steps with jumps of every size, so every bit width is used.
        const int span = 1 << (rng() % (wide ? 17 : 9));
        // The cast comes before the subtraction so that the step can be negative. A span of 256
        // gives steps from -128 to 127, and a span of 1 gives a step of 0, which leaves the value
        // unchanged.
        x += static_cast<int>(rng() % span) - span / 2;
        // Clamping keeps the walk inside the sample's width, -128 to 127 or -32768 to 32767, so
        // the loaded frames can be compared with it directly.
        x = std::max(-limit - 1, std::min(limit, x));
        v[i] = x;
    }
    return v;
}

// Widens loaded data to int so that both widths compare with the builder's frames. The length
// counts frames, not bytes, and a length of 0 gives an empty vector without touching data, which
// may then be null.
std::vector<int> framesOf(const ZSSSample& s)
{
    std::vector<int> v(s.length);
    for (int i = 0; i < s.length; ++i)
        v[i] = (s.flags & kSample16Bit) ? static_cast<const int16_t*>(s.data)[i] : static_cast<const int8_t*>(s.data)[i];
    return v;
}

TEST_F(ItLoader, LoadsTheHeaderFieldsAndChannels)
{
    itb::Module m = basicModule();
    m.globalVolume = 100;
    m.mixVolume = 80;
    m.speed = 3;
    m.tempo = 140;
    // 160 is 128 + 32. The top bit must survive the load, so the loader may not mask or clamp the
    // pan to the 0 to 64 range.
    m.pans[5] = 160;
    m.volumes[7] = 20;
    m.orders = {0, 0, 255};
    Loaded l(itb::build(m));
    ASSERT_NE(l.module, nullptr) << zssErrorText[zssStatus];
    EXPECT_EQ(zssStatus, 0);
    EXPECT_EQ(l->initialGlobalVolume, 100);
    EXPECT_EQ(l->mixVolume, 80);
    EXPECT_EQ(l->initialSpeed, 3);
    EXPECT_EQ(l->initialTempo, 140);
    EXPECT_EQ(l->voicesInUse, 1);
    EXPECT_EQ(l->voiceCount, 32);
    // The file's tempo goes to initialTempo alone. The running tempo is still 0 after a load.
    EXPECT_EQ(l->tempo, 0);
    // The closing 255 is counted and kept as an order, which is why three entries come back.
    EXPECT_EQ(l->orderCount, 3);
    EXPECT_EQ(std::vector<uint8_t>(l->orders, l->orders + 3), (std::vector<uint8_t>{0, 0, 255}));
    EXPECT_EQ(l->channels[5].initialPan, 160);
    EXPECT_EQ(l->channels[0].initialPan, 32);
    EXPECT_EQ(l->channels[7].initialVolume, 20);
    EXPECT_EQ(l->channels[0].lastNote, -1);
    EXPECT_EQ(l->voices[31].state, kVoiceFree);
    ASSERT_EQ(l->patternCount, 1);
    EXPECT_EQ(l->patterns[0].rows, 64);
    // The row with the note takes 5 bytes including its closing zero. The other 63 rows are empty
    // and take a single zero byte each, so the pattern has 68 bytes.
    EXPECT_EQ(l->patterns[0].dataLength, 5 + 63);
    EXPECT_EQ(l->patterns[0].data[2], 60);
}

TEST_F(ItLoader, AcceptanceChecksInOrder)
{
    // Rows with more than one fault pin down which check comes first. With version 0x100 and flags
    // 0, the instrument and linear slide flags are missing too, yet the version status 16 must
    // win. In the last row, old effects (19) must win over the unusable order list (21).
    const struct {
        const char* name;
        std::function<void(itb::Module&)> change;
        int status;
    } cases[] = {
        {"created with 2.01", [](itb::Module& m) { m.createdWith = 0x201; }, 16},
        {"pre-2.02 before sample mode", [](itb::Module& m) { m.createdWith = 0x100; m.flags = 0; }, 16},
        {"sample mode", [](itb::Module& m) { m.flags = itb::kFileStereo | it::kFlagLinearSlides; }, 17},
        {"Amiga slides", [](itb::Module& m) { m.flags = itb::kFileStereo | it::kFlagInstruments; }, 18},
        {"old effects", [](itb::Module& m) { m.flags |= it::kFlagOldEffects; }, 19},
        {"no orders", [](itb::Module& m) { m.orders = {}; }, 21},
        {"order count 0 with bytes", [](itb::Module& m) { m.orderCountOverride = 0; }, 21},
        {"end first", [](itb::Module& m) { m.orders = {255, 0}; }, 21},
        {"only skips", [](itb::Module& m) { m.orders = {254, 254, 254}; }, 21},
        {"skips then end", [](itb::Module& m) { m.orders = {254, 254, 255, 0}; }, 21},
        {"old effects before orders", [](itb::Module& m) { m.flags |= it::kFlagOldEffects; m.orders = {255}; }, 19},
    };
    for (const auto& c : cases) {
        itb::Module m = basicModule();
        c.change(m);
        // Cleared for each case, so a status left by the previous one cannot make this one pass.
        zssStatus = 0;
        Loaded l(itb::build(m));
        EXPECT_EQ(l.module, nullptr) << c.name;
        EXPECT_EQ(zssStatus, c.status) << c.name;
    }
}

TEST_F(ItLoader, CompatibleGxxIsAccepted)
{
    itb::Module m = basicModule();
    // Unlike the old effects flag, which gives status 19, this flag does not stop the show's
    // profile from loading a module.
    m.flags |= it::kFlagCompatibleGxx;
    Loaded l(itb::build(m));
    EXPECT_NE(l.module, nullptr);
}

TEST_F(ItLoader, SkipPrefixBeforeAPlayableOrderLoads)
{
    itb::Module m = basicModule();
    // Leading 254 entries are skipped in the search for something to play. The list is refused
    // only when the skips run into 255 or the end of the list, as the cases above show.
    m.orders = {254, 254, 0, 255};
    Loaded l(itb::build(m));
    ASSERT_NE(l.module, nullptr);
    EXPECT_EQ(zssStatus, 0);
}

TEST_F(ItLoader, MissingPatternsBecomeEmpty)
{
    itb::Module m = basicModule();
    // The file's own patterns have 32 rows, so they can be told apart from the 64-row patterns the
    // loader fills in.
    m.patterns.assign(6, itb::notePattern(60, 32));
    m.orders = {0, 9, 254, 3, 255};
    Loaded l(itb::build(m));
    ASSERT_NE(l.module, nullptr);
    // The highest pattern named by an order is 9, so the array grows from 6 to 10 entries. The
    // markers 254 and 255 must not be taken for pattern numbers, or the count would be far larger.
    ASSERT_EQ(l->patternCount, 10);
    EXPECT_EQ(l->patterns[5].rows, 32);
    for (int p = 6; p < 10; ++p) {
        EXPECT_EQ(l->patterns[p].rows, 64) << p;
        ASSERT_EQ(l->patterns[p].dataLength, 64) << p;
        EXPECT_EQ(std::vector<uint8_t>(l->patterns[p].data, l->patterns[p].data + 64), std::vector<uint8_t>(64, 0));
    }
}

TEST_F(ItLoader, OrderNamingThePatternCountGetsAnEmptyPattern)
{
    itb::Module m = basicModule();
    // The boundary case: the file holds one pattern, numbered 0, and order 1 equals that count. A
    // comparison that let the count itself through would leave this order without a pattern.
    m.orders = {0, 1, 255};
    Loaded l(itb::build(m));
    ASSERT_NE(l.module, nullptr);
    EXPECT_EQ(l->patternCount, 2);
    EXPECT_EQ(l->patterns[1].rows, 64);
}

TEST_F(ItLoader, PatternOffsetZeroIsSixtyFourEmptyRows)
{
    itb::Module m = basicModule();
    m.patterns.push_back(itb::Pattern{});
    // An offset of 0 in the pattern table means that the file stores no data for the pattern. The
    // loader must not follow it, or it would read the module header as a pattern.
    m.patterns[1].atOffsetZero = true;
    m.orders = {1, 0, 255};
    Loaded l(itb::build(m));
    ASSERT_NE(l.module, nullptr);
    EXPECT_EQ(l->patterns[1].rows, 64);
    ASSERT_EQ(l->patterns[1].dataLength, 64);
    EXPECT_EQ(std::vector<uint8_t>(l->patterns[1].data, l->patterns[1].data + 64), std::vector<uint8_t>(64, 0));
}

TEST_F(ItLoader, EachSampleIsDecodedAsItsOwnFlagsSay)
{
    using S = itb::Sample;
    const std::vector<int> bytes8 = {-128, -1, 0, 1, 127, 5};
    // 0x0102 shows a missed byte swap, and the extremes show sign errors. The step from -32768 to
    // 32767 is 65535, which 16 bits can hold only as -1, so delta decoding has to wrap.
    const std::vector<int> words = {0x0102, -2, 0x7F80, -32768, 32767, 0x00FF};
    // The storage and convert columns change only how the bytes lie in the file. The expected
    // result is the same signed frames in each row. One row puts compressed data in a 0x213 file,
    // so the sample's own flag must decide and not the file's version.
    const struct {
        const char* name;
        int compatibleWith;
        S::Storage storage;
        int convert;
        bool wide;
    } cases[] = {
        {"raw 8-bit in a 0x213 file", 0x213, S::kByVersion, 1, false},
        {"raw 16-bit in a 0x213 file is signed PCM", 0x213, S::kByVersion, 1, true},
        {"raw 8-bit in a 0x214 file", 0x214, S::kRaw, 1, false},
        {"raw 16-bit in a 0x214 file", 0x214, S::kRaw, 1, true},
        {"unsigned 8-bit", 0x214, S::kRaw, 0, false},
        {"unsigned 16-bit", 0x214, S::kRaw, 0, true},
        {"delta-coded 8-bit", 0x214, S::kRaw, it::kCvtSigned | it::kCvtDelta, false},
        {"delta-coded 16-bit", 0x214, S::kRaw, it::kCvtSigned | it::kCvtDelta, true},
        {"big-endian 16-bit", 0x214, S::kRaw, it::kCvtSigned | it::kCvtBigEndian, true},
        {"IT 2.14 compressed in a 0x213 file", 0x213, S::kIt214, 1, false},
        {"IT 2.15 compressed 8-bit", 0x214, S::kIt215, 1, false},
        {"IT 2.15 compressed 16-bit", 0x214, S::kIt215, 1, true},
        {"ModPlug ADPCM 8-bit", 0x214, S::kAdpcm, 1, false},
    };
    for (const auto& c : cases) {
        itb::Module m = basicModule();
        m.compatibleWith = c.compatibleWith;
        m.samples = {sampleOf(c.wide ? words : bytes8, c.wide ? itb::kFileSampleData | itb::kFileSample16Bit : itb::kFileSampleData)};
        m.samples[0].storage = c.storage;
        m.samples[0].convert = c.convert;
        Loaded l(itb::build(m));
        ASSERT_NE(l.module, nullptr) << c.name << ": " << zssErrorText[zssStatus];
        // The ADPCM row can be exact because its nibbles choose from a table of 16 deltas, and six
        // frames cannot need more than that.
        EXPECT_EQ(framesOf(l->samples[0]), m.samples[0].frames) << c.name;
    }
}

TEST_F(ItLoader, It215CompressionRestartsBothAccumulatorsEachBlock)
{
    for (bool wide : {false, true}) {
        itb::Module m = basicModule();
        // Both lengths need three blocks: 70000 is 32768 + 32768 + 4464 in 8 bits, and 40000 is
        // 16384 + 16384 + 7232 in 16 bits. IT 2.15 sums the deltas twice, so a value carried over
        // in either accumulator would spoil the frames from the second block on.
        m.samples = {sampleOf(randomWalk(wide ? 40000 : 70000, wide, 99), wide ? itb::kFileSampleData | itb::kFileSample16Bit : itb::kFileSampleData)};
        m.samples[0].storage = itb::Sample::kIt215;
        Loaded l(itb::build(m));
        ASSERT_NE(l.module, nullptr) << zssErrorText[zssStatus];
        EXPECT_EQ(framesOf(l->samples[0]), m.samples[0].frames) << (wide ? "16-bit" : "8-bit");
    }
}

TEST_F(ItLoader, SampleHeaderFields)
{
    itb::Module m = basicModule();
    itb::Sample& s = m.samples[0];
    s.globalVolume = 50;
    s.defaultVolume = 33;
    s.defaultPan = 128 | 20;
    s.flags = itb::kFileSampleData | itb::kFileSampleLoop | itb::kFileSamplePingPong;
    s.c5Speed = 22050;
    s.loopStart = 2;
    s.loopEnd = 6;
    // The sustain points must be loaded even though the flags set above turn on the ordinary loop
    // alone.
    s.sustainStart = 1;
    s.sustainEnd = 3;
    s.vibratoSpeed = 4;
    s.vibratoDepth = 5;
    s.vibratoSweep = 6;
    s.vibratoWaveform = 3;
    Loaded l(itb::build(m));
    ASSERT_NE(l.module, nullptr);
    const ZSSSample& z = l->samples[0];
    EXPECT_EQ(z.globalVolume, 50);
    EXPECT_EQ(z.defaultVolume, 33);
    EXPECT_EQ(z.defaultPan, 148);
    // In order, the bits are data present, compressed, loop and ping-pong loop. The loader keeps
    // the file's flag byte, so the compressed bit is still set after the data has been unpacked.
    EXPECT_EQ(z.flags, 1 | 8 | 0x10 | 0x40);  // the builder marks the data compressed
    EXPECT_EQ(z.c5Speed, 22050);
    EXPECT_EQ(z.length, 8);
    EXPECT_EQ(z.loopStart, 2);
    EXPECT_EQ(z.loopEnd, 6);
    EXPECT_EQ(z.sustainStart, 1);
    EXPECT_EQ(z.sustainEnd, 3);
    EXPECT_EQ(z.vibratoSpeed, 4);
    EXPECT_EQ(z.vibratoDepth, 5);
    EXPECT_EQ(z.vibratoSweep, 6);
    EXPECT_EQ(z.vibratoWaveform, 3);
    // -1 marks a sample that was not resampled. A resampled one keeps its old rate here.
    EXPECT_EQ(z.sourceRate, -1);
}

TEST_F(ItLoader, CompressedSamplesDecodeExactly)
{
    // The lengths sit around the block sizes of 32768 frames in 8 bits and 16384 in 16 bits. 32768
    // must not make the loader look for a second block, while 16385 leaves exactly one frame for
    // it.
    const struct {
        const char* name;
        bool wide;
        int length;
        bool greedy;
    } cases[] = {
        {"8-bit, 70000 samples in three blocks", false, 70000, true},
        {"8-bit, full width only", false, 70000, false},
        {"8-bit, one block exactly", false, 32768, true},
        {"16-bit, three blocks", true, 40000, true},
        {"16-bit, full width only", true, 16385, false},
        {"8-bit, one sample", false, 1, true},
    };
    for (const auto& c : cases) {
        itb::Module m = basicModule();
        m.samples = {sampleOf(randomWalk(c.length, c.wide, 1234 + c.length), 1 | (c.wide ? 2 : 0))};
        itb::Layout layout;
        std::vector<uint8_t> bytes = itb::build(m, &layout);
        if (!c.greedy) {
            // Replace the data with the simplest legal stream (every delta at full width).
            std::vector<uint8_t> plain = itb::compress(m.samples[0].frames, c.wide, false);
            // Cutting at the sample's offset and appending works because this single sample's data
            // is the last thing in the file. The header still points to the right place, and each
            // block carries its own byte count, so no other field has to change.
            bytes.resize(layout.sampleData[0]);
            bytes.insert(bytes.end(), plain.begin(), plain.end());
        }
        Loaded l(bytes);
        ASSERT_NE(l.module, nullptr) << c.name << ": " << zssErrorText[zssStatus];
        EXPECT_EQ(framesOf(l->samples[0]), m.samples[0].frames) << c.name;
    }
}

TEST_F(ItLoader, EachCompressedBlockRestartsItsAccumulator)
{
    // 32769 samples of 5: the second block's only sample is a delta of 5 from 0 again.
    itb::Module m = basicModule();
    m.samples = {sampleOf(std::vector<int>(32769, 5))};
    itb::Layout layout;
    std::vector<uint8_t> bytes = itb::build(m, &layout);
    const size_t first = layout.sampleData[0];
    // A block begins with a 16-bit little-endian byte count that does not include its own two
    // bytes, hence the extra 2.
    const size_t second = first + 2 + (bytes[first] | (bytes[first + 1] << 8));
    // Makes sure that a second block with at least one data byte exists. Without it, the test
    // could pass on a stream that never restarts.
    ASSERT_LT(second + 2, bytes.size());
    Loaded l(bytes);
    ASSERT_NE(l.module, nullptr);
    EXPECT_EQ(framesOf(l->samples[0]), std::vector<int>(32769, 5));
}

TEST_F(ItLoader, EnvelopeIsRenderedPerTick)
{
    itb::Module m = basicModule();
    itb::Envelope& e = m.instruments[0].volume;
    e.flags = kEnvelopeOn | kEnvelopeSustainLoop;
    // A node is a value followed by its tick. The fall from 64 to 0 over 10 ticks is 6.4 a tick,
    // and fractions are dropped: 57.6 becomes 57 and 51.2 becomes 51.
    e.nodes = {{64, 0}, {0, 10}};
    e.sustainBegin = 0;
    e.sustainEnd = 1;
    m.instruments[0].pitch.nodes = {{-32, 0}, {32, 4}, {0, 6}};
    m.instruments[0].pitch.loopBegin = 1;
    m.instruments[0].pitch.loopEnd = 2;
    Loaded l(itb::build(m));
    ASSERT_NE(l.module, nullptr);
    const ZSSEnvelope& v = l->instruments[0].volumeEnvelope;
    EXPECT_EQ(v.flags, kEnvelopeOn | kEnvelopeSustainLoop);
    EXPECT_EQ(v.length, 10);
    EXPECT_EQ(v.sustainStart, 0);
    // The file gives sustain and loop points as node numbers, and the loader turns them into
    // ticks: node 1 lies at tick 10. For the pitch envelope below, loop nodes 1 and 2 become ticks
    // 4 and 6.
    EXPECT_EQ(v.sustainEnd, 10);
    // The table has one entry more than the length, because tick 0 and the last tick are both
    // included.
    EXPECT_EQ(std::vector<int>(v.table, v.table + 11), (std::vector<int>{64, 57, 51, 44, 38, 32, 25, 19, 12, 6, 0}));
    const ZSSEnvelope& p = l->instruments[0].pitchEnvelope;
    EXPECT_EQ(p.loopStart, 4);
    EXPECT_EQ(p.loopEnd, 6);
    // The pitch envelope runs from -32 to 32 in 4 ticks and back to 0 in 2, which is 16 a tick
    // both times.
    EXPECT_EQ(std::vector<int>(p.table, p.table + 7), (std::vector<int>{-32, -16, 0, 16, 32, 16, 0}));
    // No nodes: an empty envelope.
    const ZSSEnvelope& pan = l->instruments[0].panEnvelope;
    EXPECT_EQ(pan.table, nullptr);
    EXPECT_EQ(pan.length, 0);
}

TEST_F(ItLoader, InstrumentFieldsAndNoteTable)
{
    itb::Module m = basicModule();
    m.samples = {sampleOf({1, 2, 3}), sampleOf({4, 5, 6})};
    m.samples[1].c5Speed = 10000;
    itb::Instrument& ins = m.instruments[0];
    ins.newNoteAction = 1;
    ins.duplicateCheckType = 2;
    ins.duplicateCheckAction = 1;
    ins.fadeOut = 0xFFF0;  // sign-extended
    ins.pitchPanSeparation = 0xF8;
    ins.pitchPanCentre = 48;
    ins.globalVolume = 90;
    ins.defaultPan = 20;
    ins.randomVolume = 25;
    ins.randomPan = 10;
    // An entry is the note to play and a sample number counted from 1, where 0 means no sample.
    // The loader turns the number into a pointer to the sample, counted from 0.
    ins.keyboard[10] = {60, 1};
    ins.keyboard[11] = {72, 2};
    ins.keyboard[12] = {48, 2};
    ins.keyboard[13] = {61, 2};
    ins.keyboard[14] = {60, 0};
    ins.keyboard[15] = {60, 3};    // no such sample
    ins.keyboard[16] = {200, 1};   // no such note
    Loaded l(itb::build(m));
    ASSERT_NE(l.module, nullptr);
    const ZSSInstrument& z = l->instruments[0];
    EXPECT_EQ(z.newNoteAction, 1);
    EXPECT_EQ(z.duplicateCheckType, 2);
    EXPECT_EQ(z.duplicateCheckAction, 1);
    // 0xFFF0 is read as a signed 16-bit value, giving -16. In the same way the single byte 0xF8
    // below gives -8.
    EXPECT_EQ(z.fadeOut, -16);
    EXPECT_EQ(z.pitchPanSeparation, -8);
    EXPECT_EQ(z.pitchPanCentre, 48);
    EXPECT_EQ(z.globalVolume, 90);
    EXPECT_EQ(z.defaultPan, 20);
    EXPECT_EQ(z.randomVolume, 25);
    EXPECT_EQ(z.randomPan, 10);
    // The frequency is the sample's rate times 2 to the power (note - 60) / 12, with the fraction
    // dropped. At 10000, note 72 gives 20000, note 48 gives 5000, and note 61 gives 10594.6,
    // stored as 10594. Keys without a usable note or sample give null and 0. Key 60 was not edited
    // and shows the builder's default mapping.
    const struct {
        int key;
        int sample;  // -1: none
        int frequency;
    } keys[] = {{10, 0, 8363},  {11, 1, 20000}, {12, 1, 5000}, {13, 1, 10594},
                {14, -1, 0},    {15, -1, 0},    {16, -1, 0},   {60, 0, 8363}};
    for (const auto& k : keys) {
        const ZSSNoteMapping& n = z.notes[k.key];
        EXPECT_EQ(n.sample, k.sample < 0 ? nullptr : &l->samples[k.sample]) << "key " << k.key;
        EXPECT_EQ(n.frequency, k.frequency) << "key " << k.key;
    }
}

TEST_F(ItLoader, ResamplingUpToTheOutputRate)
{
    itb::Module m = basicModule();
    std::vector<int> frames(1000);
    // A sawtooth from -50 to 48. Its known range is what the bounds check on the interpolated
    // frames below relies on.
    for (int i = 0; i < 1000; ++i) frames[i] = (i % 50) * 2 - 50;
    m.samples = {sampleOf(frames, 1 | 0x10)};
    m.samples[0].loopStart = 100;
    m.samples[0].loopEnd = 1000;
    m.samples[0].sustainEnd = 5000;
    m.samples.push_back(sampleOf(std::vector<int>(100, 1)));
    m.samples[1].c5Speed = 48000;  // already faster than the output: kept
    std::vector<uint8_t> bytes = itb::build(m);
    {
        Loaded l(bytes, 1);
        ASSERT_NE(l.module, nullptr);
        const ZSSSample& s = l->samples[0];
        const float ratio = 44100.0f / 8363.0f;
        // 44100 / 8363 is about 5.2732, so 1000 frames become 5273. Positions scale by the same
        // ratio, which takes loop start 100 to 527.
        EXPECT_EQ(s.length, static_cast<int>(1000 * ratio));
        EXPECT_EQ(s.length, 5273);
        EXPECT_EQ(s.c5Speed, 44100);
        EXPECT_EQ(s.sourceRate, 8363);
        EXPECT_EQ(s.loopStart, static_cast<int>(100 * ratio));
        EXPECT_EQ(s.loopEnd, 5273);
        // Scaled, 5000 would be about 26366, far past the data.
        EXPECT_EQ(s.sustainEnd, 5273);  // capped at the new length
        std::vector<int> got = framesOf(s);
        EXPECT_EQ(got[0], -50);
        // The last frame must still be the source's last value, 48, so the resampler may not fade
        // or read beyond the end of its input.
        EXPECT_EQ(got.back(), frames.back());
        // Interpolated values have to stay within the range of the source, with no overshoot at
        // the sawtooth's jumps.
        for (int i = 0; i < s.length; ++i) {
            ASSERT_GE(got[i], -50);
            ASSERT_LE(got[i], 48);
        }
        // The note table must use the new rate. With the old 8363, the stretched data would play
        // about 5.27 times too slowly.
        EXPECT_EQ(l->instruments[0].notes[60].frequency, 44100);
        EXPECT_EQ(l->samples[1].length, 100);
        EXPECT_EQ(l->samples[1].sourceRate, -1);
    }
    Loaded off(bytes, 0);
    ASSERT_NE(off.module, nullptr);
    EXPECT_EQ(off->samples[0].length, 1000);
    EXPECT_EQ(off->samples[0].sourceRate, -1);
}

// ---- Damaged and truncated modules -------------------------------------------------------------------

itb::Module richModule(itb::Layout* layout, std::vector<uint8_t>* bytes)
{
    itb::Module m = basicModule();
    m.samples = {sampleOf(randomWalk(3000, false, 7)), sampleOf(randomWalk(2000, true, 8), itb::kFileSampleData | itb::kFileSample16Bit)};
    // Last, so a cut anywhere in its table or nibbles (an odd count: the last byte half used) shows.
    std::vector<int> saw;
    // The values climb by 3 and drop by 48 every 17 frames. With the first value, that makes three
    // different deltas, well within the 16 that the ADPCM table can hold.
    for (int i = 0; i < 2001; ++i) saw.push_back(i * 3 % 51 - 25);
    m.samples.push_back(sampleOf(saw));
    m.samples.back().storage = itb::Sample::kAdpcm;
    m.instruments.push_back(itb::Instrument{});
    m.instruments[1].volume.flags = kEnvelopeOn;
    m.instruments[1].volume.nodes = {{64, 0}, {32, 5}, {0, 20}};
    m.patterns = {itb::notePattern(60), itb::notePattern(50, 32)};
    m.patterns.push_back(itb::Pattern{});
    m.patterns[2].atOffsetZero = true;
    m.orders = {0, 1, 2, 255};
    *bytes = itb::build(m, layout);
    return m;
}

TEST_F(ItLoader, EveryTruncationIsRejected)
{
    itb::Layout layout;
    std::vector<uint8_t> bytes;
    richModule(&layout, &bytes);
    {
        // The uncut file has to load first. Otherwise a module refused for some other reason would
        // make each cut look correctly rejected.
        Loaded whole(bytes);
        ASSERT_NE(whole.module, nullptr) << zssErrorText[zssStatus];
    }
    // This holds only while the loader needs the very last byte of the file. Bytes after the last
    // sample's data that nothing reads would make the longest cuts load.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        // A copy of exactly cut bytes, so reading past it is caught by the sanitizer too.
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        zssStatus = 0;
        ZSSModule* m = zssLoadIt(part.empty() ? nullptr : part.data(), part.size(), 0);
        ASSERT_EQ(m, nullptr) << "cut at " << cut;
        ASSERT_EQ(zssStatus, kZssModuleDamaged) << "cut at " << cut;
    }
}

// Stores the low 16 bits in little-endian order, so 0xFFFF can stand for -1 in a signed field. The
// caller must leave room for both bytes, as the vector does not grow.
void put16(std::vector<uint8_t>& b, size_t at, int v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Takes an unsigned value so that patterns such as 0x80000000 can be shifted down byte by byte
// without sign trouble.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST_F(ItLoader, CountsOffsetsAndLengthsPastTheEndAreRejected)
{
    itb::Layout L;
    std::vector<uint8_t> original;
    richModule(&L, &original);
    const uint32_t size = static_cast<uint32_t>(original.size());
    // Instrument 1 is the one that richModule gives a volume envelope with nodes, so the envelope
    // cases aim at it.
    const size_t volumeEnvelope = L.instruments[1] + it::kInsVolumeEnvelope;
    // Each row makes one change to a fresh copy. Some offsets lie inside the file but too near its
    // end: at size - 10 an instrument record begins but cannot fit. A block cut to 10 bytes holds
    // 80 bits, too few for 3000 frames at even one bit each. An envelope has at most 25 nodes,
    // numbered 0 to 24, so node 25 is out of range.
    const struct {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"order count past the end", [&](auto& b) { put16(b, it::kOrderCount, 30000); }},
        {"instrument count past the end", [&](auto& b) { put16(b, it::kInstrumentCount, 20000); }},
        {"negative sample count", [&](auto& b) { put16(b, it::kSampleCount, 0xFFFF); }},
        {"pattern count past the end", [&](auto& b) { put16(b, it::kPatternCount, 32767); }},
        {"instrument offset past the end", [&](auto& b) { put32(b, L.instrumentTable + 4, size - 10); }},
        {"instrument offset huge", [&](auto& b) { put32(b, L.instrumentTable, 0xFFFFFFF0u); }},
        {"sample header past the end", [&](auto& b) { put32(b, L.sampleTable, size - 40); }},
        {"sample data past the end", [&](auto& b) { put32(b, L.samples[1] + it::kSmpDataOffset, size + 1); }},
        {"sample length past the end", [&](auto& b) { put32(b, L.samples[1] + it::kSmpLength, 100000); }},
        {"sample length huge", [&](auto& b) { put32(b, L.samples[0] + it::kSmpLength, 0x7FFFFFFF); }},
        {"sample length negative", [&](auto& b) { put32(b, L.samples[0] + it::kSmpLength, 0x80000000u); }},
        {"block count past the end", [&](auto& b) { put16(b, L.sampleData[1], 0xFFFF); }},
        {"block too short for its samples", [&](auto& b) { put16(b, L.sampleData[0], 10); }},
        {"pattern offset past the end", [&](auto& b) { put32(b, L.patternTable + 4, size); }},
        {"pattern length past the end", [&](auto& b) { put16(b, L.patterns[1], 0xFFFF); }},
        {"envelope with 26 nodes", [&](auto& b) { b[volumeEnvelope + it::kEnvNodeCount] = 26; }},
        {"sustain node 25", [&](auto& b) { b[volumeEnvelope + it::kEnvSustainBegin] = 25; }},
        {"loop node 255", [&](auto& b) { b[volumeEnvelope + it::kEnvLoopEnd] = 255; }},
        {"negative node tick", [&](auto& b) { put16(b, volumeEnvelope + it::kEnvNodes + 3 * 2 + 1, 0x8000); }},
        {"bit width beyond the format",
         [&](auto& b) {
             // A 9-bit width change to 0xFF + 1: no meaning in the format.
             b[L.sampleData[0] + 2] = 0xFF;
             // 8-bit streams start with 9-bit codes, read lowest bit first after the two count
             // bytes. The ninth bit is therefore bit 0 of the next byte, and the OR leaves that
             // byte's other bits alone.
             b[L.sampleData[0] + 3] |= 0x01;
         }},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = original;
        c.damage(bytes);
        zssStatus = 0;
        ZSSModule* m = zssLoadIt(bytes.data(), bytes.size(), 0);
        EXPECT_EQ(m, nullptr) << c.name;
        EXPECT_EQ(zssStatus, kZssModuleDamaged) << c.name;
        // Does nothing in the expected case, where m is null, and releases the module if a case
        // loads after all.
        zssFreeModule(m);
    }
}

TEST_F(ItLoader, RandomDamageNeverReadsOutsideTheBytes)
{
    // The seed is fixed, so a failing round comes back on each run. The test makes no claim about
    // which damage is refused. It asks that the pointer and the status agree, and leaves reads
    // outside the bytes to the sanitizer.
    itb::Layout L;
    std::vector<uint8_t> original;
    richModule(&L, &original);
    std::mt19937 rng(99);
    int loaded = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = original;
        const int flips = 1 + static_cast<int>(rng() % 8);
        for (int i = 0; i < flips; ++i) {
            // Mostly the header and the tables, where offsets and counts live.
            const size_t span = (rng() & 1) ? std::min<size_t>(bytes.size(), L.sampleData[0]) : bytes.size();
            bytes[rng() % span] = static_cast<uint8_t>(rng());
        }
        // A quarter of the rounds, on average, also shorten the file, possibly to nothing.
        if (rng() % 4 == 0) bytes.resize(rng() % bytes.size());
        ZSSModule* m = zssLoadIt(bytes.data(), bytes.size(), round % 8 == 0);
        if (m) ++loaded;
        // The status is not reset between rounds, so a successful load has to clear the error left
        // by an earlier one.
        EXPECT_EQ(m != nullptr, zssStatus == 0);
        zssFreeModule(m);
    }
    // If no damaged file loaded, the rounds would have tested little beyond the early refusals.
    EXPECT_GT(loaded, 0);
}

TEST_F(ItLoader, TheShowsModuleLoads)
{
    std::ifstream f(std::string(ZELK_RESOURCE_DIR) + "/ZORODO03.IT", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // A file that cannot be opened also reads as empty, and is reported here instead of as a
    // loader failure.
    ASSERT_FALSE(bytes.empty());
    for (int resample : {0, 1}) {
        Loaded l(bytes, resample);
        ASSERT_NE(l.module, nullptr) << zssErrorText[zssStatus];
        EXPECT_EQ(zssStatus, 0);
        EXPECT_GT(l->orderCount, 0);
        EXPECT_GT(l->instrumentCount, 0);
        for (int i = 0; i < l->sampleCount; ++i)
            EXPECT_EQ(l->samples[i].data != nullptr, l->samples[i].length > 0) << "sample " << i;
    }
}

// ---- The full profile -----------------------------------------------------------------------------

ZSSModule* loadFull(const std::vector<uint8_t>& bytes, int voices = 0)
{
    return zssLoadItWith(bytes.data(), bytes.size(), ZSSLoadOptions{kZssProfileFull, 0, voices});
}

// The counterpart of Loaded for the full profile, with the same ownership and the same need to
// check module first.
struct LoadedFull {
    ZSSModule* module;
    explicit LoadedFull(const std::vector<uint8_t>& bytes, int voices = 0) : module(loadFull(bytes, voices)) {}
    ~LoadedFull() { zssFreeModule(module); }
    ZSSModule* operator->() { return module; }
};

TEST_F(ItLoader, FullProfileTakesWhatTheShowRefuses)
{
    // The flag bits are 1 stereo, 4 instruments, 8 linear slides, 0x10 old effects and 0x20
    // compatible Gxx. So 0x09 lacks instruments and 0x05 lacks linear slides, while 0x31 lacks
    // both and adds the two effect flags.
    const struct {
        const char* name;
        std::function<void(itb::Module&)> change;
    } cases[] = {
        {"created with 2.01", [](itb::Module& m) { m.createdWith = 0x201; }},
        {"sample mode", [](itb::Module& m) { m.flags = 0x09; }},
        {"Amiga slides", [](itb::Module& m) { m.flags = 0x05; }},
        {"old effects", [](itb::Module& m) { m.flags = 0x1D; }},
        {"compatible Gxx", [](itb::Module& m) { m.flags = 0x2D; }},
        {"everything at once", [](itb::Module& m) { m.createdWith = 0x100; m.flags = 0x31; }},
    };
    for (const auto& c : cases) {
        itb::Module m = basicModule();
        c.change(m);
        const std::vector<uint8_t> bytes = itb::build(m);
        // A value no load should leave behind, so the check for 0 proves that success writes the
        // status.
        zssStatus = 99;
        LoadedFull l(bytes);
        ASSERT_NE(l.module, nullptr) << c.name << ": " << zssErrorText[zssStatus];
        EXPECT_EQ(zssStatus, 0) << c.name;
        EXPECT_EQ(l->profile, kZssProfileFull) << c.name;
        EXPECT_EQ(l->flags, m.flags) << c.name;
        EXPECT_EQ(l->voiceCount, kZssFullProfileVoices) << c.name;
        // Reading the last voice checks that the array really has as many initialized entries as
        // voiceCount says.
        EXPECT_EQ(l->voices[kZssFullProfileVoices - 1].state, kVoiceFree) << c.name;
    }
    // What no profile can play is still refused, with the show's statuses.
    itb::Module none = basicModule();
    none.orders = {254, 255};
    LoadedFull refused(itb::build(none));
    EXPECT_EQ(refused.module, nullptr);
    EXPECT_EQ(zssStatus, kZssNoOrders);
    const std::vector<uint8_t> bytes = itb::build(basicModule());
    // 7 names no profile, so the options are refused although the bytes are valid.
    EXPECT_EQ(zssLoadItWith(bytes.data(), bytes.size(), ZSSLoadOptions{7, 0, 0}), nullptr);
    EXPECT_EQ(zssStatus, kZssParameterRange);
    LoadedFull few(bytes, 40);
    ASSERT_NE(few.module, nullptr);
    EXPECT_EQ(few->voiceCount, 40);
    Loaded show(bytes);
    EXPECT_EQ(show->profile, kZssProfileShow);
    // The same bytes get 32 voices under the show's profile, the number given to the mixer in
    // SetUp.
    EXPECT_EQ(show->voiceCount, 32);
}

TEST_F(ItLoader, SampleModeMakesAnInstrumentPerSample)
{
    itb::Module m = basicModule();
    m.flags = 0x09;
    // With no instruments in the file, both instruments found below must have been made by the
    // loader from the two samples.
    m.instruments.clear();
    m.samples.push_back(sampleOf({5, 6, 7}));
    m.samples[1].c5Speed = 0;  // the format's default rate
    LoadedFull l(itb::build(m));
    ASSERT_NE(l.module, nullptr) << zssErrorText[zssStatus];
    EXPECT_TRUE(l->sampleMode);
    ASSERT_EQ(l->instrumentCount, 2);
    EXPECT_EQ(l->samples[1].c5Speed, 8363);
    for (int j = 0; j < 2; ++j) {
        const ZSSInstrument& ins = l->instruments[j];
        EXPECT_EQ(ins.globalVolume, 128);
        EXPECT_EQ(ins.newNoteAction, it::kNnaCut);
        // In an IT instrument, the top bit of the pan means that the instrument sets no pan of its
        // own.
        EXPECT_TRUE(ins.defaultPan & 0x80);
        EXPECT_EQ(ins.fadeOut, 0);
        EXPECT_EQ(ins.volumeEnvelope.table, nullptr);
        // The lowest, middle and highest of the 120 keys stand for the whole keyboard.
        for (int k : {0, 60, 119}) EXPECT_EQ(ins.notes[k].sample, &l->samples[j]) << k;
        EXPECT_EQ(ins.notes[60].frequency, 8363);
        // Key 72 is an octave above key 60, so the rate doubles. Notes are not transposed in
        // sample mode.
        EXPECT_EQ(ins.notes[72].frequency, 2 * 8363);
    }
}

TEST_F(ItLoader, OldInstrumentLayout)
{
    itb::Module m = basicModule();
    m.createdWith = m.compatibleWith = 0x100;
    itb::Layout layout;
    std::vector<uint8_t> bytes = itb::build(m, &layout);
    uint8_t* ins = bytes.data() + layout.instruments[0];
    // The builder wrote the newer instrument layout. Its fields from 0x11 on are cleared first, so
    // that leftovers are not read as old-layout values. The pointer stays valid because the edits
    // below never resize the vector.
    std::memset(ins + 0x11, 0, it::kOldInsBytesRead - 0x11);
    ins[it::kOldInsEnvelopeFlags] = 1 | 4;
    ins[it::kOldInsSustainBegin] = 1;
    ins[it::kOldInsSustainEnd] = 7;  // past the last node: the last node
    put16(bytes, layout.instruments[0] + it::kOldInsFadeOut, 20);
    ins[it::kOldInsNewNoteAction] = it::kNnaNoteFade;
    ins[it::kOldInsDuplicateNoteCheck] = 1;
    for (int k = 0; k < 120; ++k) {
        ins[it::kInsKeyboard + 2 * k] = static_cast<uint8_t>(k);
        ins[it::kInsKeyboard + 2 * k + 1] = 1;
    }
    // The old layout stores the tick before the value, the reverse of the builder's nodes: 64 at
    // tick 0, 32 at tick 4 and 0 at tick 8, followed by an end marker in place of a node count.
    const uint8_t nodes[] = {0, 64, 4, 32, 8, 0, it::kOldInsNodesEnd};
    std::memcpy(ins + it::kOldInsNodes, nodes, sizeof nodes);

    LoadedFull l(bytes);
    ASSERT_NE(l.module, nullptr) << zssErrorText[zssStatus];
    const ZSSInstrument& got = l->instruments[0];
    // The old layout's fade-out counts double, so the 20 written above becomes 40.
    EXPECT_EQ(got.fadeOut, 40);
    EXPECT_EQ(got.newNoteAction, it::kNnaNoteFade);
    // The old layout has a single on or off byte for duplicate notes. When on, it becomes a check
    // by note with the cut action.
    EXPECT_EQ(got.duplicateCheckType, it::kDctNote);
    EXPECT_EQ(got.duplicateCheckAction, it::kDcaCut);
    EXPECT_EQ(got.globalVolume, 128);
    EXPECT_EQ(got.notes[60].sample, &l->samples[0]);
    const ZSSEnvelope& e = got.volumeEnvelope;
    EXPECT_EQ(e.flags, 5);
    EXPECT_EQ(e.length, 8);
    EXPECT_EQ(e.sustainStart, 4);
    // Sustain end 7 is limited to the last node, number 2, at tick 8. Sustain start is node 1, at
    // tick 4.
    EXPECT_EQ(e.sustainEnd, 8);
    ASSERT_NE(e.table, nullptr);
    EXPECT_EQ(std::vector<int>(e.table, e.table + 9), (std::vector<int>{64, 56, 48, 40, 32, 24, 16, 8, 0}));
    EXPECT_EQ(got.panEnvelope.table, nullptr);
    // The show's profile refuses the file before it looks at the instruments.
    Loaded show(bytes);
    EXPECT_EQ(show.module, nullptr);
    EXPECT_EQ(zssStatus, kZssPreV202);
}

TEST_F(ItLoader, StereoSamplesPlayAsTheMeanOfTheirSides)
{
    itb::Module m = basicModule();
    // The means are (10 + 30) / 2 = 20, then 0 twice, and 201 / 2 = 100.5, stored as 100.
    const std::vector<int> left = {10, -20, 30, 100}, right = {30, 20, -30, 101};
    for (bool wide : {false, true}) {
        std::vector<int> both = left;
        both.insert(both.end(), right.begin(), right.end());
        m.samples = {sampleOf(both, 1 | 4 | (wide ? 2 : 0))};
        // The file holds the whole left side and then the whole right side, eight values in all,
        // while the header's length counts the four frames of one side.
        m.samples[0].lengthOverride = 4;
        m.compatibleWith = 0x200;  // raw data
        const std::vector<uint8_t> bytes = itb::build(m);
        LoadedFull l(bytes);
        ASSERT_NE(l.module, nullptr) << zssErrorText[zssStatus];
        EXPECT_EQ(framesOf(l->samples[0]), (std::vector<int>{20, 0, 0, 100})) << wide;
        EXPECT_EQ(l->shortSamples, 0);
        // The show's profile reads the left side alone.
        Loaded show(bytes);
        ASSERT_NE(show.module, nullptr);
        EXPECT_EQ(framesOf(show->samples[0]), left) << wide;
    }
}

TEST_F(ItLoader, FullProfilePlaysSampleDataCutShort)
{
    itb::Layout layout;
    std::vector<uint8_t> bytes;
    richModule(&layout, &bytes);
    // The samples, in file order: 3000 8-bit compressed, 2000 16-bit compressed, 2001 ADPCM.
    std::vector<std::vector<int>> whole;
    {
        LoadedFull l(bytes);
        ASSERT_NE(l.module, nullptr) << zssErrorText[zssStatus];
        EXPECT_EQ(l->shortSamples, 0);
        for (int i = 0; i < 3; ++i) whole.push_back(framesOf(l->samples[i]));
    }
    // The cuts start at the first sample's data, so the header, tables and patterns before it stay
    // whole, and only sample data goes missing. At the first cut none of the three samples has any
    // data.
    for (size_t cut = layout.sampleData[0]; cut < bytes.size(); cut += 97) {
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        LoadedFull l(part);
        ASSERT_NE(l.module, nullptr) << "cut at " << cut << ": " << zssErrorText[zssStatus];
        int cutShort = 0;
        for (int i = 0; i < 3; ++i) {
            const std::vector<int> got = framesOf(l->samples[i]);
            // What is there is exact; what is missing is left out.
            ASSERT_LE(got.size(), whole[i].size()) << cut;
            EXPECT_TRUE(std::equal(got.begin(), got.end(), whole[i].begin())) << "cut at " << cut << ", sample " << i;
            EXPECT_EQ(l->samples[i].data != nullptr, l->samples[i].length > 0);
            cutShort += got.size() < whole[i].size();
        }
        EXPECT_EQ(l->shortSamples, cutShort) << cut;
        // Any cut takes at least the last byte of the file, which the ADPCM sample needs, so at
        // least one sample must be counted as short.
        EXPECT_GT(cutShort, 0) << cut;
    }
    // A header, table or pattern past the end is still damage in the full profile.
    std::vector<uint8_t> headerCut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(layout.samples[2] + 10));
    LoadedFull refused(headerCut);
    EXPECT_EQ(refused.module, nullptr);
    EXPECT_EQ(zssStatus, kZssModuleDamaged);
    // A huge length in a short file allocates only what the bytes could hold.
    std::vector<uint8_t> huge = bytes;
    put32(huge, layout.samples[0] + it::kSmpLength, 0x7FFFFFFF);
    LoadedFull big(huge);
    ASSERT_NE(big.module, nullptr);
    // A compressed frame takes at least one bit, so a file of n bytes can hold no more than 8n of
    // them.
    EXPECT_LE(static_cast<size_t>(big->samples[0].length), 8 * huge.size());
    EXPECT_EQ(big->shortSamples, 1);
}

TEST_F(ItLoader, FullProfileRandomDamageNeverReadsOutsideTheBytes)
{
    itb::Layout L;
    std::vector<uint8_t> original;
    richModule(&L, &original);
    std::mt19937 rng(1234);
    int loaded = 0;
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> bytes = original;
        const int flips = 1 + static_cast<int>(rng() % 8);
        for (int i = 0; i < flips; ++i) {
            const size_t span = (rng() & 1) ? std::min<size_t>(bytes.size(), L.sampleData[0]) : bytes.size();
            bytes[rng() % span] = static_cast<uint8_t>(rng());
        }
        // The flags and format version, so sample mode and the old layout are read from damage too.
        if (rng() % 3 == 0) put16(bytes, it::kFlags, static_cast<int>(rng() & 0x3F));
        if (rng() % 3 == 0) put16(bytes, it::kCompatibleWith, (rng() & 1) ? 0x100 : 0x214);
        if (rng() % 4 == 0) bytes.resize(rng() % bytes.size());
        ZSSModule* m = loadFull(bytes);
        if (m) ++loaded;
        // As in the show's profile, a module must come with status 0 and a refusal with an error,
        // even when sample data is short.
        EXPECT_EQ(m != nullptr, zssStatus == 0);
        zssFreeModule(m);
    }
    EXPECT_GT(loaded, 0);
}

// Freeing gives back every block the load took; a null module is nothing to free, and no failure.
TEST_F(ItLoader, FreeModuleGivesBackEveryBlockAndIgnoresNull)
{
    itb::Layout layout;
    std::vector<uint8_t> rich;
    richModule(&layout, &rich);
    std::ifstream f(std::string(ZELK_RESOURCE_DIR) + "/ZORODO03.IT", std::ios::binary);
    std::vector<uint8_t> show((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    for (const std::vector<uint8_t>* bytes : {&rich, &show}) {
        const int64_t before = test::liveAllocations();
        // Loading with resampling on also covers the buffers it replaces: the count must return to
        // its starting value after the free.
        ZSSModule* m = zssLoadIt(bytes->data(), bytes->size(), 1);
        ASSERT_NE(m, nullptr) << zssErrorText[zssStatus];
        // The load must have taken more than three blocks, or the equal counts afterwards would
        // prove little.
        EXPECT_GT(test::liveAllocations(), before + 3);
        zssFreeModule(m);
        EXPECT_EQ(test::liveAllocations(), before);
    }
    // An error is planted first to show that freeing null leaves the status alone as well as the
    // allocation counts.
    zssStatus = kZssModuleDamaged;
    const int64_t live = test::liveAllocations(), made = test::allocationsMade();
    zssFreeModule(nullptr);
    EXPECT_EQ(test::liveAllocations(), live);
    EXPECT_EQ(test::allocationsMade(), made);
    EXPECT_EQ(zssStatus, kZssModuleDamaged);
    // The status is global, so the planted error is cleared before other tests run.
    zssStatus = 0;
}

}  // namespace
