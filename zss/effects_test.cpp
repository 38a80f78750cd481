// Effects and volume-column commands, tick by tick on channel and voice state: the slides with the
// first-tick rule, tempo slides, pattern loops, note delay and cut, retrigger, arpeggio, sample offset,
// the S memory and the custom filter and echo commands.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "zss/player_test_rig.h"

namespace {

using namespace zelk;
using namespace zelk::ittest;

// Serves both as a cell's note and as the index into an instrument's notes table, so kC5 + 12 is
// one octave up in either use.
constexpr int kC5 = 60;

// A value of the song after each of `ticks` ticks.
template <typename Get>
std::vector<int> perTick(PlayerRig& rig, int ticks, Get get)
{
    // Element 0 is the state after the first tick, not before it. The rig is not rewound, so a
    // second call on the same rig goes on from the tick where the last one stopped. The getter
    // runs even when no voice sounds, so one that reads through voice(0) needs a playing note or
    // its own null check.
    std::vector<int> v;
    for (int i = 0; i < ticks; ++i) {
        rig.tick();
        v.push_back(get());
    }
    return v;
}

// Each case plays exactly one row, since it runs as many ticks as the speed. D04 from 64 shows the
// plain rule: the first tick still reads 64, then 4 is taken off per tick. A digit F beside a zero
// (DF0, D0F) slides by 15 from the first tick on. F beside another digit (DF4, D4F) moves once by
// that digit. D12, with two digits that are neither 0 nor F, does nothing.
TEST(Effects, VolumeSlidesByTick)
{
    const struct {
        const char* name;
        int speed, volume, effect, parameter;
        std::vector<int> expected;
        // Whether a per-tick handler is still installed on the channel after the row. A one-time
        // slide reaches its value without one, so the volumes alone would not show a handler left
        // behind by mistake.
        bool tickRoutine;
    } cases[] = {
        {"D04", 6, 64, fx('D'), 0x04, {64, 60, 56, 52, 48, 44}, true},
        {"DF0 slides on the first tick", 3, 10, fx('D'), 0xF0, {25, 40, 55}, true},
        {"D0F slides on the first tick", 3, 50, fx('D'), 0x0F, {35, 20, 5}, true},
        {"DF4 once", 3, 10, fx('D'), 0xF4, {6, 6, 6}, false},
        {"D4F once", 3, 10, fx('D'), 0x4F, {14, 14, 14}, false},
        {"D40 up to 64", 4, 50, fx('D'), 0x40, {50, 54, 58, 62}, true},
        {"D12 nothing", 3, 10, fx('D'), 0x12, {10, 10, 10}, false},
        {"K04 as D", 3, 64, fx('K'), 0x04, {64, 60, 56}, true},
        {"L04 as D", 3, 64, fx('L'), 0x04, {64, 60, 56}, true},
        {"volume column slide down 4", 3, -1, 0, 0, {64, 60, 56}, true},
    };
    for (const auto& c : cases) {
        // A cell is row, channel, note, instrument, volume column, effect, parameter, with -1 for
        // an empty note, instrument or volume.
        Cell cell{0, 0, kC5, 1, c.volume, c.effect, c.parameter};
        // Effect 0 marks the case that tests the volume column: 95 + n there slides down by n, so
        // its -1 is replaced by 99. The note then starts at the sample's own volume, which is the
        // 64 expected on the first tick.
        if (c.effect == 0) cell.volume = 95 + 4;
        PlayerRig rig(oneSampleModule({patternOf(2, {cell})}, c.speed));
        EXPECT_EQ(perTick(rig, c.speed, [&] { return rig.voice(0)->volume; }), c.expected) << c.name;
        // Looked at while the row is still the current one; one more tick would start row 1 and
        // its own set-up of the handlers.
        const ZSSChannel& ch = rig.channel(0);
        EXPECT_EQ(ch.effectTick != nullptr || ch.volumeTick != nullptr, c.tickRoutine) << c.name;
    }
}

TEST(Effects, ChannelAndGlobalVolumeSlides)
{
    {
        // N0F takes 15 on all three ticks, from 64 to 49, 34 and 19, because of its F digit.
        PlayerRig rig(oneSampleModule({patternOf(2, {{0, 0, kC5, 1, -1, fx('N'), 0x0F}})}, 3));
        EXPECT_EQ(perTick(rig, 3, [&] { return rig.channel(0).volume; }), (std::vector<int>{49, 34, 19}));
    }
    {
        // Without an F digit the first tick leaves the channel at 64, and the two later ticks take
        // 2 each. No note is needed, as the value belongs to the channel.
        PlayerRig rig(oneSampleModule({patternOf(2, {{0, 0, -1, -1, -1, fx('N'), 0x02}})}, 3));
        EXPECT_EQ(perTick(rig, 3, [&] { return rig.channel(0).volume; }), (std::vector<int>{64, 62, 60}));
    }
    {
        // W is not undone: the first tick slides too.
        PlayerRig rig(oneSampleModule({patternOf(2, {{0, 0, -1, -1, -1, fx('W'), 0x04}})}, 3));
        EXPECT_EQ(perTick(rig, 3, [&] { return rig.module->globalVolume; }), (std::vector<int>{124, 120, 116}));
    }
}

// The high digit picks the kind: 0 slides down and 1 slides up by the low digit, with the first
// tick still at the starting 125. T90 is a plain set: 0x90 is 144, in force from the first tick
// and unchanged by the later ones.
TEST(Effects, TempoSlides)
{
    const struct {
        int parameter;
        std::vector<int> expected;
    } cases[] = {
        {0x05, {125, 120, 115, 110}},
        {0x15, {125, 130, 135, 140}},
        {0x90, {144, 144, 144, 144}},
    };
    for (const auto& c : cases) {
        PlayerRig rig(oneSampleModule({patternOf(2, {{0, 0, -1, -1, -1, fx('T'), c.parameter}})}, 4));
        EXPECT_EQ(perTick(rig, 4, [&] { return rig.module->tempo; }), c.expected) << c.parameter;
    }
}

// SB0 on row 4 marks the start and SB2 on row 7 goes back twice, so the four rows play three
// times. Without a speed argument the module plays one row per tick, which makes 4 + 12 ticks and
// a 17th that shows the loop being left for row 8.
TEST(Effects, PatternLoopPlaysRowsFourToSevenThreeTimes)
{
    PlayerRig rig(oneSampleModule(
        {patternOf(10, {{4, 0, -1, -1, -1, fx('S'), 0xB0}, {7, 0, -1, -1, -1, fx('S'), 0xB2}})}));
    const std::vector<int> rows = perTick(rig, 17, [&] { return rig.module->row; });
    EXPECT_EQ(rows, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7, 8}));
}

