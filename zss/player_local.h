// Inside the player (player.cpp, effects.cpp; sample playback takes its voices by chooseVoice): pattern
// values, the song position, notes, and the effect and volume-column handlers.
#pragma once
#include "zss/zss_records.h"

namespace zelk {

// Everything below runs with the mixer lock held (inside renderTick, or in a main-thread call that took
// it) on zssMixer.module.

// Pattern values: notes 0..119, then these; instruments are 0-based; kAbsent for a field not given.
inline constexpr int kAbsent = -1;
inline constexpr int kNoteCut = 254;
inline constexpr int kNoteOff = 255;
// A header channel pan of 100: surround.
inline constexpr int kSurroundPan = 100;
// Speeds of the volume-column tone portamento, by its parameter 0..9.
inline constexpr int kVolumeColumnPortamentoSpeeds[10] = {0, 1, 4, 8, 16, 32, 64, 96, 128, 255};

// One tick of the song position: counts ticks and rows, moves through the order list, restarts the
// song at its end. processRow runs after it on a row's first tick.
void sequencerTick();
void processRow();

// A note (0..119, a note fade 120..253, kNoteCut, kNoteOff or kAbsent) with an instrument (or kAbsent)
// on a channel.
void triggerNote(ZSSChannel* channel, int note, int instrument);
// A volume-column byte (0..255 or kAbsent) and an effect (it::Effect, anything else is none).
void applyVolumeColumn(ZSSChannel* channel, int value);
void applyEffect(ZSSChannel* channel, int effect, int parameter);

// Ends a note as a duplicate-check action does (it::DuplicateAction): cut, note off or note fade.
void endNoteBy(ZSSVoice* voice, int action);

// The voice a new note or sound effect takes: the first free one, else the quietest background one
// (the first on ties), else voice 0. Stopped before it is returned; voices in use is not changed.
// *wasFree tells whether a free voice was found.
ZSSVoice* chooseVoice(ZSSModule* module, bool* wasFree);

// The pitch-slide (E, F) and portamento (G) memories, each set with its volume-column forms. Unless
// the module asks for compatible Gxx, one memory serves all of them, so setting one sets the other.
void rememberPitchSlide(ZSSChannel* channel, int value);
void rememberPortamentoSpeed(ZSSChannel* channel, int value);

// Effect and volume-column handlers (effects.cpp), called on the row with the parameter after the
// pattern decoding; they install the channel's tick routines.
void runEffect(ZSSChannel* channel, int effect, int parameter);
void runVolumeColumn(ZSSChannel* channel, int command, int parameter);
// A further pass of a row that SEx repeats starts as the row's first tick does, the notes aside: the
// row's effect runs again (a slide makes no step on the pass's first tick, a fine slide steps again, a
// note delay counts from the pass's start and plays its note once more), except the note cut, row
// delays and pattern loop; so do the volume column's slides and portamento.
void startRowPass(ZSSChannel* channel);

}  // namespace zelk
