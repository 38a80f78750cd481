// The player, tick by tick on channel and voice state: rows and orders, the restart at the end of the
// song, pattern breaks with the skipped rows' memory, notes with and without instrument, new-note
// actions and voice stealing, disabled channels, position setting, and the safe handling of values
// the format leaves open.
#include <gtest/gtest.h>

#include <vector>

#include "zss/player_local.h"
#include "zss/player_test_rig.h"

namespace {

using namespace zelk;
using namespace zelk::ittest;

constexpr int kC5 = 60;

TEST(Player, SpeedSixRowLastsSixTicksAndTheFirstRowIsReadOnTheFirstTick)
{
    PlayerRig rig(oneSampleModule({patternOf(4, {{0, 0, kC5, 1}, {1, 1, kC5, 1}})}, 6));
    ASSERT_NE(rig.module, nullptr);
    EXPECT_EQ(rig.module->tick, -1);
    rig.tick();
    EXPECT_EQ(rig.module->row, 0);
    EXPECT_EQ(rig.module->tick, 0);
    ASSERT_NE(rig.voice(0), nullptr);
    EXPECT_EQ(rig.voice(0)->note, kC5);
    for (int t = 1; t < 6; ++t) {
        rig.tick();
        EXPECT_EQ(rig.module->row, 0);
        EXPECT_EQ(rig.module->tick, t);
        EXPECT_EQ(rig.voice(1), nullptr);
    }
    rig.tick();
    EXPECT_EQ(rig.module->row, 1);
    EXPECT_NE(rig.voice(1), nullptr);
}

TEST(Player, OrderListWithSkipAndEndRestartsWithEveryStateReset)
{
    Module m = oneSampleModule({patternOf(2, {{0, 0, kC5, 1}}),
                                patternOf(2, {{0, 1, kC5 + 2, 1, -1, fx('V'), 32}, {1, 0, -1, -1, -1, fx('A'), 3}})});
    m.orders = {0, 254, 1, 255};
    PlayerRig rig(m);
    struct Step {
        int order, pattern, row;
    };
    // A03 on the last row makes it three ticks long.
    const Step expected[] = {{0, 0, 0}, {0, 0, 1}, {2, 1, 0}, {2, 1, 1}, {0, 0, 0}};
    for (const Step& s : expected) {
        rig.tick(s.order == 0 && s.row == 0 && rig.module->patternNumber == 1 ? 3 : 1);
        EXPECT_EQ(rig.module->orderIndex.load(), s.order);
        EXPECT_EQ(rig.module->patternNumber, s.pattern);
        EXPECT_EQ(rig.module->row, s.row);
        if (s.pattern == 1 && s.row == 1) {
            EXPECT_EQ(rig.module->globalVolume, 32);
            EXPECT_EQ(rig.module->speed, 3);
            ASSERT_NE(rig.voice(1), nullptr);
        }
    }
    // The restart freed channel 1's voice and brought back the header's speed and global volume.
    EXPECT_EQ(rig.voice(1), nullptr);
    EXPECT_EQ(rig.module->globalVolume, 128);
    EXPECT_EQ(rig.module->speed, 1);
    ASSERT_NE(rig.voice(0), nullptr);
    int busy = 0;
    for (int i = 0; i < rig.module->voiceCount; ++i) busy += rig.module->voices[i].state != kVoiceFree;
    EXPECT_EQ(busy, 1);
}

TEST(Player, AnOrderListWithoutEndRestartsPastItsLastOrder)
{
    Module m = oneSampleModule({patternOf(2, {{1, 0, kC5, 1}})});
    m.orders = {0};
    PlayerRig rig(m);
    rig.tick(2);
    ASSERT_NE(rig.voice(0), nullptr);
    rig.tick();
    EXPECT_EQ(rig.module->orderIndex.load(), 0);
    EXPECT_EQ(rig.module->row, 0);
    EXPECT_EQ(rig.voice(0), nullptr);
}

TEST(Player, PatternBreakToRowFiveKeepsTheSkippedRowsMemoryAndPlaysNoneOfThem)
{
    Pattern second = patternOf(8, {{2, 0, 48, 1}});
    // Row 5 of the second pattern repeats the last note and instrument from the mask memory only.
    second.packed.clear();
    for (int r = 0; r < 8; ++r) {
        if (r == 2) second.packed.insert(second.packed.end(), {0x81, 0x03, 48, 1});
        if (r == 5) second.packed.insert(second.packed.end(), {0x81, 0x30});
        second.packed.push_back(0);
    }
    Module m = oneSampleModule({patternOf(2, {{0, 1, -1, -1, -1, fx('C'), 5}}), second});
    m.orders = {0, 1, 255};
    PlayerRig rig(m);
    rig.tick();
    rig.tick();
    EXPECT_EQ(rig.module->patternNumber, 1);
    EXPECT_EQ(rig.module->row, 5);
    EXPECT_EQ(rig.channel(0).lastNote, 48);
    EXPECT_EQ(rig.channel(0).lastInstrument, 0);
    ASSERT_NE(rig.voice(0), nullptr);
    EXPECT_EQ(rig.voice(0)->note, 48);
    // Only the note of row 5 sounds.
    EXPECT_EQ(rig.module->voicesInUse, 1);
}

TEST(Player, BreakOrLoopRowsBeyondThePatternStopAtItsEnd)
{
    Module m = oneSampleModule({patternOf(2, {{0, 1, -1, -1, -1, fx('C'), 0x40}}), patternOf(4, {{0, 0, kC5, 1}}),
                                patternOf(2, {{0, 2, kC5, 1}})});
    m.orders = {0, 1, 2, 255};
    PlayerRig rig(m);
    rig.tick(2);  // the break leads to row 64 of a 4-row pattern: nothing of it plays
    EXPECT_EQ(rig.module->patternNumber, 1);
    EXPECT_EQ(rig.voice(0), nullptr);
    rig.tick();
    EXPECT_EQ(rig.module->patternNumber, 2);
    EXPECT_EQ(rig.module->row, 0);
    EXPECT_NE(rig.voice(2), nullptr);
}

TEST(Player, NoteWithoutInstrumentPlaysTheLastInstrumentWithThePreviousVolumeAndPan)
{
    // Instrument 3 on the first note, volume 30 from the volume column and pan 16 from X40.
    Module m = oneSampleModule({patternOf(4, {{0, 0, kC5, 3, 30, fx('X'), 0x40}, {1, 0, kC5 + 2}})});
    m.instruments.resize(3);
    m.instruments[2].globalVolume = 64;
    PlayerRig rig(m);
    rig.tick();
    ASSERT_NE(rig.voice(0), nullptr);
    EXPECT_EQ(rig.voice(0)->pan, 16);
    const ZSSVoice* first = rig.voice(0);
    rig.tick();
    ASSERT_NE(rig.voice(0), nullptr);
    EXPECT_EQ(rig.voice(0)->note, kC5 + 2);
    EXPECT_EQ(rig.voice(0)->instrument, &rig.module->instruments[2]);
    EXPECT_EQ(rig.voice(0)->volume, 30);
    EXPECT_EQ(rig.voice(0)->pan, 16);
    EXPECT_EQ(rig.channel(0).pan, 16);
    // The first note was cut (new-note action cut), so its voice was free again for the second.
    EXPECT_EQ(rig.voice(0), first);
    EXPECT_EQ(rig.module->voicesInUse, 1);
}

TEST(Player, InstrumentWithoutNoteResetsTheVolumeButNeitherTheEnvelopesNorTheSample)
{
    Module m = oneSampleModule({patternOf(8, {{0, 0, kC5, 1, 20}, {4, 0, -1, 1}})});
    m.instruments[0].volume.flags = kEnvelopeOn;
    m.instruments[0].volume.nodes = {{64, 0}, {0, 40}};
    PlayerRig rig(m);
    rig.tick(4);
    ZSSVoice* v = rig.voice(0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->volume, 20);
    EXPECT_EQ(v->volumeEnvelope.position, 4);
    const int32_t frequency = v->frequency;
    const int32_t before = v->position.index;
    rig.tick();
    ASSERT_EQ(rig.voice(0), v);
    EXPECT_EQ(v->volume, 64);
    EXPECT_EQ(v->volumeEnvelope.position, 5);  // runs on
    EXPECT_EQ(v->volumeEnvelope.value, 64 * 36 / 40);
    EXPECT_EQ(v->frequency, frequency);
    EXPECT_GT(v->position.index, before);  // still going, not restarted
    EXPECT_EQ(rig.module->voicesInUse, 1);
}

TEST(Player, NewNoteActionContinueLeavesBackgroundVoicesAndTheQuietestIsStolenFirst)
{
    // Channel 0 sends voice 0 to the background, channel 1 voice 2; channel 2's note then takes one.
    const struct {
        int firstVolume, secondVolume, stolen;
    } cases[] = {
        {20, 64, 0},
        {64, 20, 2},
        {64, 64, 0},  // the first on ties
    };
    for (const auto& c : cases) {
        Module m = oneSampleModule({patternOf(8, {{0, 0, kC5, 1, c.firstVolume},
                                                  {1, 0, kC5, 1, 64},
                                                  {2, 1, kC5, 1, c.secondVolume},
                                                  {3, 1, kC5, 1, 64},
                                                  {4, 2, kC5, 1, 64}})});
        m.instruments[0].newNoteAction = 1;
        PlayerRig rig(m, 4);
        rig.tick(2);
        EXPECT_EQ(rig.module->voices[0].state, kVoiceBackground);
        EXPECT_EQ(rig.voiceIndex(0), 1);
        rig.tick(2);
        EXPECT_EQ(rig.module->voices[2].state, kVoiceBackground);
        EXPECT_EQ(rig.voiceIndex(1), 3);
        rig.tick();
        EXPECT_EQ(rig.voiceIndex(2), c.stolen) << c.firstVolume << " " << c.secondVolume;
        EXPECT_EQ(rig.module->voices[2 - c.stolen].state, kVoiceBackground);
        EXPECT_EQ(rig.module->voicesInUse, 4);
    }
}

TEST(Player, DuplicateCheckActsOnTheChannelsOwnVoice)
{
    const struct {
        int type, action, secondNote, busy, flags;
    } cases[] = {
        {1, 0, kC5, 1, 0},                  // same note: cut
        {1, 0, kC5 + 1, 2, 0},              // another note: no match, the old one continues
        {2, 1, kC5 + 1, 2, kVoiceKeyReleased | kVoiceFading},  // same sample: note off
        {3, 2, kC5 + 1, 2, kVoiceFading},   // same instrument: fade
    };
    for (const auto& c : cases) {
        Module m = oneSampleModule({patternOf(4, {{0, 0, kC5, 1}, {1, 0, c.secondNote, 1}})});
        m.instruments[0].newNoteAction = 1;
        m.instruments[0].duplicateCheckType = c.type;
        m.instruments[0].duplicateCheckAction = c.action;
        PlayerRig rig(m);
        rig.tick(2);
        int busy = 0;
        for (int i = 0; i < rig.module->voiceCount; ++i) busy += rig.module->voices[i].state != kVoiceFree;
        EXPECT_EQ(busy, c.busy) << c.type << "/" << c.action;
        if (c.busy == 2) {
            EXPECT_EQ(rig.module->voices[0].state, kVoiceBackground);
            EXPECT_EQ(rig.module->voices[0].flags, c.flags) << c.type << "/" << c.action;
        }
    }
}

TEST(Player, DuplicateCheckReachesTheChannelsBackgroundNotes)
{
    // C-5 goes to the background under D-5; the next C-5 is its duplicate and cuts it.
    Module m = oneSampleModule({patternOf(4, {{0, 0, kC5, 1}, {1, 0, kC5 + 2, 1}, {2, 0, kC5, 1}})});
    m.instruments[0].newNoteAction = 1;
    m.instruments[0].duplicateCheckType = 1;
    m.instruments[0].duplicateCheckAction = 0;
    PlayerRig rig(m);
    rig.tick(3);
    int busy = 0;
    for (int i = 0; i < rig.module->voiceCount; ++i) busy += rig.module->voices[i].state != kVoiceFree;
    EXPECT_EQ(busy, 2);
    EXPECT_EQ(rig.module->voices[1].state, kVoiceBackground);
    EXPECT_EQ(rig.module->voices[1].note, kC5 + 2);
    EXPECT_EQ(rig.voice(0), &rig.module->voices[0]);  // the new C-5 took the freed voice
    EXPECT_EQ(rig.voice(0)->age, 1);  // started on this tick
}

TEST(Player, ThirtyThreeNotesStealVoiceZero)
{
    std::vector<Cell> cells;
    for (int c = 0; c < 32; ++c) cells.push_back({0, c, kC5, 1});
    cells.push_back({1, 32, kC5 + 1, 1});
    PlayerRig rig(oneSampleModule({patternOf(4, cells)}));
    rig.tick();
    for (int c = 0; c < 32; ++c) EXPECT_EQ(rig.voiceIndex(c), c);
    EXPECT_EQ(rig.module->voicesInUse, 32);
    rig.tick();
    EXPECT_EQ(rig.voiceIndex(32), 0);
    EXPECT_EQ(rig.voice(0), nullptr);
    EXPECT_EQ(rig.module->voices[0].note, kC5 + 1);
}

TEST(Player, ChannelWithPanBitSevenIsSilent)
{
    Module m = oneSampleModule({patternOf(4, {{0, 0, kC5, 1, 64}, {0, 1, kC5, 1, 64}})});
    m.pans[0] = 160;
    PlayerRig rig(m);
    EXPECT_EQ(rig.channel(0).volume, 0);
    EXPECT_EQ(rig.channel(1).volume, 64);
    rig.tick();
    ASSERT_NE(rig.voice(0), nullptr);
    EXPECT_EQ(rig.voice(0)->finalVolume, 0);
    EXPECT_GT(rig.voice(1)->finalVolume, 0);
}

TEST(Player, SetPositionLimits)
{
    Module m = oneSampleModule({patternOf(8, {{0, 0, kC5, 1}}), patternOf(4, {{2, 1, kC5, 1}})});
    m.orders = {0, 254, 1, 255};
    PlayerRig rig(m);
    rig.tick();
    ASSERT_NE(rig.voice(0), nullptr);
    const struct {
        int order, row, result;
    } cases[] = {
        {-1, 0, 0}, {3, 0, 0},  // order count - 1 and below 0
        {1, 0, 0},              // names no pattern (254)
        {2, 4, 0}, {2, -1, 0},  // rows of pattern 1
        {0, 8, 0},
    };
    for (const auto& c : cases) {
        zssStatus = 0;
        EXPECT_EQ(zssSetPosition(c.order, c.row), c.result) << c.order << "," << c.row;
        EXPECT_EQ(zssStatus, kZssConvenienceError);
    }
    EXPECT_NE(rig.voice(0), nullptr);  // nothing changed
    EXPECT_EQ(zssSetPosition(2, 2), 1);
    EXPECT_EQ(zssStatus, 0);
    EXPECT_EQ(rig.voice(0), nullptr);
    EXPECT_EQ(rig.module->voices[0].state, kVoiceFree);
    rig.tick();
    EXPECT_EQ(rig.module->orderIndex.load(), 2);
    EXPECT_EQ(rig.module->row, 2);
    EXPECT_NE(rig.voice(1), nullptr);
}

TEST(Player, SetPositionWithoutAStartedModuleFails)
{
    ASSERT_EQ(zssMixerInit(kMix16Stereo, 1, 44100, 4), 1);
    zssMixer.module = nullptr;
    EXPECT_EQ(zssSetPosition(0, 0), 0);
    EXPECT_EQ(zssStatus, kZssConvenienceError);
}

TEST(Player, ValuesWithoutMeaningAreIgnored)
{
    Module m = oneSampleModule({patternOf(8, {{0, 0, 130, 1},                       // note fade value
                                              {1, 1, kC5, 1, -1, 27, 0x12},          // effect past Z
                                              {2, 1, 254, -1, -1, fx('G'), 0x10},    // cut with portamento
                                              {3, 2, kC5, 1},
                                              {4, 2, 255, -1, 195}})});              // off with vol-col G
    PlayerRig rig(m);
    rig.tick();
    EXPECT_EQ(rig.voice(0), nullptr);
    rig.tick();
    ASSERT_NE(rig.voice(1), nullptr);
    EXPECT_EQ(rig.channel(1).effect, kAbsent);
    EXPECT_EQ(rig.channel(1).effectTick, nullptr);
    rig.tick();
    EXPECT_EQ(rig.voice(1), nullptr);  // the cut still cuts
    rig.tick(2);
    ASSERT_NE(rig.voice(2), nullptr);
    EXPECT_TRUE(rig.voice(2)->flags & kVoiceKeyReleased);
}

TEST(Player, TempoZeroPlaysAtTheMinimum)
{
    Module m = oneSampleModule({patternOf(2, {})});
    m.tempo = 0;
    PlayerRig rig(m);
    EXPECT_EQ(rig.module->tempo, 32);
    rig.tick();
    EXPECT_EQ(zssMixer.blockFrames, (2 * 44100 + 44100 / 2) / 32);
}

TEST(Player, PatternDataEndingInsideAnEntryEndsTheRow)
{
    Pattern p;
    p.rows = 4;
    p.packed = {0x81, 0x0F, kC5, 1};  // the volume and effect bytes are missing
    PlayerRig rig(oneSampleModule({p}));
    rig.tick(8);
    EXPECT_EQ(rig.voice(0), nullptr);
    EXPECT_EQ(rig.module->patternReadPosition, 4);
}

TEST(Player, StopKeepsTheStateAndOutputsSilence)
{
    PlayerRig rig(oneSampleModule({patternOf(4, {{0, 0, kC5, 1, 64}})}));
    std::vector<int16_t> out(2 * 882, 0);
    zssMix(static_cast<int>(out.size() * 2), out.data());
    EXPECT_NE(out[0] | out[1] | out[40] | out[41], 0);
    zssStopModule();
    std::fill(out.begin(), out.end(), 1);
    zssMix(static_cast<int>(out.size() * 2), out.data());
    for (int16_t s : out) ASSERT_EQ(s, 0);
    EXPECT_NE(rig.voice(0), nullptr);
    EXPECT_EQ(rig.module->row, 0);
}

}  // namespace