TEST(Effects, PatternLoopStaysInThePatternThatIsPlaying)
{
    // Order 1 loops without an SB0 of its own: back to its own row 0, not to the song's start.
    Module m = oneSampleModule({patternOf(2, {}), patternOf(3, {{2, 0, -1, -1, -1, fx('S'), 0xB1}})});
    m.orders = {0, 1, 255};
    PlayerRig rig(m);
    // Order and row are packed into one number, so 12 is order 1, row 2. The closing 0 is order 0,
    // row 0: after the single repeat the order list ends at 255 and the song starts over.
    std::vector<int> where = perTick(rig, 9, [&] { return rig.module->orderIndex.load() * 10 + rig.module->row; });
    EXPECT_EQ(where, (std::vector<int>{0, 1, 10, 11, 12, 10, 11, 12, 0}));
}

TEST(Effects, NoteDelayAndNoteCut)
{
    {
        PlayerRig rig(oneSampleModule({patternOf(2, {{0, 0, kC5, 1, 40, fx('S'), 0xD3}})}, 6));
        // The bool is stored as 0 or 1. SD3 holds the note back for three ticks, so it is first
        // heard on the fourth.
        const std::vector<int> playing = perTick(rig, 6, [&] { return rig.voice(0) != nullptr; });
        EXPECT_EQ(playing, (std::vector<int>{0, 0, 0, 1, 1, 1}));
        // The volume column waits with the delayed note and still applies when it starts;
        // otherwise the voice would have the sample's default here.
        EXPECT_EQ(rig.voice(0)->volume, 40);
    }
    {
        // A delay of 7 lies past the end of a six-tick row, so the note is not played in that row
        // at all.
        PlayerRig rig(oneSampleModule({patternOf(2, {{0, 0, kC5, 1, -1, fx('S'), 0xD7}})}, 6));
        EXPECT_EQ(perTick(rig, 6, [&] { return rig.voice(0) != nullptr; }), (std::vector<int>(6, 0)));
    }
    // SC0 cuts on the row's second tick, as SC1 does.
    for (int parameter : {0xC0, 0xC1}) {
        PlayerRig rig(oneSampleModule({patternOf(2, {{0, 0, kC5, 1, -1, fx('S'), parameter}})}, 6));
        EXPECT_EQ(perTick(rig, 3, [&] { return rig.voice(0) != nullptr; }), (std::vector<int>{1, 0, 0})) << parameter;
    }
    {
        // SC2 lets ticks 0 and 1 sound and cuts on tick 2. The voice is gone from the channel
        // then, not merely silent.
        PlayerRig rig(oneSampleModule({patternOf(2, {{0, 0, kC5, 1, -1, fx('S'), 0xC2}})}, 6));
        EXPECT_EQ(perTick(rig, 4, [&] { return rig.voice(0) != nullptr; }), (std::vector<int>{1, 1, 0, 0}));
    }
}

