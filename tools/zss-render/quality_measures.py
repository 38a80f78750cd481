#!/usr/bin/python3
"""How clean our band-limited resamplers and ramps sound, beside openmpt123 at the same settings.

Usage: quality_measures.py ZSS_RENDER WORKDIR [--check]

  * Aliasing: a sine sample (eight frames a cycle, 16-bit, looped, at 11025 Hz) slides three
    octaves up, from 1378 Hz to 11025 Hz (a step of 1/4 to 2). For each short-time spectrum, the energy outside
    the sine's own peak (the peak bin +-8 of 1024) over all of it, summed over the sweep, in dB: per
    setting, ours (--interpolation) beside openmpt123's (--filter of as many taps).
  * Clicks: a 110 Hz sine whose volume jumps from 64 to 8 and is then cut: the largest step
    between neighbouring samples, with and without ramping, both players.

--check exits 1 unless our sinc's aliasing is within 3 dB of openmpt123's (or below it) and at
least 20 dB below our nearest's, and ramping at least halves our largest step.
"""
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "assets"))

import itwriter as it  # noqa: E402
import waveform_compare as wc  # noqa: E402

RATE = wc.RATE
SETTINGS = [("nearest", 1), ("linear", 2), ("cubic", 4), ("sinc", 8)]
RAMPS = wc.DEFAULT_RAMPS


def module_with(sample, cells, rows=64):
    pattern = it.Pattern(rows)
    for row, channel, kwargs in cells:
        pattern.put(row, channel, **kwargs)
    return it.Module(name="measure", samples=[sample], instruments=[it.Instrument("tone", sample=1)],
                     patterns=[pattern], orders=[0], flags=it.FLAG_INSTRUMENTS | it.FLAG_LINEAR,
                     mix_volume=128, speed=6, tempo=125)


def sweep_module():
    # Eight frames a cycle at 11025 Hz: a sine of 1378 Hz at C-5 (a step of 1/4), with content
    # close enough to the sample's own Nyquist frequency that a resampler's images show, up to
    # 11025 Hz (a step of 2: played above the sample's rate).
    data = [int(round(24000 * np.sin(2 * np.pi * i / 8))) for i in range(64)]
    sample = it.Sample("sine", data, bits=16, c5speed=RATE // 4, loop=(0, 64))
    # F02: 10/16 of a semitone a row (five sliding ticks of 1/8), 36 semitones in 58 rows.
    cells = [(0, 0, dict(note=it.note("C-5"), instrument=1, volume=it.vol(64)))]
    cells += [(r, 0, dict(effect=("F", 0x02))) for r in range(1, 59)]
    return module_with(sample, cells)


def click_module():
    # 400 frames a cycle: a row (5292 frames) is not a whole number of cycles, so the jump (row 8)
    # and the cut (row 16) come far from a zero crossing (at 0.84 and 0.68 of a cycle).
    data = [int(round(30000 * np.sin(2 * np.pi * i / 400))) for i in range(400)]
    sample = it.Sample("low", data, bits=16, c5speed=RATE, loop=(0, 400))
    cells = [(0, 0, dict(note=it.note("C-5"), instrument=1, volume=it.vol(64))),
             (8, 0, dict(volume=it.vol(8))),
             (9, 0, dict(volume=it.vol(64))),
             (16, 0, dict(note=it.NOTE_CUT))]
    return module_with(sample, cells, rows=24)


def write(path, module):
    with open(path, "wb") as f:
        f.write(it.write_module(module))
    return path


def outside_peak_db(wav, seconds):
    signal = wc.stereo(wav)[1].sum(axis=0)[:int(seconds * RATE)]
    # Short windows: the sweep moves a quarter of a semitone in one.
    size, hop = 1024, 512
    # Blackman-Harris: its side lobes (-92 dB) stay below what the resamplers leave.
    t = np.arange(size) / size
    window = 0.35875 - 0.48829 * np.cos(2 * np.pi * t) + 0.14128 * np.cos(4 * np.pi * t) - 0.01168 * np.cos(6 * np.pi * t)
    outside = total = 0.0
    for start in range(RATE // 10, len(signal) - size, hop):
        power = np.abs(np.fft.rfft(signal[start:start + size] * window)) ** 2
        k = int(np.argmax(power))
        peak = power[max(0, k - 8):k + 9].sum()
        outside += power.sum() - peak
        total += power.sum()
    return 10 * np.log10(outside / total)


def largest_step(wav):
    return float(np.abs(np.diff(wc.stereo(wav)[1], axis=1)).max())


def main(argv):
    check = "--check" in argv
    argv = [a for a in argv if a != "--check"]
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    tool, workdir = argv
    os.makedirs(workdir, exist_ok=True)
    failed = []

    sweep = write(os.path.join(workdir, "sweep.it"), sweep_module())
    seconds = 7.0
    print("Aliasing: energy outside the sine's peak over a sweep of three octaves up (dB of the total)")
    print("%-8s %8s %10s" % ("setting", "ours", "openmpt123"))
    db = {}
    for name, taps in SETTINGS:
        ours = wc.render_ours(tool, sweep, os.path.join(workdir, "sweep-%s.zss.wav" % name), seconds,
                              wc.matching_args(taps, 0))
        peer = wc.render_peer(sweep, os.path.join(workdir, "sweep-%s.peer.wav" % name), seconds, taps, 0)
        db[name] = (outside_peak_db(ours, seconds), outside_peak_db(peer, seconds))
        print("%-8s %8.1f %10.1f" % (name, db[name][0], db[name][1]))
    if db["sinc"][0] > db["sinc"][1] + 3:
        failed.append("sinc aliases more than 3 dB above openmpt123's")
    if db["sinc"][0] > db["nearest"][0] - 20:
        failed.append("sinc is not 20 dB below nearest")

    clicks = write(os.path.join(workdir, "clicks.it"), click_module())
    print("\nClicks: largest step between neighbouring samples (full scale 1) over a volume jump and a note cut")
    print("%-22s %8s %10s" % ("setting", "ours", "openmpt123"))
    steps = {}
    for label, ramp, peer_ramp in (("sinc, no ramping", "0", 0), ("sinc, default ramping", RAMPS, None)):
        ours = wc.render_ours(tool, clicks, os.path.join(workdir, "clicks-%s.zss.wav" % ramp), 3.0,
                              ["--interpolation", "sinc", "--ramping", ramp])
        peer = wc.render_peer(clicks, os.path.join(workdir, "clicks-%s.peer.wav" % ramp), 3.0, 8, peer_ramp)
        steps[ramp] = largest_step(ours)
        print("%-22s %8.4f %10.4f" % (label, steps[ramp], largest_step(peer)))
    if steps[RAMPS] > steps["0"] / 2:
        failed.append("ramping does not halve the largest step")

    for f in failed:
        print("FAIL: " + f)
    return 1 if check and failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
