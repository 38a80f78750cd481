// Test-only: small modules for the player and effect tests, written with the IT test builder, loaded,
// started and run tick by tick through the mixer's renderTick, so channel and voice state can be
// checked after every tick.
#pragma once
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "zss/it_format.h"
#include "zss/it_test_builder.h"
#include "zss/mixer_state.h"

namespace zelk::ittest {

// One channel entry of a pattern row; every field written explicitly (mask with bit 7 set).
struct Cell {
    int row;
    int channel = 0;
    int note = -1;        // raw note byte
    int instrument = -1;  // 1-based as in the file
    int volume = -1;      // volume-column byte
    int effect = 0;       // 1..26 (A..Z), 0 none
    int parameter = 0;
};

inline int fx(char letter) { return it::effectLetter(letter); }

inline Pattern patternOf(int rows, const std::vector<Cell>& cells)
{
    Pattern p;
    p.rows = rows;
    for (int r = 0; r < rows; ++r) {
        for (const Cell& c : cells) {
            if (c.row != r) continue;
            int mask = 0;
            if (c.note >= 0) mask |= 1;
            if (c.instrument >= 0) mask |= 2;
            if (c.volume >= 0) mask |= 4;
            if (c.effect > 0) mask |= 8;
            p.packed.push_back(static_cast<uint8_t>(0x80 | (c.channel + 1)));
            p.packed.push_back(static_cast<uint8_t>(mask));
            if (mask & 1) p.packed.push_back(static_cast<uint8_t>(c.note));
            if (mask & 2) p.packed.push_back(static_cast<uint8_t>(c.instrument));
            if (mask & 4) p.packed.push_back(static_cast<uint8_t>(c.volume));
            if (mask & 8) {
                p.packed.push_back(static_cast<uint8_t>(c.effect));
                p.packed.push_back(static_cast<uint8_t>(c.parameter));
            }
        }
        p.packed.push_back(0);
    }
    return p;
}

// A looping 8-bit sample of 1000 frames at 8363 Hz, loud enough to be heard.
inline Sample loopSample()
{
    Sample s;
    s.frames.assign(1000, 0);
    for (size_t i = 0; i < s.frames.size(); ++i) s.frames[i] = (i % 50) < 25 ? 100 : -100;
    s.flags = kFileSampleData | kFileSampleLoop;
    s.loopStart = 0;
    s.loopEnd = 1000;
    return s;
}

inline Module oneSampleModule(std::vector<Pattern> patterns, int speed = 1)
{
    Module m;
    m.samples = {loopSample()};
    m.patterns = std::move(patterns);
    m.speed = speed;
    m.mixVolume = 128;
    return m;
}

// Mixer, loaded module and started song for one test; freed afterwards.
class PlayerRig {
public:
    explicit PlayerRig(const Module& m, int voices = 32)
    {
        EXPECT_EQ(zssMixerInit(kMix16Stereo, 1, 44100, voices), 1);
        const std::vector<uint8_t> bytes = build(m);
        module = zssLoadIt(bytes.data(), bytes.size(), 0);
        EXPECT_NE(module, nullptr) << zssErrorText[zssStatus];
        if (module) zssStartModule(module);
    }
    ~PlayerRig()
    {
        zssStopModule();
        {
            std::lock_guard<std::recursive_mutex> hold(zssMixer.lock);
            zssMixer.module = nullptr;
        }
        zssFreeModule(module);
    }
    void tick(int count = 1)
    {
        std::lock_guard<std::recursive_mutex> hold(zssMixer.lock);
        for (int i = 0; i < count; ++i) renderTick();
    }
    ZSSChannel& channel(int i) { return module->channels[i]; }
    ZSSVoice* voice(int channelIndex) { return module->channels[channelIndex].voice; }
    int voiceIndex(int channelIndex)
    {
        ZSSVoice* v = voice(channelIndex);
        return v ? static_cast<int>(v - module->voices) : -1;
    }

    ZSSModule* module = nullptr;
};

}  // namespace zelk::ittest