TEST(Effects, RetriggerRestartsTheSampleEveryThirdTick)
{
    PlayerRig rig(oneSampleModule({patternOf(2, {{0, 0, kC5, 1, -1, fx('Q'), 0x03}})}, 6));
    // The position is read after the tick's block has been mixed, so a restarted sample shows one
    // block, not zero. The restarts fall on the third and sixth ticks, giving 1, 2, 1, 2, 3, 1
    // blocks.
    const std::vector<int> at = perTick(rig, 6, [&] { return rig.voice(0)->position.index; });
    const int block = at[0];  // one block from the start
    // Stops the test if the sample does not move: with a block of 0 the equalities below would
    // hold for a voice stuck at the start.
    ASSERT_GT(block, 0);
    EXPECT_EQ(at[1], at[0] + block);
    EXPECT_EQ(at[2], block);
    EXPECT_EQ(at[3], 2 * block);
    EXPECT_EQ(at[4], 3 * block);
    EXPECT_EQ(at[5], block);
}

// The high digit changes the volume at the retrigger. Digits 1, 5 and 13 subtract or add and are
// held within 0 to 64: 10 falls to 0, and 60 rises to 64. Digits 6, 7, 14 and 15 scale by two
// thirds, a half, one and a half, and two. Digit 8 leaves the volume alone.
TEST(Effects, RetriggerVolumeChanges)
{
    const struct {
        int x, volume, expected;
    } cases[] = {{1, 40, 39}, {5, 10, 0}, {6, 30, 20}, {7, 30, 15}, {8, 30, 30}, {13, 60, 64}, {14, 20, 30}, {15, 20, 40}};
    for (const auto& c : cases) {
        // The low digit is 0, and the change is already in place after the first tick, so one tick
        // is enough here.
        PlayerRig rig(oneSampleModule({patternOf(2, {{0, 0, kC5, 1, c.volume, fx('Q'), c.x << 4}})}, 2));
        rig.tick();
        EXPECT_EQ(rig.voice(0)->volume, c.expected) << c.x;
    }
}

TEST(Effects, ArpeggioCyclesAndANewNoteRestartsAtBase)
{
    PlayerRig rig(oneSampleModule(
        {patternOf(2, {{0, 0, kC5, 1, -1, fx('J'), 0x37}, {1, 0, kC5, 1, -1, fx('J'), 0x00}})}, 4));
    // Row 0 runs four ticks: base, +3, +7, base. Row 1 repeats 37 through J00, and its new note
    // starts the cycle again at base. Had the cycle run on, the fifth value would be the +3 step.
    const std::vector<int> delta = perTick(rig, 6, [&] { return rig.voice(0)->frequencyDelta; });
    // Reading this after the arpeggio is fine, because the steps go into frequencyDelta and the
    // voice's frequency keeps its base value.
    const int f = rig.voice(0)->frequency;
    // The table holds ratios with 12 fractional bits. The product is formed in 64 bits, since a
    // frequency times such a ratio can pass the range of int. Subtracting the base leaves the
    // difference that frequencyDelta stores.
    const int third = static_cast<int>((static_cast<int64_t>(f) * zssMixer.semitoneTable[3]) >> 12) - f;
    const int seventh = static_cast<int>((static_cast<int64_t>(f) * zssMixer.semitoneTable[7]) >> 12) - f;
    EXPECT_EQ(delta, (std::vector<int>{0, third, seventh, 0, 0, third}));
}

TEST(Effects, SampleOffsetMemoryAndLength)
{
    // Rows: plain note, O02 (512), O00 (512 again), OFF (65280, beyond the 1000 frames: ignored).
    PlayerRig rig(oneSampleModule({patternOf(4, {{0, 0, kC5, 1},
                                                 {1, 0, kC5, 1, -1, fx('O'), 0x02},
                                                 {2, 0, kC5, 1, -1, fx('O'), 0x00},
                                                 {3, 0, kC5, 1, -1, fx('O'), 0xFF}})}));
    // One row per tick, each with a new note, so a value is the row's start offset plus one mixed
    // block. at[0] is that block alone, which is why the ignored OFF has to equal it exactly.
    const std::vector<int> at = perTick(rig, 4, [&] { return rig.voice(0)->position.index; });
    EXPECT_EQ(at[1], 512 + at[0]);
    EXPECT_EQ(at[2], 512 + at[0]);
    EXPECT_EQ(at[3], at[0]);
}

