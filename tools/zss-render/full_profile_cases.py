#!/usr/bin/python3
"""The full profile's behaviour cases: small modules written by our IT writer, one behaviour each,
named for it and grouped by family, each compared by waveform (waveform_compare) with openmpt123's
render of the same module.

Usage: full_profile_cases.py ZSS_RENDER WORKDIR [--schism] [--filter N] [--ramping R] [CASE ...]

Every case marked "plays" must pass the comparator; a case marked "differs" is a behaviour the
full profile does not play yet: it is run and reported, and the run fails only when one of them
starts to pass (so the mark is mended with it). --schism also compares each render with Schism
Tracker's (nearest sample, no ramping), where the two references disagree, to say which one the
case follows. --filter and --ramping render both players with another mixer, as in waveform_compare
(default: nearest sample, no ramping); the marks hold at each.
"""
import os
import subprocess
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "assets"))

import itwriter as it  # noqa: E402
import waveform_compare as wc  # noqa: E402

PLAYS, DIFFERS = "plays", "differs"


def saw(name="saw", cycle=64, **kwargs):
    # A saw with a kink, so a wrong phase or pitch shows in the waveform and not only in the level.
    frames = [int(100 * ((i % cycle) / cycle * 2 - 1) + 20 * ((i % cycle) < cycle // 4)) for i in range(cycle * 50)]
    return it.Sample(name, frames, c5speed=cycle * 262, loop=(0, len(frames)), **kwargs)


def pulse(name="pulse", cycle=40, **kwargs):
    frames = [90 if (i % cycle) < cycle // 3 else -60 for i in range(cycle * 80)]
    return it.Sample(name, frames, c5speed=cycle * 262, loop=(0, len(frames)), **kwargs)


def module(cells, instruments=None, samples=None, rows=32, flags=it.FLAG_STEREO | it.FLAG_INSTRUMENTS | it.FLAG_LINEAR,
           **kwargs):
    p = it.Pattern(rows)
    for row, channel, fields in cells:
        p.put(row, channel, **fields)
    if instruments is None:
        instruments = [it.Instrument("saw", sample=1), it.Instrument("pulse", sample=2)]
    return it.Module(samples=samples or [saw(), pulse()], instruments=instruments, patterns=[p], orders=[0],
                     speed=6, tempo=125, flags=flags, **kwargs)


def on(note="C-5", instrument=1, **fields):
    return dict(note=it.note(note), instrument=instrument, **fields)


SAMPLE_MODE = it.FLAG_STEREO | it.FLAG_LINEAR
AMIGA = it.FLAG_STEREO | it.FLAG_INSTRUMENTS
OLD = it.FLAG_OLD_EFFECTS
GXX = it.FLAG_COMPATIBLE_GXX
INS = it.FLAG_STEREO | it.FLAG_INSTRUMENTS | it.FLAG_LINEAR

CASES = {}  # name -> (family, expectation, builder)


def case(family, expectation=PLAYS):
    def register(function):
        CASES[function.__name__] = (family, expectation, function)
        return function
    return register


# ---- sample mode, Amiga slides, old effects, the old layout ----------------------------------------

@case("load: sample mode")
def sample_mode_plays_each_sample_by_its_number():
    return module([(0, 0, on()), (4, 1, on("G-5", 2)), (8, 0, on("E-5", 2, volume=it.vol(40))),
                   (12, 1, dict(note=it.NOTE_CUT))], instruments=[], flags=SAMPLE_MODE)


@case("load: sample mode")
def sample_mode_note_off_keeps_the_note_sounding():
    return module([(0, 0, on()), (4, 0, dict(note=it.NOTE_OFF)), (12, 0, on("D-5"))], instruments=[],
                  flags=SAMPLE_MODE)


# A slide's steps round to whole hertz, each from the last, and start on the row's second tick (an
# undone first step would round twice): openmpt123's pitch to the hertz, so the phase holds over the
# notes held after them. Schism's drifts apart over the first case; we follow openmpt123.
@case("load: Amiga slides")
def amiga_pitch_slides_move_the_period():
    return module([(0, 0, on("C-4", effect=("F", 0x08))), (4, 0, dict(effect=("F", 0))),
                   (8, 0, dict(effect=("E", 0x10))), (12, 0, dict(effect=("E", 0xF4))),
                   (16, 0, dict(effect=("F", 0xE8)))], flags=AMIGA)


@case("load: Amiga slides")
def amiga_tone_portamento():
    return module([(0, 0, on("C-4")), (4, 0, dict(note=it.note("C-6"), effect=("G", 0x20))),
                   (8, 0, dict(effect=("G", 0))), (16, 0, dict(note=it.note("D-4"), effect=("G", 0x40)))],
                  flags=AMIGA)


# A note plays at its frequency truncated to whole hertz. With a slow C5 speed and a short loop held
# long, as in ModPlug-era chip sounds, the lost fraction (0.033 % on D-5, 0.067 % on E-4 here) shows
# in the phase within a second. openmpt123 plays it so, to 0.001 %; Schism's period arithmetic lands
# elsewhere (-0.024 %, -0.244 % and +0.035 % on C-5, off the exact pitch), as it does on
# the_big_march_in_space, whose first 18 s are one such voice. We follow openmpt123.
@case("notes: note frequencies")
def a_note_plays_at_its_frequency_in_whole_hertz():
    # Most of the loop's energy in its 19th harmonic, where a small error in pitch moves the phase
    # fastest, as in that module's sample.
    frames = [int(90 * np.sin(2 * np.pi * 19 * i / 77) + 20 * (i < 19)) for i in range(77)]
    s = it.Sample("chip", frames, c5speed=1679, loop=(0, 77))
    return module([(0, 0, on("D-5")), (24, 0, on("E-4")), (48, 0, on("C-5"))], rows=64, samples=[s],
                  instruments=[it.Instrument("chip", sample=1)])


@case("notes: linear slides")
def linear_pitch_slides_step_from_the_second_tick():
    return module([(0, 0, on("C-4", effect=("F", 0x08))), (4, 0, dict(effect=("F", 0))),
                   (8, 0, dict(effect=("E", 0x10))), (12, 0, dict(effect=("E", 0xF4))),
                   (16, 0, dict(effect=("F", 0xE8))), (20, 0, dict(effect=("G", 0x10), note=it.note("C-5")))])


@case("load: old effects")
def old_effects_module_plays_its_slides():
    return module([(0, 0, on(effect=("D", 0x04))), (6, 0, on("E-5", effect=("E", 0x08))),
                   (12, 1, on("G-5", 2, effect=("D", 0x30)))], flags=INS | OLD)


# openmpt123 plays the old-effects vibrato upside down and Schism does not; we follow openmpt123.
@case("load: old effects")
def old_effects_vibrato_skips_the_row_tick_at_double_depth_upside_down():
    return module([(0, 0, on(effect=("H", 0x48))), (8, 0, dict(effect=("H", 0)))], flags=INS | OLD)


@case("load: compatible Gxx")
def compatible_gxx_keeps_the_portamento_memory_apart():
    return module([(0, 0, on("C-4", effect=("F", 0x10))), (4, 0, dict(note=it.note("C-5"), effect=("G", 0x08))),
                   (8, 0, dict(effect=("G", 0))), (12, 0, dict(effect=("F", 0)))], flags=INS | GXX)


# ---- voices -------------------------------------------------------------------------------------

@case("voices: NNA pile-up")
def sixty_notes_left_to_continue_all_sound():
    # Quiet enough that sixty voices together do not clip in either player.
    ins = [it.Instrument("saw", sample=1, nna=it.NNA_CONTINUE, global_volume=12)]
    # Sixty different notes, so that no two voices sound in unison (where a tiny pitch difference
    # would beat).
    cells = [(r, c, dict(note=36 + r * 2 + c, instrument=1)) for r in range(0, 30, 2) for c in range(4)]
    return module(cells, instruments=ins, samples=[saw()], rows=32)


# ---- notes, instruments and the sample map ----------------------------------------------------------

def split_instrument(nna=it.NNA_CUT):
    # C-0..B-4 play the saw, C-5 and up the pulse; D-6 has no sample.
    keys = [(n, 1 if n < 60 else 2) for n in range(120)]
    keys[74] = (74, 0)
    return it.Instrument("split", keyboard=keys, nna=nna)


@case("notes: empty sample-map slot")
def a_key_without_a_sample_makes_the_whole_cell_do_nothing():
    return module([(0, 0, on("C-5")), (4, 0, on("D-6", effect=("V", 0x20))), (8, 0, on("E-5"))],
                  instruments=[split_instrument()])


@case("notes: portamento across samples")
def portamento_onto_another_sample_switches_it():
    return module([(0, 0, on("C-4")), (4, 0, on("C-5", effect=("G", 0x10))), (8, 0, dict(effect=("G", 0)))],
                  instruments=[split_instrument()])


@case("notes: portamento across samples")
def compatible_gxx_portamento_keeps_the_old_sample():
    return module([(0, 0, on("C-4")), (4, 0, on("C-5", effect=("G", 0x10))), (8, 0, dict(effect=("G", 0)))],
                  instruments=[split_instrument()], flags=INS | GXX)


@case("notes: portamento onto a stopped note")
def portamento_after_a_cut_does_not_slide():
    return module([(0, 0, on("C-5")), (3, 0, dict(note=it.NOTE_CUT)), (4, 0, on("G-5", effect=("G", 0x08)))])


# After a note off has faded the note out, the note starts again (its sample from the start, its
# envelopes and fade afresh) but slides there from the faded note's pitch. openmpt123 plays it so;
# Schism plays nothing after the fade. We follow openmpt123.
@case("notes: portamento onto a stopped note")
def portamento_onto_a_faded_note_slides_from_it():
    env = it.Envelope([(0, 64), (30, 8), (31, 8)])
    ins = [it.Instrument("env", sample=1, volume_env=env, fadeout=64)]
    return module([(0, 0, on()), (4, 0, dict(note=it.NOTE_OFF)), (8, 0, dict(note=it.note("E-5"), effect=("G", 0x10)))],
                  instruments=ins, samples=[saw()])


@case("notes: instrument number without a note")
def a_lone_instrument_number_takes_the_default_volume_again():
    return module([(0, 0, on(volume=it.vol(20))), (4, 0, dict(instrument=1)), (8, 0, dict(instrument=2))])


def falling_instrument():
    # A slow fall over 96 ticks (16 rows), and a fade-out long enough to hear.
    return [it.Instrument("fall", sample=1, volume_env=it.Envelope([(0, 64), (96, 4)]), fadeout=8)]


@case("notes: instrument number without a note")
def a_lone_instrument_number_lets_the_envelopes_run_on():
    return module([(0, 0, on()), (6, 0, dict(instrument=1))], instruments=falling_instrument(), samples=[saw()])


# With old effects openmpt123 starts the envelopes again; Schism lets them run on. We follow openmpt123.
@case("notes: instrument number without a note")
def old_effects_lone_instrument_number_restarts_the_envelopes():
    return module([(0, 0, on()), (6, 0, dict(instrument=1))], instruments=falling_instrument(), samples=[saw()],
                  flags=INS | OLD)


@case("notes: instrument number without a note")
def old_effects_lone_instrument_number_after_a_note_off_starts_the_note_again():
    return module([(0, 0, on()), (2, 0, dict(note=it.NOTE_OFF)), (6, 0, dict(instrument=1))],
                  instruments=falling_instrument(), samples=[saw()], flags=INS | OLD)


@case("notes: instrument number without a note")
def compatible_gxx_portamento_with_an_instrument_restarts_the_envelopes():
    return module([(0, 0, on()), (6, 0, on("E-5", effect=("G", 0x10)))], instruments=falling_instrument(),
                  samples=[saw()], flags=INS | GXX)


@case("notes: note off with an instrument")
def a_note_off_row_with_an_instrument_releases_the_note():
    env = it.Envelope([(0, 64), (10, 48), (30, 0)], sustain=(1, 1))
    ins = [it.Instrument("env", sample=1, volume_env=env, fadeout=32)]
    return module([(0, 0, on()), (4, 0, dict(note=it.NOTE_OFF, instrument=1, volume=it.vol(50)))],
                  instruments=ins, samples=[saw()])


# ---- envelopes and new-note actions -------------------------------------------------------------------

@case("envelopes: carry")
def a_carried_envelope_goes_on_from_the_last_note():
    env = it.Envelope([(0, 64), (40, 8)], carry=True)
    ins = [it.Instrument("carry", sample=1, volume_env=env, nna=it.NNA_CONTINUE)]
    return module([(0, 0, on()), (3, 0, on("E-5")), (6, 0, on("G-5"))], instruments=ins, samples=[saw()])


@case("envelopes: S7x for the current note")
def s7x_sets_the_nna_of_the_current_note_only():
    ins = [it.Instrument("cut", sample=1, nna=it.NNA_CUT)]
    return module([(0, 0, on(effect=("S", 0x75))), (4, 0, on("E-5")), (8, 0, on("G-5"))], instruments=ins,
                  samples=[saw()])


@case("samples: sustain loop released")
def a_released_sustain_loop_plays_on_into_the_rest_of_the_sample():
    frames = [int(80 * np.sin(i * 2 * np.pi / 50)) for i in range(4000)]
    s = it.Sample("sus", frames, c5speed=50 * 262, sustain_loop=(0, 500), loop=(2000, 4000))
    ins = [it.Instrument("sus", sample=1)]
    return module([(0, 0, on()), (4, 0, dict(note=it.NOTE_OFF))], instruments=ins, samples=[s])


# ---- pan and filters --------------------------------------------------------------------------------

# openmpt123 plays surround at the centre with the right side upside down; Schism's right side keeps
# its sign. We follow openmpt123.
@case("pan: surround")
def a_surround_channel_plays_its_right_side_inverted():
    pans = [32] * 64
    pans[0] = 100
    return module([(0, 0, on())], channel_pan=pans)


@case("pan: surround")
def s91_turns_surround_on():
    return module([(0, 0, on()), (4, 0, dict(effect=("S", 0x91))), (8, 0, dict(effect=("S", 0x90)))])


@case("filters: instrument cutoff")
def an_instrument_cutoff_filters_its_notes():
    ins = [it.Instrument("dark", sample=1, filter_cutoff=40, filter_resonance=60)]
    return module([(0, 0, on())], instruments=ins, samples=[saw()])


@case("filters: Zxx")
def zxx_sets_the_cutoff_and_resonance():
    return module([(0, 0, on(effect=("Z", 0x30))), (4, 0, dict(effect=("Z", 0x88))), (8, 0, dict(effect=("Z", 0x7F)))])


# The envelope scales the cutoff from 0 (at -32) to the instrument's own (at 32).
@case("filters: filter envelope")
def a_filter_envelope_sweeps_the_cutoff():
    env = it.Envelope([(0, -32), (30, 32), (60, 0)], filter=True)
    ins = [it.Instrument("sweep", sample=1, filter_cutoff=90, filter_resonance=30, pitch_env=env)]
    return module([(0, 0, on()), (12, 0, on("G-4"))], instruments=ins, samples=[saw()])


# Z7F (with resonance 0) works no filter out: the last cutoff goes on filtering. openmpt123 plays it
# so; Schism opens the filter. We follow openmpt123.
@case("filters: Zxx")
def a_lone_z7f_leaves_the_last_cutoff_filtering():
    ins = [it.Instrument("dark", sample=1, filter_cutoff=30)]
    return module([(0, 0, on()), (4, 0, dict(effect=("Z", 0x7F)))], instruments=ins, samples=[saw()])


@case("filters: Zxx")
def z7f_next_to_a_note_opens_the_filter_again():
    ins = [it.Instrument("dark", sample=1, filter_cutoff=30)]
    return module([(0, 0, on()), (8, 0, on("E-5", effect=("Z", 0x7F)))], instruments=ins, samples=[saw()])


# ---- running ------------------------------------------------------------------------------------

def main():
    args = sys.argv[1:]
    schism = "--schism" in args
    args = [a for a in args if a != "--schism"]
    taps, ramping, rest = 1, 0, []
    i = 0
    while i < len(args):
        if args[i] in ("--filter", "--ramping") and i + 1 < len(args):
            if args[i] == "--filter":
                taps = int(args[i + 1])
            else:
                ramping = None if args[i + 1] == "default" else int(args[i + 1])
            i += 2
            continue
        rest.append(args[i])
        i += 1
    args = rest
    if len(args) < 2 or taps not in wc.INTERPOLATION:
        print(__doc__, file=sys.stderr)
        return 2
    tool, workdir, names = args[0], args[1], args[2:] or list(CASES)
    os.makedirs(workdir, exist_ok=True)
    bad = passed = 0
    for name in names:
        family, expectation, build = CASES[name]
        path = os.path.join(workdir, name + ".it")
        with open(path, "wb") as f:
            f.write(it.write_module(build()))
        seconds = wc.peer_duration(path)
        ours = wc.render_ours(tool, path, path + ".zss.wav", seconds, wc.matching_args(taps, ramping))
        result = wc.compare(ours, wc.render_peer(path, path + ".peer.wav", seconds, taps, ramping))
        line = "%-32s %-7s %-62s openmpt: %s" % (family, expectation, name, wc.describe(result))
        if schism:
            try:
                rate, _ = wc.stereo(wc.render_schism(path, path + ".schism.wav", timeout=120))
                if rate == wc.RATE:
                    line += "  schism: " + wc.describe(wc.compare(ours, path + ".schism.wav"))
                else:
                    line += "  schism: renders at %d Hz" % rate
            except (subprocess.SubprocessError, OSError) as e:
                line += "  schism: %s" % e
        unexpected = result["passed"] != (expectation == PLAYS)
        bad += unexpected
        passed += result["passed"]
        print(("UNEXPECTED " if unexpected else "") + line)
    print("full_profile_cases: %d of %d pass, %d unexpected" % (passed, len(names), bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
