#!/usr/bin/python3
"""Small IT behaviour cases: each a module written by our IT writer and a list of level checks on
its render, named for the behaviour it shows.

Usage: behaviour_cases.py ZSS_RENDER WORKDIR [--peers] [--show] [CASE ...]

Every case renders with zss-render and its checks must hold. With --peers the same module is also
rendered by openmpt123 (--filter 1 --ramping 0) and Schism Tracker and the same checks are reported
for them: that is how a case is confirmed to be the format's behaviour before it becomes a test.
--show prints each render's level per tick against the reference.

A case plays a constant square tone (so the level follows the envelope and fade alone) at tempo 125,
where a tick is 20 ms. A check is (kind, first tick, last tick, dB[, tolerance]) on the mean level
of those ticks, in dB against the reference ticks of the case (the note's steady level, so the pan
law and volume scaling of each player do not matter):
  near: the mean level within tolerance of dB;  above: every tick louder than dB;  below: every
  tick quieter than dB;  pan: the mean balance (right over left, in dB, clipped to +-60) within
  tolerance of dB;  pitch: the tone's frequency within tolerance of the value (Hz, not dB).
"""
import os
import subprocess
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "assets"))

import itwriter as it  # noqa: E402
import peer_compare  # noqa: E402
import wavfile  # noqa: E402

