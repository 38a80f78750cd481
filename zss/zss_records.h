// The sound system's records: the module built by the loader, its samples, instruments, envelopes and
// patterns, the player's channels and the mixer's voices. Plain records; the module owns everything
// it points to (freed by zssFreeModule). Fields follow the order in which the system defines them.
#pragma once
#include <atomic>
#include <cstdint>

namespace zelk {

struct ZSSChannel;
struct ZSSVoice;

// 32.32 fixed point sample position: sample index and the fraction of the way to the next sample.
// Compared as the signed 64-bit number (index << 32) | frac.
struct ZSSPosition {
    uint32_t frac;
    int32_t index;
};

// 32.32 fixed point step: samples advanced per output frame; both parts unsigned.
struct ZSSStep {
    uint32_t frac;
    uint32_t whole;
};

// An instrument envelope pre-rendered by the loader: ranges and length are ticks, not node numbers.
struct ZSSEnvelope {
    int32_t flags;  // the IT byte: kEnvelopeOn, kEnvelopeLoop, kEnvelopeSustainLoop, it::kEnvFlagCarry
    int32_t sustainStart;
    int32_t sustainEnd;
    int32_t loopStart;
    int32_t loopEnd;
    int32_t length;  // tick of the last node
    int8_t* table;   // length + 1 values, one per tick; null for an envelope without nodes
};

// Envelope flag bits the player and the voice update read.
inline constexpr int32_t kEnvelopeOn = 1;
inline constexpr int32_t kEnvelopeLoop = 2;
inline constexpr int32_t kEnvelopeSustainLoop = 4;

// A voice's running copy of one envelope (volume, panning or pitch).
struct ZSSEnvelopeState {
    int32_t flags;
    int32_t sustainStart;
    int32_t sustainEnd;
    int32_t loopStart;
    int32_t loopEnd;
    int32_t length;
    int32_t position;      // next tick to read
    int32_t value;         // this tick's value; kEnvelopeNoValue until the envelope first runs
    const int8_t* table;   // the instrument's table (not owned); null: the envelope never runs
};
inline constexpr int32_t kEnvelopeNoValue = 256;

// The resonant filter's cutoff that (with resonance 0) leaves it open.
inline constexpr int32_t kFilterOpenCutoff = 127;

// IT sample flag bits the mixer and the loader read.
inline constexpr int32_t kSample16Bit = 0x02;
inline constexpr int32_t kSampleLoop = 0x10;
inline constexpr int32_t kSampleSustainLoop = 0x20;
inline constexpr int32_t kSamplePingPongLoop = 0x40;
inline constexpr int32_t kSamplePingPongSustain = 0x80;

struct ZSSSample {
    int32_t globalVolume;   // 0..64
    int32_t defaultVolume;  // 0..64
    int32_t defaultPan;     // the IT byte: bit 7 set = use it, low bits 0..64
    int32_t flags;          // the IT flag byte
    int32_t c5Speed;        // Hz
    int32_t length;         // samples
    void* data;             // signed 8-bit or signed 16-bit samples; null when length is 0
    int32_t loopStart;      // sample indices, ends exclusive, as stored in the file
    int32_t loopEnd;
    int32_t sustainStart;
    int32_t sustainEnd;
    int32_t vibratoSpeed;
    int32_t vibratoDepth;
    int32_t vibratoSweep;
    int32_t vibratoWaveform;  // 0..3
    int32_t sourceRate;       // C5 speed before load-time resampling, or -1
};

struct ZSSNoteMapping {
    ZSSSample* sample;  // null: the key plays nothing
    int32_t frequency;  // Hz
};

inline constexpr int kNoteCount = 120;

struct ZSSInstrument {
    int32_t globalVolume;  // 0..128
    int32_t randomVolume;
    int32_t fadeOut;       // the 16-bit field, sign-extended
    int32_t defaultPan;    // the IT byte: bit 7 set = do not use
    int32_t randomPan;
    int32_t pitchPanSeparation;
    int32_t pitchPanCentre;
    int32_t newNoteAction;
    int32_t duplicateCheckType;
    int32_t duplicateCheckAction;
    int32_t filterCutoff;     // the IT byte: bit 7 set = use the low 7 bits
    int32_t filterResonance;  // likewise
    ZSSEnvelope volumeEnvelope;
    ZSSEnvelope panEnvelope;
    ZSSEnvelope pitchEnvelope;
    ZSSNoteMapping notes[kNoteCount];
};

struct ZSSPattern {
    int32_t rows;
    uint8_t* data;        // the packed IT rows (the bytes after the pattern header)
    int32_t dataLength;   // bytes in data; the player must not read beyond it
};

// Voice states.
inline constexpr int32_t kVoiceFree = 0;
inline constexpr int32_t kVoiceActive = 1;
inline constexpr int32_t kVoiceBackground = 2;
// Voice flag bits.
inline constexpr int32_t kVoiceKeyReleased = 1;
inline constexpr int32_t kVoiceFading = 2;

struct ZSSVoice {
    int32_t state;  // kVoiceFree, kVoiceActive, kVoiceBackground
    int32_t flags;  // kVoiceKeyReleased, kVoiceFading
    ZSSChannel* channel;        // owner, or null for a sound effect
    ZSSInstrument* instrument;  // or null
    ZSSSample* sample;          // or null
    int32_t note;               // 0..119, -1 for a sound effect
    int32_t silentTicks;
    int32_t age;                // ticks since the note started
    int32_t instrumentVolume;   // 256 = unity
    int32_t panOffset;
    int32_t volume;             // 0..64
    int32_t pan;                // 0..64
    int32_t frequency;          // Hz
    // Per-tick contributions of effects, cleared before every tick.
    int32_t volumeDelta;
    int32_t panDelta;
    int32_t pitchOffset;        // 1/128 semitone; 128 after the voice update means none
    int32_t frequencyDelta;     // Hz
    int32_t fadeVolume;         // 1024 at note start
    int32_t fadeOut;            // taken off the fade volume per tick while fading
    // Results of the voice update that the mixer reads.
    int32_t finalVolume;        // 0..255
    int32_t finalPan;           // 0..64
    int32_t surround;           // full profile: the centre, with the right side's phase inverted
    // The full profile's resonant filter: cutoff and resonance 0..127 (127 and 0: open), and what the
    // voice update derives from them for the mixer, with the filter's history per side.
    int32_t filterCutoff;
    int32_t filterResonance;
    // On, with the coefficients last worked out: a closed setting turns it on, an open one keeps
    // what it had (a new note starts off).
    int32_t filterActive;
    float filterGain, filterFeedback1, filterFeedback2;
    float filterHistory1[2], filterHistory2[2];
    int32_t finalFrequency;     // Hz
    int32_t rightVolume;        // 0..255
    int32_t leftVolume;         // 0..255
    int32_t newNoteAction;
    int32_t duplicateCheckType;
    int32_t duplicateCheckAction;
    ZSSEnvelopeState volumeEnvelope;
    ZSSEnvelopeState panEnvelope;
    ZSSEnvelopeState pitchEnvelope;
    int32_t sampleFlags;        // the IT sample flags (kSample16Bit, kSampleLoop ...)
    int32_t length;             // samples
    const void* data;           // signed 8-bit or 16-bit samples (not owned)
    int32_t loopStart;          // sample indices, ends exclusive
    int32_t loopEnd;
    int32_t sustainStart;
    int32_t sustainEnd;
    int32_t sourceRate;         // C5 speed before resampling, or -1
    ZSSPosition position;
    ZSSStep step;
    int32_t direction;          // 0 forward, 1 backward (ping-pong loops)
    int32_t vibratoSpeed;
    int32_t vibratoDepth;
    int32_t vibratoSweep;
    int32_t vibratoWaveform;
    int32_t vibratoPosition;
    int32_t vibratoCurrentDepth;
    int32_t vibratoSweepCounter;
    // The mixer's own, for ramping (zssMixerQuality): the levels the last block ended at (16.16, in
    // 1/64 steps) and what it knows of the note (kMix... flags).
    int32_t mixLevel[2];
    int32_t mixFlags;
};

// A channel's per-tick routine, installed by a volume-column command or an effect for one row.
using ZSSChannelTick = void (*)(ZSSChannel* channel);

inline constexpr int kChannelCount = 64;

struct ZSSChannel {
    ZSSVoice* voice;        // current voice or null
    int32_t initialVolume;  // header channel volume 0..64
    int32_t initialPan;     // header channel pan; bit 7 set = channel disabled
    int32_t volume;         // 0..64
    int32_t pan;            // 0..64
    // Pattern decoding memory; -1 (absent) until the pattern data sets it.
    int32_t lastMask;
    int32_t lastNote;
    int32_t lastInstrument;
    int32_t lastVolume;
    int32_t lastEffect;
    int32_t lastEffectParameter;
    int32_t savedVolume;  // volume and pan of the channel's last voice when it was freed
    int32_t savedPan;
    int32_t fadedFrequency;  // Hz of the channel's note when it faded out to silence (full profile), else 0
    int32_t volumeCommand;  // 0..7, -1 none
    int32_t volumeParameter;
    ZSSChannelTick volumeTick;
    int32_t volumeColumnSlideMemory;
    int32_t effect;  // 1..26, -1 none
    int32_t effectParameter;
    ZSSChannelTick effectTick;
    // Effect memories.
    int32_t volumeSlideMemory;
    int32_t pitchSlideMemory;
    int32_t portamentoSpeed;
    int32_t vibratoMemory;
    int32_t tremorMemory;
    int32_t arpeggioMemory;
    int32_t channelVolumeSlideMemory;
    int32_t sampleOffsetMemory;
    int32_t panSlideMemory;
    int32_t retriggerMemory;
    int32_t tremoloMemory;
    int32_t specialMemory;
    int32_t tempoSlideMemory;
    int32_t globalVolumeSlideMemory;
    int32_t panbrelloMemory;
    int32_t portamentoTarget;     // Hz
    int32_t portamentoDirection;  // 1 up, 0 down
    int32_t fineVibrato;
    uint8_t tremorPhase;    // 0 on, 1 off
    uint8_t tremorCounter;
    int32_t arpeggioStep;
    int32_t retriggerCounter;
    int32_t loopStartRow;  // in the pattern that is playing
    int32_t loopCounter;
    int32_t noteCutCountdown;
    int32_t delayedNote;
    int32_t delayedInstrument;
    int32_t delayedVolume;
    int32_t noteDelayCountdown;
    int32_t panbrelloHold;
    int32_t filterSelect;  // 0 low-pass, 1 high-pass
    int32_t vibratoSpeed;
    int32_t vibratoDepth;
    int32_t vibratoWaveform;
    int32_t vibratoPosition;
    int32_t tremoloSpeed;
    int32_t tremoloDepth;
    int32_t tremoloWaveform;
    int32_t tremoloPosition;
    int32_t panbrelloSpeed;
    int32_t panbrelloDepth;
    int32_t panbrelloWaveform;
    int32_t panbrelloPosition;
    int32_t surround;  // full profile: pan 100 or S91; a pan command or an instrument or sample pan ends it
    int32_t filterCutoff;     // full profile: 0..127, from the instrument or Z00..Z7F
    int32_t filterResonance;  // full profile: 0..127, from the instrument or Z80..Z8F
};

struct ZSSModule {
    int32_t initialGlobalVolume;  // header 0x30
    int32_t mixVolume;            // header 0x31; the start-up sets 50
    int32_t initialSpeed;         // header 0x32
    int32_t initialTempo;         // header 0x33
    int32_t voicesInUse;          // only voices below it are updated and mixed; 1 at load
    // Playback state, all 0 at load (the player's).
    int32_t globalVolume;
    int32_t currentMixVolume;
    std::atomic<int32_t> orderIndex;  // also read by the start-up while it waits for the song
    int32_t patternNumber;
    int32_t row;
    int32_t tick;
    int32_t speed;
    int32_t tempo;
    int32_t patternRows;
    int32_t patternReadPosition;  // byte offset into the current pattern's data
    int32_t nextOrder;
    int32_t nextRow;
    int32_t rowDelay;
    ZSSChannel channels[kChannelCount];
    ZSSVoice* voices;     // voiceCount records
    uint8_t* orders;      // orderCount bytes
    ZSSPattern* patterns;
    ZSSInstrument* instruments;
    ZSSSample* samples;
    int32_t orderCount;
    int32_t patternCount;
    int32_t instrumentCount;
    int32_t sampleCount;
    int32_t voiceCount;   // the mixer's voice count when the module was loaded
    // Times the song reached the end of its order list and started again (for offline renderers
    // that stop there); 0 at load, not reset by a start.
    int32_t restarts;
    int32_t flags;  // header 0x2C (it::kFlag...)
    // Ticks of one pass of the current row when SEx plays it more than once (its speed when the
    // SEx was read), else 0: each further pass starts as a first tick of the row (startRowPass).
    int32_t rowPassTicks;
    // How it was loaded (ZSSLoadProfile), and what the full profile found in the file.
    int32_t profile;
    int32_t sampleMode;    // the file has no instruments: the loader made one per sample
    int32_t createdWith;   // header 0x28
    int32_t compatibleWith;  // header 0x2A
    int32_t shortSamples;  // samples whose data the file cut short
};

}  // namespace zelk
