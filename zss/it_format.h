// The parts of the IT file layout the loader reads. Offsets are bytes from the start of their structure;
// all values are little-endian. Only what the system uses is listed.
#pragma once
#include <cstddef>

namespace zelk::it {

// File header; the order list follows it, then the instrument, sample and pattern offset tables
// (32-bit absolute file offsets each).
inline constexpr size_t kHeaderSize = 0xC0;
inline constexpr size_t kOrderCount = 0x20;       // s16
inline constexpr size_t kInstrumentCount = 0x22;  // s16
inline constexpr size_t kSampleCount = 0x24;      // s16
inline constexpr size_t kPatternCount = 0x26;     // s16
inline constexpr size_t kCreatedWith = 0x28;      // u16 version, e.g. 0x214
inline constexpr size_t kCompatibleWith = 0x2A;   // u16 format version
inline constexpr size_t kFlags = 0x2C;            // u16, kFlag...
inline constexpr size_t kGlobalVolume = 0x30;     // u8 0..128
inline constexpr size_t kMixVolume = 0x31;        // u8 0..128
inline constexpr size_t kInitialSpeed = 0x32;     // u8 ticks per row
inline constexpr size_t kInitialTempo = 0x33;     // u8
inline constexpr size_t kChannelPans = 0x40;      // 64 x u8; bit 7 = channel disabled
inline constexpr size_t kChannelVolumes = 0x80;   // 64 x u8 0..64
inline constexpr size_t kOrders = 0xC0;           // order count x u8

inline constexpr int kFlagInstruments = 1 << 2;
inline constexpr int kFlagLinearSlides = 1 << 3;
inline constexpr int kFlagOldEffects = 1 << 4;
inline constexpr int kFlagCompatibleGxx = 1 << 5;  // G keeps a memory of its own (else shared with E, F)

inline constexpr int kMinimumVersion = 0x202;
// A format ("compatible with") version below it stores instruments in the old layout.
inline constexpr int kNewInstrumentVersion = 0x200;

inline constexpr int kOrderSkip = 254;  // "+++": go on to the next order
inline constexpr int kOrderEnd = 255;   // end of song

// Instrument header ("IMPI", new format).
inline constexpr size_t kInsNewNoteAction = 0x11;        // u8
inline constexpr size_t kInsDuplicateCheckType = 0x12;   // u8
inline constexpr size_t kInsDuplicateCheckAction = 0x13; // u8
inline constexpr size_t kInsFadeOut = 0x14;              // s16
inline constexpr size_t kInsPitchPanSeparation = 0x16;   // s8
inline constexpr size_t kInsPitchPanCentre = 0x17;       // u8
inline constexpr size_t kInsGlobalVolume = 0x18;         // u8 0..128
inline constexpr size_t kInsDefaultPan = 0x19;           // u8; bit 7 = do not use
inline constexpr size_t kInsRandomVolume = 0x1A;         // u8
inline constexpr size_t kInsRandomPan = 0x1B;            // u8
inline constexpr size_t kInsKeyboard = 0x40;             // 120 x (note u8, sample u8; 0 = none)
inline constexpr size_t kInsVolumeEnvelope = 0x130;
inline constexpr size_t kInsPanEnvelope = 0x182;
inline constexpr size_t kInsPitchEnvelope = 0x1D4;
inline constexpr size_t kInsFilterCutoff = 0x3A;        // u8; bit 7 = use it
inline constexpr size_t kInsFilterResonance = 0x3B;     // u8; bit 7 = use it
inline constexpr size_t kInsBytesRead = 0x1D4 + 82;      // the loader reads no further

// Old instrument header (format versions before 2.00): one volume envelope, its values at ticks
// kOldInsNodeCount pairs of (tick u8, value u8 0..64), ended by a tick of kOldInsNodesEnd.
inline constexpr size_t kOldInsEnvelopeFlags = 0x11;    // u8: bit 0 on, bit 1 loop, bit 2 sustain loop
inline constexpr size_t kOldInsLoopBegin = 0x12;        // u8 node numbers
inline constexpr size_t kOldInsLoopEnd = 0x13;
inline constexpr size_t kOldInsSustainBegin = 0x14;
inline constexpr size_t kOldInsSustainEnd = 0x15;
inline constexpr size_t kOldInsFadeOut = 0x18;          // u16, on a counter from 512 (half the new one)
inline constexpr size_t kOldInsNewNoteAction = 0x1A;    // u8
inline constexpr size_t kOldInsDuplicateNoteCheck = 0x1B;  // u8: non-zero = duplicate notes are cut
inline constexpr size_t kOldInsNodes = 0x1F8;
inline constexpr int kOldInsNodeCount = 25;
inline constexpr int kOldInsNodesEnd = 0xFF;
inline constexpr size_t kOldInsBytesRead = 0x1F8 + 2 * 25;

// Envelope (82 bytes at each of the three offsets above).
inline constexpr size_t kEnvFlags = 0;          // u8: bit 0 on, bit 1 loop, bit 2 sustain loop, kEnvFlagCarry
inline constexpr size_t kEnvNodeCount = 1;      // u8, at most kEnvMaxNodes
inline constexpr size_t kEnvLoopBegin = 2;      // u8 node numbers
inline constexpr size_t kEnvLoopEnd = 3;
inline constexpr size_t kEnvSustainBegin = 4;
inline constexpr size_t kEnvSustainEnd = 5;
inline constexpr size_t kEnvNodes = 6;          // nodes of (s8 value, s16 tick)
inline constexpr size_t kEnvNodeSize = 3;
inline constexpr int kEnvMaxNodes = 25;
inline constexpr int kEnvFlagCarry = 1 << 3;  // a new note goes on from the last note's position
inline constexpr int kEnvFlagFilter = 1 << 7;  // pitch envelope only: it moves the filter's cutoff

// Sample header ("IMPS", 80 bytes).
inline constexpr size_t kSmpGlobalVolume = 0x11;   // u8 0..64
inline constexpr size_t kSmpFlags = 0x12;          // u8
inline constexpr size_t kSmpDefaultVolume = 0x13;  // u8 0..64
inline constexpr size_t kSmpConvert = 0x2E;        // u8, kCvt...
inline constexpr size_t kSmpDefaultPan = 0x2F;     // u8; bit 7 = use it
inline constexpr size_t kSmpLength = 0x30;         // u32 samples
inline constexpr size_t kSmpLoopStart = 0x34;      // u32
inline constexpr size_t kSmpLoopEnd = 0x38;        // u32, exclusive
inline constexpr size_t kSmpC5Speed = 0x3C;        // u32 Hz
inline constexpr size_t kSmpSustainStart = 0x40;   // u32
inline constexpr size_t kSmpSustainEnd = 0x44;     // u32, exclusive
inline constexpr size_t kSmpDataOffset = 0x48;     // u32 absolute
inline constexpr size_t kSmpVibratoSpeed = 0x4C;   // u8
inline constexpr size_t kSmpVibratoDepth = 0x4D;   // u8
inline constexpr size_t kSmpVibratoSweep = 0x4E;   // u8
inline constexpr size_t kSmpVibratoWaveform = 0x4F;  // u8
inline constexpr size_t kSmpHeaderSize = 0x50;

inline constexpr int kSmpFlagStereo = 1 << 2;      // all left frames, then all right ones
inline constexpr int kSmpFlagCompressed = 1 << 3;  // IT 2.14 compressed; IT 2.15 with kCvtDelta
inline constexpr int kCvtSigned = 1 << 0;          // raw data is signed (else unsigned)
inline constexpr int kCvtBigEndian = 1 << 1;       // raw 16-bit data is big-endian
inline constexpr int kCvtDelta = 1 << 2;           // raw data is delta-coded
// The whole conversion byte 0xFF on an uncompressed 8-bit sample: ModPlug's 4-bit ADPCM, a table of
// kAdpcmTableBytes signed steps followed by a nibble per sample (low nibble first), each nibble the
// index of the step from the sample before (0 before the first).
inline constexpr int kCvtModPlugAdpcm = 0xFF;
inline constexpr size_t kAdpcmTableBytes = 16;

// Pattern: an 8-byte header, then the packed rows.
inline constexpr size_t kPatPackedLength = 0;  // u16 bytes after the header
inline constexpr size_t kPatRows = 2;          // u16
inline constexpr size_t kPatHeaderSize = 8;
inline constexpr int kEmptyPatternRows = 64;   // what a pattern offset of 0 (or a missing pattern) gives

// Pattern cells. Effect-column commands are numbered by their letter, 1 = A .. 26 = Z.
constexpr int effectLetter(char letter) { return letter - 'A' + 1; }
enum Effect : int {
    kEffectSetSpeed = effectLetter('A'),
    kEffectPositionJump = effectLetter('B'),
    kEffectPatternBreak = effectLetter('C'),
    kEffectVolumeSlide = effectLetter('D'),
    kEffectPitchSlideDown = effectLetter('E'),
    kEffectPitchSlideUp = effectLetter('F'),
    kEffectTonePortamento = effectLetter('G'),
    kEffectVibrato = effectLetter('H'),
    kEffectTremor = effectLetter('I'),
    kEffectArpeggio = effectLetter('J'),
    kEffectVibratoVolumeSlide = effectLetter('K'),
    kEffectPortamentoVolumeSlide = effectLetter('L'),
    kEffectChannelVolume = effectLetter('M'),
    kEffectChannelVolumeSlide = effectLetter('N'),
    kEffectSampleOffset = effectLetter('O'),
    kEffectPanSlide = effectLetter('P'),
    kEffectRetrigger = effectLetter('Q'),
    kEffectTremolo = effectLetter('R'),
    kEffectSpecial = effectLetter('S'),
    kEffectTempo = effectLetter('T'),
    kEffectFineVibrato = effectLetter('U'),
    kEffectGlobalVolume = effectLetter('V'),
    kEffectGlobalVolumeSlide = effectLetter('W'),
    kEffectSetPan = effectLetter('X'),
    kEffectPanbrello = effectLetter('Y'),
    kEffectMacro = effectLetter('Z'),
};
inline constexpr int kEffectCount = kEffectMacro;

// Volume-column byte: a volume, a pan, or one of eight commands with a parameter 0..9, each command
// taking kVolCommandValues consecutive bytes from the first byte of its range.
inline constexpr int kVolSetVolumeLast = 64;    // 0..64: set the volume
inline constexpr int kVolSlidesFirst = 65;      // 65..124: the six slide commands, kVolFineUp first
inline constexpr int kVolSlidesLast = 124;
inline constexpr int kVolSetPanFirst = 128;     // 128..192: set the pan 0..64
inline constexpr int kVolSetPanLast = 192;
inline constexpr int kVolPortamentoFirst = 193;  // 193..212: tone portamento, then vibrato
inline constexpr int kVolPortamentoLast = 202;
inline constexpr int kVolVibratoLast = 212;
inline constexpr int kVolCommandValues = 10;
enum VolumeCommand : int {
    kVolFineUp,        // 65..74
    kVolFineDown,      // 75..84
    kVolSlideUp,       // 85..94
    kVolSlideDown,     // 95..104
    kVolPitchDown,     // 105..114, on E's scale x 4
    kVolPitchUp,       // 115..124
    kVolPortamento,    // 193..202, speed from a table
    kVolVibrato,       // 203..212, depth
};

// Instrument new-note action (kInsNewNoteAction, and S73..S76 as 3 + action): what happens to the
// channel's sounding note when a new one starts.
enum NewNoteAction : int { kNnaCut, kNnaContinue, kNnaNoteOff, kNnaNoteFade };
// Duplicate check (kInsDuplicateCheckType): what a background note must share with a new one to be
// treated as its duplicate, and the action taken on it then (kInsDuplicateCheckAction).
enum DuplicateCheck : int { kDctOff, kDctNote, kDctSample, kDctInstrument };
enum DuplicateAction : int { kDcaCut, kDcaNoteOff, kDcaNoteFade };

// IT 2.14 / 2.15 compressed sample data: blocks of a u16 byte count and that many bytes, each decoding
// at most kCompressedBlockBytes bytes of samples with the accumulators and bit width reset.
inline constexpr size_t kCompressedBlockBytes = 32768;

}  // namespace zelk::it