RATE = 44100
TICK = (2 * RATE + RATE // 2) // 125  # frames of a tick at tempo 125: 20 ms
SILENT = -60.0


def square(name="square", cycle=100, peak=100, **kwargs):
    frames = [peak if (i % cycle) < cycle // 2 else -peak for i in range(cycle * 40)]
    return it.Sample(name, frames, c5speed=cycle * 262, loop=(0, len(frames)), **kwargs)


def module(instruments, cells, rows=32, samples=None, **kwargs):
    p = it.Pattern(rows)
    for row, channel, fields in cells:
        p.put(row, channel, **fields)
    return it.Module(samples=samples or [square()], instruments=instruments, patterns=[p],
                     orders=[0], speed=6, tempo=125, **kwargs)


def on(note="C-5", instrument=1, **fields):
    return dict(note=it.note(note), instrument=instrument, **fields)


# ---- cases -------------------------------------------------------------------------------------
# Each returns (module, reference ticks, checks). Row r starts at tick 6 r.

CASES = {}


def case(function):
    CASES[function.__name__] = function
    return function


@case
def note_off_releases_the_sustain_and_the_envelope_plays_on_before_the_fade():
    # Sustain on tick 10, then a 60-tick release to half volume; a fade-out of 4 ticks. The note off
    # on row 4 (tick 24) lets the envelope run on; the fade starts only at its end (tick 84).
    env = it.Envelope([(0, 64), (10, 64), (70, 32)], sustain=(1, 1))
    ins = it.Instrument("piano", sample=1, fadeout=256, volume_env=env)
    m = module([ins], [(0, 0, on()), (4, 0, dict(note=it.NOTE_OFF))], rows=24)
    return m, (4, 20), [("above", 30, 50, -4.0), ("near", 72, 80, -6.0, 1.5), ("below", 95, 130, SILENT)]


@case
def note_off_without_a_volume_envelope_fades_at_once():
    ins = it.Instrument("plain", sample=1, fadeout=64)  # 16 ticks of fading
    m = module([ins], [(0, 0, on()), (4, 0, dict(note=it.NOTE_OFF))], rows=16)
    return m, (4, 20), [("above", 25, 27, -3.0), ("below", 45, 80, SILENT)]


@case
def note_off_with_a_looping_envelope_fades_at_once():
    env = it.Envelope([(0, 64), (4, 48), (8, 64)], loop=(0, 2))
    ins = it.Instrument("loop", sample=1, fadeout=64, volume_env=env)
    m = module([ins], [(0, 0, on()), (4, 0, dict(note=it.NOTE_OFF))], rows=16)
    return m, (4, 20), [("above", 25, 28, -6.0), ("below", 45, 80, SILENT)]


@case
def an_envelope_that_ends_with_the_key_held_starts_the_fade():
    env = it.Envelope([(0, 64), (10, 64)])
    ins = it.Instrument("short", sample=1, fadeout=64, volume_env=env)
    m = module([ins], [(0, 0, on())], rows=16)
    return m, (2, 8), [("below", 32, 80, SILENT)]


def decaying_instrument(name="decay", **kwargs):
    # 64 down to 0 over 40 ticks, no sustain: the level says where the envelope is.
    return it.Instrument(name, sample=1, volume_env=it.Envelope([(0, 64), (40, 0)]), **kwargs)


# The peers differ here: openmpt123 holds the envelope's value while it is paused, Schism plays the
# note without its envelope meanwhile; both resume where it stopped. We follow openmpt123.
@case
def s77_pauses_the_volume_envelope_and_s78_resumes_it():
    m = module([decaying_instrument()], [(0, 0, on()), (2, 0, dict(effect=("S", 0x77))),
                                         (6, 0, dict(effect=("S", 0x78)))], rows=16)
    return m, (0, 1), [("near", 20, 34, -2.7, 1.0), ("near", 40, 44, -4.5, 1.0)]


@case
def a_lone_instrument_number_keeps_the_envelope_running():
    m = module([decaying_instrument()], [(0, 0, on()), (3, 0, dict(instrument=1))], rows=16)
    return m, (0, 1), [("below", 22, 30, -5.5)]


@case
def a_lone_instrument_number_resets_the_volume():
    m = module([it.Instrument("plain", sample=1)], [(0, 0, on(volume=it.vol(16))),
                                                   (3, 0, dict(instrument=1))], rows=16)
    return m, (2, 16), [("near", 21, 30, 12.0, 1.0)]


def two_part_sample(name="parts"):
    # 12000 quiet frames, then 20000 loud ones, played once: the level tells where the sample is
    # (quiet for 23 ticks from its start).
    frames = [(25 if i < 12000 else 100) * (1 if (i % 100) < 50 else -1) for i in range(32000)]
    return it.Sample(name, frames, c5speed=26200)


@case
def a_lone_instrument_number_of_another_instrument_starts_its_sample_afresh():
    loud = it.Sample("loud", [100 if (i % 100) < 50 else -100 for i in range(32000)], c5speed=26200)
    m = module([it.Instrument("a", sample=1), it.Instrument("b", sample=2)],
               [(0, 0, on(instrument=1)), (4, 0, dict(instrument=2))], rows=16,
               samples=[loud, two_part_sample()])
    return m, (2, 22), [("near", 25, 44, -12.0, 1.0), ("near", 48, 80, 0.0, 1.0)]


@case
def a_lone_instrument_number_of_another_instrument_leaves_the_old_envelope():
    decaying = it.Instrument("decay", sample=1, volume_env=it.Envelope([(0, 64), (40, 0)]))
    m = module([decaying, it.Instrument("plain", sample=1)], [(0, 0, on(instrument=1)), (4, 0, dict(instrument=2))],
               rows=16)
    return m, (0, 1), [("near", 25, 60, 0.0, 1.0)]


# The peers differ here: openmpt123 starts the note afresh for another instrument of the same
# sample too (and plays a new instrument's volume envelope from its start), Schism goes on with the
# sample where it is (and leaves the new instrument's envelope off). We follow openmpt123: one rule,
# the instrument change is a new note, for all of them.
@case
def a_lone_instrument_number_of_another_instrument_with_the_same_sample_restarts_it():
    m = module([it.Instrument("a", sample=1), it.Instrument("b", sample=1)],
               [(0, 0, on(instrument=1)), (4, 0, dict(instrument=2))], rows=16, samples=[two_part_sample()])
    return m, (25, 44), [("near", 2, 22, 0.0, 1.0), ("near", 48, 80, 12.0, 1.0)]


@case
def a_pattern_loop_without_a_start_returns_to_the_row_0_of_its_pattern():
    # Pattern 0 is silent; pattern 1 sounds on its first row and loops once (SB1 on its last row).
    silent = it.Pattern(8)
    loop = it.Pattern(8)
    loop.put(0, 0, **on())
    loop.put(1, 0, note=it.NOTE_CUT)
    loop.put(7, 1, effect=("S", 0xB1))
    m = it.Module(samples=[square()], instruments=[it.Instrument("plain", sample=1)],
                  patterns=[silent, loop], orders=[0, 1], speed=6, tempo=125)
    return m, (49, 52), [("above", 97, 101, -3.0)]


@case
def the_duplicate_check_reaches_the_channels_background_notes():
    # C-5 goes to the background under G-5; a second C-5 is its duplicate and cuts it, so once the
    # current note is cut only G-5 is left.
    ins = it.Instrument("dup", sample=1, nna=it.NNA_CONTINUE, dct=it.DCT_NOTE, dca=it.DCA_CUT)
    m = module([ins], [(0, 0, on("C-5")), (4, 0, on("G-5")), (8, 0, on("C-5")),
                       (12, 0, dict(note=it.NOTE_CUT))], rows=16)
    return m, (2, 22), [("near", 74, 90, 0.0, 1.2)]


# The peers differ here: openmpt123 leaves the sounding note alone, Schism cuts it (its new-note
# action runs though no note starts). We follow openmpt123.
@case
def a_note_on_an_empty_keyboard_slot_leaves_the_row_alone():
    keyboard = [(n, 1 if n != it.note("D-5") else 0) for n in range(120)]
    ins = it.Instrument("gappy", keyboard=keyboard)
    m = module([ins], [(0, 0, on("C-5")), (4, 0, on("D-5"))], rows=16)
    return m, (2, 22), [("near", 26, 40, 0.0, 1.0)]


@case
def an_instruments_pan_does_not_stick_to_the_channel():
    left = it.Instrument("left", sample=1, default_pan=0)
    plain = it.Instrument("plain", sample=1)
    m = module([left, plain], [(0, 0, on(instrument=1)), (4, 0, on(instrument=2))], rows=16)
    return m, (2, 22), [("pan", 4, 20, -60.0, 5.0), ("pan", 28, 40, 0.0, 2.0)]


@case
def pitch_pan_separation_holds_through_a_note_off():
    ins = it.Instrument("wide", sample=1, pitch_pan_separation=32, pitch_pan_centre=it.note("C-5"),
                        fadeout=8)
    m = module([ins], [(0, 0, on("C-6")), (4, 0, dict(note=it.NOTE_OFF))], rows=16)
    return m, (2, 22), [("pan", 4, 20, 60.0, 5.0), ("pan", 28, 40, 60.0, 5.0)]


@case
def pitch_pan_separation_holds_through_a_note_fade():
    ins = it.Instrument("wide", sample=1, pitch_pan_separation=32, pitch_pan_centre=it.note("C-5"),
                        fadeout=8)
    m = module([ins], [(0, 0, on("C-6")), (4, 0, dict(note=246))], rows=16)
    return m, (2, 22), [("pan", 4, 20, 60.0, 5.0), ("pan", 28, 60, 60.0, 5.0), ("below", 40, 60, -1.0)]


@case
def the_carry_flag_continues_the_envelope_into_the_next_note():
    env = it.Envelope([(0, 64), (40, 0)], carry=True)
    ins = it.Instrument("carry", sample=1, volume_env=env)
    m = module([ins], [(0, 0, on()), (2, 0, on())], rows=16)
    return m, (0, 1), [("below", 16, 24, -3.0)]


@case
def a_note_without_an_instrument_number_starts_the_envelope_again():
    m = module([decaying_instrument()], [(0, 0, on()), (3, 0, dict(note=it.note("C-5")))], rows=16)
    return m, (0, 1), [("below", 12, 17, -2.5), ("near", 18, 19, 0.0, 1.0)]


@case
def the_carry_flag_does_not_carry_into_another_instrument():
    env = it.Envelope([(0, 64), (40, 0)], carry=True)
    a, b = it.Instrument("a", sample=1, volume_env=env), it.Instrument("b", sample=1, volume_env=env)
    m = module([a, b], [(0, 0, on(instrument=1)), (3, 0, on(instrument=2))], rows=16)
    return m, (0, 1), [("below", 12, 17, -2.5), ("near", 18, 19, 0.0, 1.0)]


@case
def a_cut_note_leaves_no_envelope_to_carry():
    env = it.Envelope([(0, 64), (40, 0)], carry=True)
    ins = it.Instrument("carry", sample=1, volume_env=env)
    m = module([ins], [(0, 0, on()), (2, 0, dict(note=it.NOTE_CUT)), (3, 0, on())], rows=16)
    return m, (0, 1), [("below", 13, 16, SILENT), ("near", 19, 20, 0.0, 1.0)]


def sustain_loop_released_on(tick):
    # A sustain loop over ticks 4..8 and a 12-tick release to silence, at speed 1 (a row a tick).
    env = it.Envelope([(0, 64), (4, 64), (8, 32), (20, 0)], sustain=(1, 2))
    ins = it.Instrument("loop", sample=1, volume_env=env)
    p = it.Pattern(32)
    p.put(0, 0, **on())
    p.put(tick, 0, note=it.NOTE_OFF)
    return it.Module(samples=[square()], instruments=[ins], patterns=[p], orders=[0], speed=1, tempo=125)


@case
def a_note_off_just_after_a_sustain_loops_end_plays_the_loop_once_more():
    # The key goes up on tick 9, when the envelope has already wrapped to tick 4: one more pass
    # (5 ticks) before the release.
    return sustain_loop_released_on(9), (0, 3), [("above", 19, 21, -30.0), ("below", 25, 30, SILENT)]


@case
def a_note_off_on_a_sustain_loops_last_tick_goes_on_to_the_release():
    # The key goes up on tick 8, the loop's last: no further pass, the release (ticks 9..20) follows.
    return sustain_loop_released_on(8), (0, 3), [("near", 9, 12, -7.8, 1.0), ("below", 21, 30, SILENT)]


@case
def a_released_note_leaves_its_sustain_loop_for_the_envelopes_loop_and_fades():
    # Held on tick 4 until the note off (tick 24), then round the loop over ticks 8..12 (16 up to 64)
    # while the 128-tick fade-out runs.
    env = it.Envelope([(0, 64), (4, 64), (8, 16), (12, 64), (16, 0)], sustain=(1, 1), loop=(2, 3))
    ins = it.Instrument("both", sample=1, volume_env=env, fadeout=8)
    m = module([ins], [(0, 0, on()), (4, 0, dict(note=it.NOTE_OFF))], rows=32)
    return m, (6, 20), [("near", 33, 52, -5.5, 1.0), ("below", 33, 52, -0.5), ("above", 33, 52, -16.0),
                        ("below", 156, 170, SILENT)]


@case
def a_cut_note_stays_stopped_under_a_volume_and_a_new_note_restarts_it():
    ins = it.Instrument("plain", sample=1)
    m = module([ins], [(0, 0, on()), (2, 0, dict(note=it.NOTE_CUT)), (4, 0, dict(volume=it.vol(64))),
                       (6, 0, dict(note=it.note("C-5")))], rows=16)
    return m, (2, 10), [("below", 13, 34, SILENT), ("near", 38, 46, 0.0, 1.0)]


@case
def an_s7x_new_note_action_lasts_for_the_current_note_only():
    # The instrument continues old notes; S73 makes the first note's action a cut. The second note
    # therefore sounds alone, the third over the second, which is left alone once the third is cut.
    ins = it.Instrument("nna", sample=1, nna=it.NNA_CONTINUE)
    m = module([ins], [(0, 0, on("C-5")), (2, 0, dict(effect=("S", 0x73))), (4, 0, on("G-5")),
                       (8, 0, on("C-5")), (12, 0, dict(note=it.NOTE_CUT))], rows=16)
    return m, (2, 10), [("near", 26, 46, 0.0, 1.0), ("near", 50, 70, 3.0, 1.2), ("near", 74, 94, 0.0, 1.0)]


# The peers differ here: Schism plays the note without an instrument number (with the last one) and
# cuts its duplicate; openmpt123 cuts the duplicate and plays nothing. We follow Schism.
@case
def the_duplicate_check_applies_to_a_note_without_an_instrument_number():
    ins = it.Instrument("dup", sample=1, nna=it.NNA_CONTINUE, dct=it.DCT_NOTE, dca=it.DCA_CUT)
    m = module([ins], [(0, 0, on("C-5")), (4, 0, dict(note=it.note("C-5"))), (8, 0, on("G-5")),
                       (12, 0, dict(note=it.NOTE_CUT))], rows=16)
    # The second C-5 cuts the first; over G-5 it goes to the background and is left after the cut.
    return m, (2, 22), [("near", 26, 46, 0.0, 1.0), ("near", 74, 90, 0.0, 1.0)]


COMPATIBLE_GXX = it.FLAG_STEREO | it.FLAG_INSTRUMENTS | it.FLAG_LINEAR | it.FLAG_COMPATIBLE_GXX


def portamento_onto_a_quieter_sample(**kwargs):
    # A loud sample, then a portamento with the instrument of a sample 12 dB quieter.
    loud = it.Instrument("loud", sample=1)
    soft = it.Instrument("soft", sample=2)
    return module([loud, soft], [(0, 0, on("C-5", instrument=1)), (4, 0, on("C-5", instrument=2, effect=("G", 8)))],
                  rows=16, samples=[square(), square("quiet", peak=25)], **kwargs)


@case
def a_portamento_onto_another_instruments_sample_switches_to_that_sample():
    return portamento_onto_a_quieter_sample(), (2, 22), [("near", 28, 60, -12.0, 1.5)]


# The peers differ here: openmpt123 keeps the old sample, Schism switches as without compatible Gxx.
# We follow openmpt123.
@case
def with_compatible_gxx_a_portamento_keeps_the_sample_it_slides():
    return portamento_onto_a_quieter_sample(flags=COMPATIBLE_GXX), (2, 22), [("near", 28, 60, 0.0, 1.0)]


@case
def a_portamento_after_a_cut_plays_its_note_without_sliding():
    ins = it.Instrument("plain", sample=1)
    m = module([ins], [(0, 0, on("C-5")), (2, 0, dict(note=it.NOTE_CUT)),
                       (4, 0, on("C-6", effect=("G", 1)))], rows=16)
    return m, (2, 10), [("pitch", 25, 40, 2 * 262.0, 8.0)]


@case
def a_note_without_an_instrument_number_takes_the_instruments_pan_again():
    left = it.Instrument("left", sample=1, default_pan=0)
    m = module([left], [(0, 0, on()), (2, 0, dict(effect=("X", 0x80))),
                        (4, 0, dict(note=it.note("C-5")))], rows=16)
    return m, (2, 10), [("pan", 14, 22, 0.0, 2.0), ("pan", 28, 40, -60.0, 5.0)]


@case
def a_pan_command_overrides_the_pitch_pan_separation():
    ins = it.Instrument("wide", sample=1, pitch_pan_separation=32, pitch_pan_centre=it.note("C-5"))
    m = module([ins], [(0, 0, on("C-6")), (4, 0, dict(effect=("X", 0x80)))], rows=16)
    return m, (2, 22), [("pan", 4, 20, 60.0, 5.0), ("pan", 28, 40, 0.0, 2.0)]


def slide_down_then_g00(**kwargs):
    # E20 slides C-5 down most of an octave (to 147 Hz); then G00 toward C-5 (262 Hz).
    ins = it.Instrument("plain", sample=1)
    return module([ins], [(0, 0, on("C-5")), (2, 0, dict(effect=("E", 0x20))),
                          (4, 0, dict(note=it.note("C-5"), effect=("G", 0)))], rows=16, **kwargs)


@case
def e_f_and_g_share_one_memory():
    return slide_down_then_g00(), (2, 10), [("pitch", 32, 44, 262.0, 4.0)]


@case
def with_compatible_gxx_g_keeps_a_memory_of_its_own():
    return slide_down_then_g00(flags=COMPATIBLE_GXX), (2, 10), [("pitch", 32, 44, 147.0, 4.0)]


@case
def a_pan_slide_moves_the_channels_pan_for_later_notes():
    ins = it.Instrument("plain", sample=1)
    m = module([ins], [(0, 0, on()), (1, 0, dict(effect=("P", 0x80))), (2, 0, dict(effect=("P", 0x80))),
                       (4, 0, on())], rows=16)
    return m, (2, 4), [("pan", 28, 40, -60.0, 5.0)]


def held_sample():
    # 2000 frames of a loud square held by a sustain loop, then 2000 quiet frames that end the sample.
    loud = [100 if (i % 100) < 50 else -100 for i in range(2000)]
    quiet = [25 if (i % 100) < 50 else -25 for i in range(2000)]
    return it.Sample("held", loud + quiet, c5speed=26200, sustain_loop=(0, 2000))


@case
def a_note_off_leaves_the_samples_sustain_loop_and_plays_on_to_its_end():
    ins = it.Instrument("held", sample=1)
    m = module([ins], [(0, 0, on()), (4, 0, dict(note=it.NOTE_OFF))], rows=16, samples=[held_sample()])
    return m, (2, 22), [("near", 27, 29, -12.0, 1.5), ("below", 35, 60, SILENT)]


@case
def a_note_fade_fades_the_note_with_its_key_held():
    # 64 ticks of fade-out from row 4 (tick 24): the sample's sustain loop goes on holding its loud
    # part while the note fades, and an instrument number on the fade's row starts no new note. 246 is
    # the value the tracker writes; any of 120..253 is a note fade.
    ins = it.Instrument("held", sample=1, fadeout=16)
    m = module([ins], [(0, 0, on()), (4, 0, dict(note=246, instrument=1))], rows=24, samples=[held_sample()])
    return m, (2, 20), [("near", 38, 42, -2.7, 0.8), ("near", 70, 74, -12.0, 1.5), ("below", 92, 110, SILENT)]


# The peers differ on 253 alone: Schism fades the note as for every other value of 120..253,
# openmpt123 plays on as if the cell had no note. We follow Schism: the format gives the whole range
# one meaning.
@case
def note_fade_253_fades_the_note_like_the_rest_of_its_range():
    ins = it.Instrument("plain", sample=1, fadeout=64)  # 16 ticks of fading
    m = module([ins], [(0, 0, on()), (4, 0, dict(note=it.NOTE_FADE))], rows=16)
    return m, (4, 20), [("near", 29, 31, -5.0, 1.0), ("below", 42, 80, SILENT)]


@case
def a_lone_instrument_number_after_a_note_off_lets_the_fade_go_on():
    ins = it.Instrument("plain", sample=1, fadeout=32)
    m = module([ins], [(0, 0, on()), (2, 0, dict(note=it.NOTE_OFF)), (4, 0, dict(instrument=1))], rows=16)
    return m, (2, 10), [("below", 30, 34, -6.0), ("below", 46, 60, SILENT)]


@case
def a_tremolo_at_full_volume_only_dips():
    ins = it.Instrument("plain", sample=1)
    cells = [(0, 0, on())] + [(r, 0, dict(effect=("R", 0x48 if r == 1 else 0))) for r in range(1, 12)]
    return module([ins], cells, rows=16), (2, 5), [("below", 6, 70, 0.3), ("near", 6, 70, -1.0, 0.8)]


@case
def a_lone_instrument_number_after_a_note_cut_effect_plays_the_note_again():
    ins = it.Instrument("plain", sample=1)
    m = module([ins], [(0, 0, on(effect=("S", 0xC2))), (4, 0, dict(instrument=1))], rows=16)
    return m, (0, 1), [("below", 4, 22, SILENT), ("near", 26, 40, 0.0, 1.0)]


@case
def a_lone_instrument_number_after_a_cut_note_stays_silent():
    ins = it.Instrument("plain", sample=1)
    m = module([ins], [(0, 0, on()), (2, 0, dict(note=it.NOTE_CUT)), (4, 0, dict(instrument=1))], rows=16)
    return m, (0, 10), [("below", 14, 40, SILENT)]


# The peers differ here: openmpt123 decodes the ADPCM sample to exactly its frames, Schism plays it
# silent. We follow openmpt123: the file's author heard the decoded sound.
@case
def a_modplug_adpcm_sample_plays_as_the_frames_it_encodes():
    ins = it.Instrument("plain", sample=1)
    m = module([ins], [(0, 0, on())], rows=16, samples=[square(adpcm=True)])
    return m, (2, 22), [("near", 2, 22, 0.0, 0.5), ("pitch", 2, 22, 262.0, 2.0)]


def blip():
    # 1000 frames of the square played once: under two ticks of sound, so each start shows.
    frames = [100 if (i % 100) < 50 else -100 for i in range(1000)]
    return it.Sample("blip", frames, c5speed=26200)


@case
def a_delayed_note_starts_again_on_each_repeat_of_a_delayed_row():
    # SD2 with SE2 on another channel: the row plays three times, the note two ticks into each.
    ins = it.Instrument("blip", sample=1)
    m = module([ins], [(0, 0, on(effect=("S", 0xD2))), (0, 1, dict(effect=("S", 0xE2)))], rows=8,
               samples=[blip()])
    return m, (2, 2), [("below", 0, 1, SILENT), ("above", 8, 8, -3.0), ("above", 14, 14, -3.0),
                       ("below", 6, 7, -30.0), ("below", 12, 13, -30.0), ("below", 18, 30, -30.0)]


def repeated_row(first, rows=8):
    # The cells on row 0 of channel 0, with SE2 on channel 1: the row plays three times (18 ticks).
    return module([it.Instrument("plain", sample=1)], [(0, 0, first), (0, 1, dict(effect=("S", 0xE2)))],
                  rows=rows)


# A further pass of a repeated row starts as the row's first tick: its slides make no step there, so
# a slide of a semitone a tick makes 15 steps in the 18 ticks, whether in the effect or the volume
# column; a channel volume slide of 4 leaves 64 - 15 x 4 = 4.
@case
def a_slide_makes_no_step_on_the_first_tick_of_each_pass_of_a_repeated_row():
    return repeated_row(on(effect=("F", 0x10))), (0, 0), [("pitch", 19, 30, 262.0 * 2 ** (15 / 12), 6.0)]


@case
def a_volume_column_slide_makes_no_step_on_the_first_tick_of_each_pass_of_a_repeated_row():
    return repeated_row(on(volume=it.vc_pitch_up(4))), (0, 0), [("pitch", 19, 30, 262.0 * 2 ** (15 / 12), 6.0)]


@case
def a_channel_volume_slide_makes_no_step_on_the_first_tick_of_each_pass_of_a_repeated_row():
    return repeated_row(on(effect=("N", 0x04))), (0, 0), [("near", 19, 30, -24.1, 1.5)]


@case
def a_fine_slide_steps_again_on_each_pass_of_a_repeated_row():
    # FFF three times: 45/16 of a semitone in all.
    return repeated_row(on(effect=("F", 0xFF))), (0, 0), [("pitch", 19, 30, 262.0 * 2 ** (45 / 192), 3.0)]


# The peers differ here: openmpt123 takes the volume column's fine slide once, with the note that the
# passes do not read again; Schism takes it on every pass. We follow openmpt123: the volume column
# belongs to the note's cell.
@case
def a_volume_column_fine_slide_steps_once_in_a_repeated_row():
    m = repeated_row(on(volume=it.vc_fine_down(8)), rows=8)
    m.patterns[0].put(1, 0, volume=it.vol(64))
    # 56 of 64 through all three passes; the volume of 64 on row 1 (tick 18 on) is the reference.
    return m, (19, 23), [("near", 13, 17, -1.2, 0.5)]


@case
def a_note_cut_counts_on_across_the_passes_of_a_repeated_row():
    # SC8 at speed 6 cuts on tick 8, in the second pass, not eight ticks into every pass.
    return repeated_row(on(effect=("S", 0xC8))), (0, 0), [("near", 6, 7, 0.0, 1.0), ("below", 9, 30, SILENT)]


@case
def a_note_delay_of_0_waits_a_tick_as_1_does():
    ins = it.Instrument("blip", sample=1)
    m = module([ins], [(0, 0, on(effect=("S", 0xD0)))], rows=8, samples=[blip()])
    return m, (1, 1), [("below", 0, 0, SILENT)]


@case
def a_note_cut_of_0_cuts_a_tick_into_the_row_as_1_does():
    ins = it.Instrument("plain", sample=1)
    m = module([ins], [(0, 0, on()), (2, 0, dict(effect=("S", 0xC0)))], rows=8)
    return m, (2, 10), [("near", 12, 12, 0.0, 1.0), ("below", 13, 20, SILENT)]


@case
def a_note_delay_longer_than_a_pass_of_a_repeated_row_never_plays():
    # SD7 at speed 6 with SE2: each pass counts the delay from its own start, so no pass reaches it.
    # The plain note on the next row (tick 18) is the reference.
    ins = it.Instrument("blip", sample=1)
    m = module([ins], [(0, 0, on(effect=("S", 0xD7))), (0, 1, dict(effect=("S", 0xE2))), (1, 0, on())],
               rows=8, samples=[blip()])
    return m, (18, 18), [("below", 0, 17, SILENT)]


@case
def a_repeated_row_plays_again_only_the_note_delays_of_its_own():
    # The note delayed on row 0 is not started again by the SE1 on row 1 (ticks 6..17).
    ins = it.Instrument("blip", sample=1)
    m = module([ins], [(0, 0, on(effect=("S", 0xD1))), (1, 1, dict(effect=("S", 0xE1)))], rows=8,
               samples=[blip()])
    return m, (1, 1), [("below", 6, 24, -30.0)]


# ---- rendering ---------------------------------------------------------------------------------

def render_zss(tool, path, seconds):
    out = path + ".zss.wav"
    # The mixer the peers render with: nearest sample, no ramping.
    subprocess.run([tool, "--rate", str(RATE), "--seconds", "%.3f" % seconds, "--interpolation", "nearest",
                    "--ramping", "0", path, out], check=True, stderr=subprocess.DEVNULL)
    return out


def render_openmpt(path, seconds):
    return peer_compare.render_peer(path)


def render_schism(path, seconds):
    return peer_compare.render_schism(path)


def tick_rms(signal):
    n = len(signal) // TICK
    return np.sqrt(np.mean(signal[:n * TICK].reshape(n, TICK) ** 2, axis=1))


def tick_levels(wav):
    """Level per tick in dB of the mono sum, and the balance per tick: right over left in dB."""
    rate, _, channels = wavfile.read_wav(wav)
    if rate != RATE:
        raise RuntimeError("%s is at %d Hz" % (wav, rate))
    c = np.array(channels, dtype=np.float64)
    level = 20 * np.log10(np.maximum(tick_rms(np.sum(c, axis=0)), 1e-9))
    left, right = (tick_rms(c[0]), tick_rms(c[-1]))
    balance = 20 * np.log10(np.maximum(right, 1e-9) / np.maximum(left, 1e-9))
    return level, np.clip(balance, -60.0, 60.0), np.sum(c, axis=0)


def pitch(signal, first, last):
    """Hz of the tone over those ticks, from its rising zero crossings."""
    part = signal[first * TICK:(last + 1) * TICK]
    rising = np.nonzero((part[:-1] <= 0) & (part[1:] > 0))[0]
    if len(rising) < 2:
        return 0.0
    return (len(rising) - 1) * RATE / float(rising[-1] - rising[0])


def mean_db(levels, first, last):
    part = levels[first:last + 1]
    if len(part) == 0:
        return -200.0
    return 20 * np.log10(max(float(np.sqrt(np.mean((10 ** (part / 20)) ** 2))), 1e-10))


def run_checks(render, reference, checks):
    levels, balance, signal = render
    ref = mean_db(levels, *reference)
    failures, seen = [], []
    for check in checks:
        kind, first, last, db = check[:4]
        part = levels[first:last + 1] - ref
        if kind == "pan":
            got = float(np.mean(balance[first:last + 1]))
        elif kind == "pitch":
            got = pitch(signal, first, last)
        else:
            got = {"near": mean_db(levels, first, last) - ref, "above": part.min(), "below": part.max()}[kind]
        seen.append("%s %d..%d: %.1f" % (kind, first, last, got))
        tolerance = check[4] if len(check) > 4 else 1.0
        ok = {"near": lambda: abs(got - db) <= tolerance, "pan": lambda: abs(got - db) <= tolerance,
              "pitch": lambda: abs(got - db) <= tolerance,
              "above": lambda: got > db, "below": lambda: got < db}[kind]()
        if not ok:
            failures.append("%s %d..%d: %.1f, wanted %s %.1f" % (kind, first, last, got, kind, db))
    return failures, seen


def main():
    args = sys.argv[1:]
    peers = "--peers" in args
    args = [a for a in args if a != "--peers"]
    tool, workdir, names = args[0], args[1], args[2:] or list(CASES)
    os.makedirs(workdir, exist_ok=True)
    players = [("zss", lambda p, s: render_zss(tool, p, s))]
    if peers:
        players += [("openmpt", render_openmpt), ("schism", render_schism)]
    show = "--show" in names
    names = [n for n in names if n != "--show"] or list(CASES)
    failed = 0
    for name in names:
        mod, reference, checks = CASES[name]()
        path = os.path.join(workdir, name + ".it")
        with open(path, "wb") as f:
            f.write(it.write_module(mod))
        seconds = (max(c[2] for c in checks) + 10) * TICK / RATE
        for player, render in players:
            levels, balance, signal = tick_levels(render(path, seconds))
            failures, seen = run_checks((levels, balance, signal), reference, checks)
            if show:
                ref = mean_db(levels, *reference)
                print("    %s level: %s" % (player, " ".join("%d" % round(x - ref) for x in levels[:100])))
                print("    %s pan:   %s" % (player, " ".join("%d" % round(x) for x in balance[:100])))
            status = "ok  " if not failures else "FAIL"
            print("%s %-8s %s: %s" % (status, player, name, "; ".join(failures or seen)))
            if player == "zss":
                failed += bool(failures)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