namespace {

// Random pattern bytes, orders and header values: the player must stay inside the pattern data, the
// note tables and its own tables, whatever the bytes say (run under the sanitizers too).
TEST(Player, RandomPatternDataIsPlayedSafely)
{
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7FFF;
    };
    for (int seed = 0; seed < 40; ++seed) {
        Module m = oneSampleModule({}, 1 + static_cast<int>(next() % 8));
        m.samples.push_back(loopSample());
        m.samples[1].flags = kFileSampleData;  // no loop
        m.instruments.push_back(Instrument{});
        m.instruments[1].newNoteAction = 1 + static_cast<int>(next() % 3);
        m.instruments[1].duplicateCheckType = static_cast<int>(next() % 4);
        m.instruments[1].keyboard = Instrument::identityKeyboard(2);
        m.instruments[1].keyboard[60].second = 0;
        m.tempo = static_cast<int>(next() % 256);
        for (int p = 0; p < 3; ++p) {
            Pattern pattern;
            pattern.rows = 1 + static_cast<int>(next() % 20);
            const int length = static_cast<int>(next() % 400);
            for (int i = 0; i < length; ++i) {
                const int r = static_cast<int>(next() % 16);
                // Mostly bytes that mean something: entries, notes, effects 1..30 and their parameters.
                pattern.packed.push_back(static_cast<uint8_t>(r < 2 ? 0 : r < 4 ? 0x80 | (next() % 4 + 1) : next() % 256));
            }
            m.patterns.push_back(pattern);
        }
        m.orders.clear();
        const int orders = 1 + static_cast<int>(next() % 6);
        for (int i = 0; i < orders; ++i) {
            const int o = static_cast<int>(next() % 5);
            m.orders.push_back(o < 3 ? o : o == 3 ? 254 : 255);
        }
        m.orders.insert(m.orders.begin(), 0);
        PlayerRig rig(m, 8);
        ASSERT_NE(rig.module, nullptr) << seed;
        rig.tick(1500);
        EXPECT_LE(rig.module->voicesInUse, 8);
        const int8_t beep[64] = {};
        EXPECT_GT(zssPlaySample(beep, 8, 64, 8000, 10, 0), 0);
        rig.tick(50);
    }
}

}  // namespace