TEST(Effects, PitchSlidesAndPortamento)
{
    {
        // E04 at speed 3: nothing on the first tick, then one coarse step down per tick.
        PlayerRig rig(oneSampleModule({patternOf(2, {{0, 0, kC5, 1, -1, fx('E'), 0x04}})}, 3));
        const std::vector<int> f = perTick(rig, 3, [&] { return rig.voice(0)->frequency; });
        const int base = rig.module->instruments[0].notes[kC5].frequency;
        EXPECT_NEAR(f[0], base, 1);
        EXPECT_LT(f[1], f[0]);
        EXPECT_LT(f[2], f[1]);
        // Four sixteenths of a semitone a tick.
        EXPECT_NEAR(f[2] / static_cast<double>(f[0]), std::exp2(-2 * 4 / 192.0), 1e-3);
    }
    {
        // G onto a note an octave up, fast enough to reach it: it stops exactly there.
        PlayerRig rig(oneSampleModule(
            {patternOf(4, {{0, 0, kC5, 1}, {1, 0, kC5 + 12, 1, -1, fx('G'), 0xFF}})}, 8));
        rig.tick(8);
        const int start = rig.voice(0)->frequency;
        // Kept to compare by address: a G that started its note on a fresh voice would give the
        // right pitch in the end and yet be wrong.
        const ZSSVoice* v = rig.voice(0);
        rig.tick(8);
        EXPECT_EQ(rig.voice(0), v);  // no new note
        // Equality, not nearness: the slide must stop on the target's table value instead of
        // stepping over it.
        EXPECT_EQ(rig.voice(0)->frequency, rig.module->instruments[0].notes[kC5 + 12].frequency);
        EXPECT_GT(rig.voice(0)->frequency, start);
    }
}

TEST(Effects, SpecialMemoryRepeatsTheLastSCommand)
{
    {
        PlayerRig rig(oneSampleModule({patternOf(
            2, {{0, 0, kC5, 1, -1, fx('S'), 0x8F}, {1, 0, -1, -1, 128, fx('S'), 0x00}})}));
        rig.tick();
        // S8F gives 15 * 4 + 2 = 62, the same scale by which S84 gives 18 in the state table
        // further down.
        EXPECT_EQ(rig.voice(0)->pan, 62);
        rig.tick();
        EXPECT_EQ(rig.voice(0)->pan, 62);  // pan 0 from the volume column, then S8F again
    }
    {
        // S00 after SD1 delays the row's note too, instead of playing it at once and again later.
        PlayerRig rig(oneSampleModule(
            {patternOf(2, {{0, 0, kC5, 1, -1, fx('S'), 0xD1}, {1, 0, kC5 + 12, 1, -1, fx('S'), 0x00}})}, 2));
        // At speed 2, SD1 moves a note to its row's second tick. The third value is still the old
        // note because S00 repeats the delay, and the fourth is the new one. -1 stands for no
        // voice yet.
        const std::vector<int> notes = perTick(rig, 4, [&] { return rig.voice(0) ? rig.voice(0)->note : -1; });
        EXPECT_EQ(notes, (std::vector<int>{-1, kC5, kC5, kC5 + 12}));
    }
}

// S05 and S04 switch a filter on and off, and S08 to S0F set its cutoff. They act on the low-pass
// until S03 turns them to the high-pass. zssMixer is shared by the rigs, so the cases also rely on
// a new song going back to the low-pass, to 1000 Hz and to everything off: the fourth case expects
// 1000 after the third left 44100.
TEST(Effects, CustomFilterAndEchoCommands)
{
    const uint32_t lowPass = kStateLowPass, highPass = kStateHighPass, echo = kStateEcho;
    const struct {
        const char* name;
        std::vector<int> commands;  // S parameters on rows 0, 1, ...
        uint32_t flags;
        int lowCutoff, highCutoff;
    } cases[] = {
        {"S05 after S03 switches the high-pass on at its cutoff", {0x03, 0x05}, highPass, 1000, 1000},
        {"S0C with the low-pass off keeps it off", {0x0F, 0x0C}, 0, 1000, 1000},
        {"S0F then S05", {0x0F, 0x05}, lowPass, 44100, 1000},
        {"S05 then S04", {0x05, 0x04}, 0, 1000, 1000},
        {"S07 echo", {0x07}, echo, 1000, 1000},
        {"S07 then S06", {0x07, 0x06}, 0, 1000, 1000},
        {"S03 S08 presets the high-pass", {0x03, 0x08}, 0, 1000, 10},
    };
    for (const auto& c : cases) {
        std::vector<Cell> cells;
        // One command per row on channel 9, without a note: these commands change the mixer and
        // need no voice.
        for (size_t r = 0; r < c.commands.size(); ++r) cells.push_back({static_cast<int>(r), 9, -1, -1, -1, fx('S'), c.commands[r]});
        PlayerRig rig(oneSampleModule({patternOf(8, cells)}));
        rig.tick(static_cast<int>(c.commands.size()));
        // Masked because stateFlags may hold bits that these commands do not touch.
        EXPECT_EQ(zssMixer.stateFlags.load() & (lowPass | highPass | echo), c.flags) << c.name;
        EXPECT_EQ(zssMixer.lowPassCutoff, c.lowCutoff) << c.name;
        EXPECT_EQ(zssMixer.highPassCutoff, c.highCutoff) << c.name;
    }
    // S0C's coefficients are the 1000 Hz ones.
    PlayerRig rig(oneSampleModule({patternOf(8, {{0, 9, -1, -1, -1, fx('S'), 0x0F}, {1, 9, -1, -1, -1, fx('S'), 0x0C}})}));
    rig.tick(2);
    EXPECT_EQ(zssMixer.lowPassA, 31);
    EXPECT_EQ(zssMixer.lowPassB, 224);
}

TEST(Effects, CutoffSweepsAreUndoneOnTheRowAndKeepTheSwitch)
{
    // Low-pass at 5000 Hz switched on, then the sweep at speed 4: the row undoes the first tick's step,
    // each further tick steps x/48 octave and one Hz more.
    const struct {
        int sweep;
        std::vector<int> cutoffs;
    } cases[] = {
        {0x1C, {5000, 4204, 3534, 2971}},
        {0x20, {5000, 5001, 5002, 5003}},  // no step but the Hz
    };
    for (const auto& c : cases) {
        PlayerRig rig(oneSampleModule(
            {patternOf(8, {{0, 9, -1, -1, -1, fx('S'), 0x0D}, {1, 9, -1, -1, -1, fx('S'), 0x05}, {2, 9, -1, -1, -1, fx('S'), c.sweep}})}, 4));
        // Eight ticks at speed 4 finish rows 0 and 1, so the list below begins with the sweep
        // row's first tick.
        rig.tick(8);
        EXPECT_EQ(perTick(rig, 4, [&] { return zssMixer.lowPassCutoff; }), c.cutoffs) << c.sweep;
        // The sweep moves the cutoff of a filter that is on; setting the new cutoff must not clear
        // the switch.
        EXPECT_TRUE(zssMixer.stateFlags.load() & kStateLowPass);
        // The restart at the end of the song switches both filters and the echo off at 1000 Hz.
        zssStartModule(rig.module);
        EXPECT_EQ(zssMixer.stateFlags.load() & (kStateLowPass | kStateHighPass | kStateEcho), 0u);
        EXPECT_EQ(zssMixer.lowPassCutoff, 1000);
    }
}

TEST(Effects, EnvelopeAndNewNoteActionSwitches)
{
    Module m = oneSampleModule({patternOf(
        4, {{0, 0, kC5, 1, -1, fx('S'), 0x78}, {1, 0, -1, -1, -1, fx('S'), 0x77}, {2, 0, -1, -1, -1, fx('S'), 0x74}})});
    m.instruments[0].volume.nodes = {{64, 0}, {32, 10}};
    PlayerRig rig(m);
    rig.tick();
    // Comparing with 1 works only while kEnvelopeOn is the lowest bit. With another bit this would
    // fail although the envelope is on.
    EXPECT_EQ(rig.voice(0)->volumeEnvelope.flags & kEnvelopeOn, 1);
    rig.tick();
    EXPECT_EQ(rig.voice(0)->volumeEnvelope.flags & kEnvelopeOn, 0);
    rig.tick();
    // S74 changes the sounding voice's own action. The value 1 is the one another test gives an
    // instrument to keep an old note playing under a new one.
    EXPECT_EQ(rig.voice(0)->newNoteAction, 1);
}

TEST(Effects, VolumeColumnCommands)
{
    // The volume column packs its commands into ranges: 65 + n and 75 + n move once, on the first
    // tick, while 85 + n and 95 + n slide and leave the first tick alone. So fine up 3 reads 35
    // throughout, and slide up 2 reads 32, 34, 36.
    const struct {
        const char* name;
        int volume;  // volume-column byte on a note row at volume 32 (sample default overridden below)
        std::vector<int> expected;
    } cases[] = {
        {"fine up 3", 65 + 3, {35, 35, 35}},
        {"fine down 3", 75 + 3, {29, 29, 29}},
        {"slide up 2", 85 + 2, {32, 34, 36}},
        {"slide down 2", 95 + 2, {32, 30, 28}},
    };
    for (const auto& c : cases) {
        Module m = oneSampleModule({patternOf(2, {{0, 0, kC5, 1, c.volume}})}, 3);
        // The command occupies the volume column, so the starting volume has to come from the
        // sample. 32 leaves room in both directions before the limits of 0 and 64.
        m.samples[0].defaultVolume = 32;
        PlayerRig rig(m);
        EXPECT_EQ(perTick(rig, 3, [&] { return rig.voice(0)->volume; }), c.expected) << c.name;
    }
    // Set pan and the pan memory of the channel.
    PlayerRig rig(oneSampleModule({patternOf(2, {{0, 0, kC5, 1, 128 + 10}})}));
    rig.tick();
    EXPECT_EQ(rig.voice(0)->pan, 10);
    EXPECT_EQ(rig.channel(0).pan, 10);
    EXPECT_EQ(rig.voice(0)->panOffset, 0);
}

TEST(Effects, VibratoAndTremoloMoveThePerTickContributions)
{
    PlayerRig rig(oneSampleModule({patternOf(2, {{0, 0, kC5, 1, -1, fx('H'), 0x48}})}, 4));
    rig.tick();
    // The H tick runs on the first tick as well: speed 16, depth 32 on the sine table.
    const int expected = (zssMixer.waveformTable[16] * 32) >> 15;
    EXPECT_EQ(rig.channel(0).vibratoPosition, 16);
    EXPECT_EQ(rig.voice(0)->pitchOffset, 128 + expected);
}

}  // namespace

namespace {

using zelk::ittest::Cell;

// One row (or a few) and a value of the song after a number of ticks.
struct StateCase {
    const char* name;
    std::vector<Cell> cells;
    int speed, ticks;
    int (*get)(PlayerRig&);
    int expected;
};

// -1 is no valid pan, so a lost voice shows as a failed comparison and not as a null access.
int voicePan(PlayerRig& r) { return r.voice(0) ? r.voice(0)->pan : -1; }
// -999 and not -1, because small negative values are possible deltas; tremor alone produces -64.
int voiceVolumeDelta(PlayerRig& r) { return r.voice(0) ? r.voice(0)->volumeDelta : -999; }
int channelVolume(PlayerRig& r) { return r.channel(0).volume; }
int globalVolume(PlayerRig& r) { return r.module->globalVolume; }
int songRow(PlayerRig& r) { return r.module->row; }
int portamentoSpeed(PlayerRig& r) { return r.channel(0).portamentoSpeed; }
int voiceCount(PlayerRig& r) { return r.voice(0) ? 1 : 0; }
int songOrder(PlayerRig& r) { return r.module->orderIndex.load(); }
// Counts the whole voice pool, including notes that go on after their channel has taken another
// voice. voice(0) would miss those.
int busyVoices(PlayerRig& r)
{
    int n = 0;
    for (int i = 0; i < r.module->voiceCount; ++i) n += r.module->voices[i].state != kVoiceFree;
    return n;
}

// Pan starts at 32, channel volume at 64 and global volume at 128. P04 reaches 44 in three ticks
// because it also moves on the first. M41 and V81 are 65 and 129, one past their maxima, and are
// ignored, not clamped. W00 repeats W02 for a second row: four ticks of 2 bring 128 to 120.
TEST(Effects, RowActionsAndTickRoutinesOnState)
{
    constexpr int N = kC5;
    // Row length is tested in pairs, on the last tick of the stretched row and on the one after.
    // S62 at speed 1 makes 1 + 2 = 3 ticks, so tick 4 is on row 1. SE2 at speed 2 plays the row's
    // two ticks three times, so tick 7 is. Note 254 frees the voice at once, whereas 255 leaves it
    // busy.
    const StateCase cases[] = {
        {"P04 slides right from the first tick", {{0, 0, N, 1, -1, fx('P'), 0x04}}, 3, 3, voicePan, 44},
        {"P40 slides left", {{0, 0, N, 1, -1, fx('P'), 0x40}}, 3, 3, voicePan, 20},
        {"PF2 once right", {{0, 0, N, 1, -1, fx('P'), 0xF2}}, 3, 3, voicePan, 34},
        {"P2F once left", {{0, 0, N, 1, -1, fx('P'), 0x2F}}, 3, 3, voicePan, 30},
        {"XFF", {{0, 0, N, 1, -1, fx('X'), 0xFF}}, 1, 1, voicePan, 64},
        {"S84", {{0, 0, N, 1, -1, fx('S'), 0x84}}, 1, 1, voicePan, 18},
        {"M20", {{0, 0, -1, -1, -1, fx('M'), 0x20}}, 1, 1, channelVolume, 32},
        {"M41 is ignored", {{0, 0, -1, -1, -1, fx('M'), 0x41}}, 1, 1, channelVolume, 64},
        {"V40", {{0, 0, -1, -1, -1, fx('V'), 0x40}}, 1, 1, globalVolume, 64},
        {"V81 is ignored", {{0, 0, -1, -1, -1, fx('V'), 0x81}}, 1, 1, globalVolume, 128},
        {"WF2 once down", {{0, 0, -1, -1, -1, fx('W'), 0xF2}}, 3, 3, globalVolume, 126},
        {"W02 from the first tick", {{0, 0, -1, -1, -1, fx('W'), 0x02}}, 3, 3, globalVolume, 122},
        {"W00 uses the memory", {{0, 0, -1, -1, -1, fx('W'), 0x02}, {1, 0, -1, -1, -1, fx('W'), 0x00}}, 2, 4, globalVolume, 120},
        {"A00: every tick starts a row", {{0, 0, -1, -1, -1, fx('A'), 0x00}}, 6, 3, songRow, 2},
        {"S62 adds two ticks to the row", {{0, 0, -1, -1, -1, fx('S'), 0x62}}, 1, 3, songRow, 0},
        {"S62 then the next row", {{0, 0, -1, -1, -1, fx('S'), 0x62}}, 1, 4, songRow, 1},
        {"SE2 at speed 2 makes the row six ticks", {{0, 0, -1, -1, -1, fx('S'), 0xE2}}, 2, 6, songRow, 0},
        {"SE2 then the next row", {{0, 0, -1, -1, -1, fx('S'), 0xE2}}, 2, 7, songRow, 1},
        {"I11 tremor: off on the second tick", {{0, 0, N, 1, -1, fx('I'), 0x11}}, 4, 2, voiceVolumeDelta, -64},
        {"I11 tremor: on again on the third", {{0, 0, N, 1, -1, fx('I'), 0x11}}, 4, 3, voiceVolumeDelta, 0},
        {"G without a voice keeps its speed only", {{0, 0, N, 1, -1, fx('G'), 0x30}}, 1, 1, portamentoSpeed, 0x30},
        {"G without a voice plays its note", {{0, 0, N, 1, -1, fx('G'), 0x30}}, 1, 1, voiceCount, 1},
        {"volume-column G without a voice: speed from the table", {{0, 0, -1, -1, 193 + 3}}, 1, 1, portamentoSpeed, 8},
        {"note cut 254", {{0, 0, N, 1}, {1, 0, 254}}, 1, 2, busyVoices, 0},
        {"note off keeps the voice", {{0, 0, N, 1}, {1, 0, 255}}, 1, 2, busyVoices, 1},
    };
    for (const StateCase& c : cases) {
        PlayerRig rig(oneSampleModule({patternOf(8, c.cells)}, c.speed));
        rig.tick(c.ticks);
        EXPECT_EQ(c.get(rig), c.expected) << c.name;
    }
}

TEST(Effects, PositionJumpAndPastNoteActions)
{
    {
        Module m = oneSampleModule({patternOf(4, {{0, 0, -1, -1, -1, fx('B'), 2}}), patternOf(4, {}), patternOf(4, {})});
        m.orders = {0, 1, 2, 255};
        PlayerRig rig(m);
        // The second tick is already on order 2. Without the jump it would still be on row 1 of
        // order 0.
        rig.tick(2);
        EXPECT_EQ(songOrder(rig), 2);
    }
    {
        // B past the order count is ignored.
        Module m = oneSampleModule({patternOf(2, {{0, 0, -1, -1, -1, fx('B'), 9}}), patternOf(2, {})});
        m.orders = {0, 1, 255};
        PlayerRig rig(m);
        // Order 0 plays its two rows as usual, and the third tick is the first of order 1.
        rig.tick(3);
        EXPECT_EQ(songOrder(rig), 1);
    }
    const struct {
        int parameter, busy, flags;
    } past[] = {{0x70, 1, 0},
                {0x71, 2, kVoiceKeyReleased | kVoiceFading},  // the voice update fades a released key
                {0x72, 2, kVoiceFading}};
    for (const auto& c : past) {
        Module m = oneSampleModule({patternOf(4, {{0, 0, kC5, 1}, {1, 0, kC5 + 1, 1}, {2, 0, -1, -1, -1, fx('S'), c.parameter}})});
        // Action 1 lets the first note continue when the second takes over the channel, so that
        // row 2 has a past note to act on. S70 frees it, which leaves one busy voice; S71 and S72
        // leave two.
        m.instruments[0].newNoteAction = 1;
        PlayerRig rig(m);
        rig.tick(3);
        EXPECT_EQ(busyVoices(rig), c.busy) << c.parameter;
        // The first note took slot 0 of the pool, so this is the past note, while voice(0) below
        // is the channel's current one.
        EXPECT_EQ(rig.module->voices[0].flags & (kVoiceKeyReleased | kVoiceFading), c.flags) << c.parameter;
        EXPECT_EQ(rig.voice(0)->flags, 0) << "the channel's own voice is not touched";
    }
}

TEST(Effects, VibratoFamilyAndWaveforms)
{
    {
        // U48: the fine vibrato's depth is not multiplied by 4.
        PlayerRig rig(oneSampleModule({patternOf(2, {{0, 0, kC5, 1, -1, fx('U'), 0x48}})}, 4));
        rig.tick();
        EXPECT_EQ(rig.voice(0)->pitchOffset, 128 + ((zssMixer.waveformTable[16] * 8) >> 15));
        EXPECT_EQ(rig.channel(0).fineVibrato, 1);
    }
    {
        // The volume column's vibrato sets only the depth of the shared memory; H's speed stays.
        PlayerRig rig(oneSampleModule({patternOf(2, {{0, 0, kC5, 1, -1, fx('H'), 0x41}, {1, 0, -1, -1, 203 + 6}})}, 1));
        rig.tick(2);
        // Row 1 replaces the low digit alone, 0x41 to 0x46. The kept speed 4 moves the position by
        // another 16, to 32.
        EXPECT_EQ(rig.channel(0).vibratoMemory, 0x46);
        EXPECT_EQ(rig.channel(0).vibratoPosition, 32);
    }
    {
        PlayerRig rig(oneSampleModule(
            {patternOf(4, {{0, 0, kC5, 1, -1, fx('S'), 0x32}, {1, 0, -1, -1, -1, fx('S'), 0x35}, {2, 0, -1, -1, -1, fx('S'), 0x43}, {3, 0, -1, -1, -1, fx('S'), 0x51}})}));
        rig.tick(4);
        EXPECT_EQ(rig.channel(0).vibratoWaveform, 2);  // S35 ignored
        EXPECT_EQ(rig.channel(0).tremoloWaveform, 3);
        EXPECT_EQ(rig.channel(0).panbrelloWaveform, 1);
    }
    {
        PlayerRig rig(oneSampleModule({patternOf(2, {{0, 0, kC5, 1, -1, fx('R'), 0x81}})}, 3));
        rig.tick(2);
        // Two ticks at speed 8 * 4 = 32. Depth 1 is used as it stands, without the factor of 4
        // that H applies.
        EXPECT_EQ(rig.channel(0).tremoloPosition, 64);
        EXPECT_EQ(rig.voice(0)->volumeDelta, (zssMixer.waveformTable[64] * 1) >> 15);
    }
    {
        PlayerRig rig(oneSampleModule({patternOf(2, {{0, 0, kC5, 1, -1, fx('Y'), 0x82}})}, 3));
        rig.tick(2);
        // Panbrello speed is not multiplied by 4: two ticks of 8 give 16.
        EXPECT_EQ(rig.channel(0).panbrelloPosition, 16);
        EXPECT_EQ(rig.voice(0)->panDelta, (zssMixer.waveformTable[16] * 2) >> 15);
    }
}

TEST(Effects, FinePitchSlidesAndTheVolumeColumnPitchSlide)
{
    // Measured on a playing voice instead of taken from the notes table, because the sounding
    // frequency may differ from the table by a rounding step and the cases below compare exactly.
    const int base = [] {
        PlayerRig rig(oneSampleModule({patternOf(2, {{0, 0, kC5, 1}})}));
        rig.tick();
        return rig.voice(0)->frequency;
    }();
    // The expected result of one slide step: the entry is a signed change with 12 fractional bits.
    // Slides down sit from index 256 on, and the whole parameter is the index, so F2 and E4 find
    // their own step sizes in one table.
    const auto step = [](int f, int entry) { return static_cast<int>(f + ((static_cast<int64_t>(f) * entry) >> 12)); };
    const struct {
        const char* name;
        Cell cell;
        int speed, ticks, expected;
    } cases[] = {
        {"EF2 once", {0, 0, kC5, 1, -1, fx('E'), 0xF2}, 3, 3, step(base, zssMixer.slideTable[256 + 0xF2])},
        {"FE4 once", {0, 0, kC5, 1, -1, fx('F'), 0xE4}, 3, 3, step(base, zssMixer.slideTable[0xE4])},
    };
    for (const auto& c : cases) {
        PlayerRig rig(oneSampleModule({patternOf(2, {c.cell})}, c.speed));
        rig.tick(c.ticks);
        EXPECT_EQ(rig.voice(0)->frequency, c.expected) << c.name;
        // With a handler left over, the slide would repeat on the two remaining ticks of the row.
        EXPECT_EQ(rig.channel(0).effectTick, nullptr) << c.name;
    }
    // Volume-column pitch slide down 2: the memory becomes 8, nothing moves on the first tick.
    PlayerRig rig(oneSampleModule({patternOf(2, {{0, 0, kC5, 1, 105 + 2}})}, 3));
    rig.tick();
    // The volume column's 2 is stored times 4, in the units of the E and F parameters.
    EXPECT_EQ(rig.channel(0).pitchSlideMemory, 8);
    EXPECT_NEAR(rig.voice(0)->frequency, base, 1);
    rig.tick(2);
    EXPECT_LT(rig.voice(0)->frequency, base);
}

}  // namespace
