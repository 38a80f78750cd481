#!/usr/bin/python3
"""A recording of the running show against zss-render's render of the same module: the show must
play the music as the offline render has it, in time.

Usage: recording_compare.py RECORDING.wav REFERENCE.wav SECONDS [SKIP]

The recording (44100 Hz, from a sound server's monitor) starts at some moment before the music; the
reference at the song's first tick. The music is found in the recording by the best match of the two
level curves (20 ms windows), refined to the sample, and then SECONDS of it (from SKIP seconds into
the song, 0 by default) are compared:
  * level envelope: Pearson correlation of the 20 ms level curves, at least 0.9;
  * onsets: at least 90 % of the reference's onsets (5 ms levels rising 6 dB) are in the recording
    within 30 ms, in the same order;
  * tempo: the lag of each second of the recording behind the reference (the best match of the
    signals, to the sample, within 100 ms) drifts by at most 10 ms a minute, so the driver plays the
    music at its own speed: neither slower (a clock losing time) nor faster. The drift is the median
    change of the lag from one second to the next, so that the odd step (a sound server that skipped
    a few milliseconds to catch up) does not count as a tempo; the steps are reported.
Stretches of exact digital silence that the reference does not have are the sound server's own gaps
(it pads with silence when its client is late; a ring that is not refilled in time replays its old
sound instead, it never falls silent): they are cut out of the recording before the comparison, and
reported. Gaps and steps together beyond 5 % of the compared time fail it.
"""
import sys

import numpy as np

from peer_compare import ONSET_WINDOW, RATE, WINDOW, best_correlation, levels, match_onsets, mono


def find_music(recording, reference, windows):
    """The window offset in the recording (20 ms windows) where the reference's first `windows`
    windows fit best, with its correlation."""
    best = (-2.0, 0)
    for start in range(0, len(recording) - windows + 1):
        part = recording[start:start + windows]
        if np.std(part) == 0:
            continue
        best = max(best, (float(np.corrcoef(part, reference[:windows])[0, 1]), start))
    return best


GAP_MIN = 64  # samples of exact silence that count as a gap
GAP_SHARE_MOST = 0.05


def silent_runs(signal, minimum):
    """(start, length) of the runs of exact zeros at least `minimum` samples long."""
    zero = np.concatenate([[0], (signal == 0).astype(np.int8), [0]])
    edges = np.diff(zero)
    starts, ends = np.where(edges == 1)[0], np.where(edges == -1)[0]
    return [(int(a), int(b - a)) for a, b in zip(starts, ends) if b - a >= minimum]


def cut_gaps(recorded, reference):
    """The recording without the silent runs after its first sound, when the reference has none;
    and the samples cut."""
    if silent_runs(reference[np.argmax(reference != 0):], GAP_MIN):
        return recorded, 0
    first = int(np.argmax(recorded != 0))
    keep = np.ones(len(recorded), dtype=bool)
    cut = 0
    for start, length in silent_runs(recorded[first:], GAP_MIN):
        if first + start + length >= len(recorded):
            continue  # the silence after the show ended
        keep[first + start:first + start + length] = False
        cut += length
    return recorded[keep], cut


def segment_lags(recorded, at, reference, reach):
    """Per whole second of the reference: the lag (samples) of the recording, where the music starts at
    `at`, behind it, within reach either way."""
    lags = []
    for start in range(0, len(reference) - RATE + 1, RATE):
        part = reference[start:start + RATE]
        lo = at + start - reach
        around = recorded[lo:at + start + RATE + reach]
        if lo < 0 or len(around) < RATE + 2 * reach or not np.any(part):
            continue
        lags.append((start / RATE, int(np.argmax(np.correlate(around, part, "valid"))) - reach))
    return lags


def main():
    recording_wav, reference_wav, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    skip = int(round(float(sys.argv[4]) * RATE)) if len(sys.argv) > 4 else 0
    recorded = mono(recording_wav)
    reference = mono(reference_wav)
    n = int(round(seconds * RATE))
    if len(reference) < skip + n:
        print("FAIL the reference is %.1f s long, %.1f s asked" % (len(reference) / RATE, (skip + n) / RATE))
        return 1
    reference = reference[skip:skip + n]
    recorded, cut = cut_gaps(recorded, reference)
    windows = n // WINDOW
    r, start = find_music(levels(recorded, WINDOW), levels(reference, WINDOW), windows)
    # To 5 ms: the 20 ms match is at most one window off either way.
    coarse = start * WINDOW
    best = (-2.0, coarse)
    for shift in range(-WINDOW, WINDOW + 1, ONSET_WINDOW):
        at = coarse + shift
        if at < 0 or at + n > len(recorded):
            continue
        c, _ = best_correlation(levels(recorded[at:at + n], ONSET_WINDOW), levels(reference, ONSET_WINDOW), 0)
        best = max(best, (c, at))
    at = best[1]
    # To the sample: the median lag of the seconds, which a few disturbed ones cannot move.
    lags = segment_lags(recorded, at, reference, RATE // 10)
    if lags:
        at += int(np.median([lag for _, lag in lags]))
    if at < 0:
        print("FAIL the recording starts %.3f s into the compared music: its start was never heard" % (-at / RATE))
        return 1
    if at + n > len(recorded):
        print("FAIL the recording holds %.1f s of music, %.1f s asked" % ((len(recorded) - at) / RATE, seconds))
        return 1
    music = recorded[at:at + n]

    problems = []
    r, _ = best_correlation(levels(music, WINDOW), levels(reference, WINDOW), 0)
    if r < 0.9:
        problems.append("level correlation %.3f" % r)
    # The reference's onsets must be in the recording, in their order.
    ref_level, rec_level = levels(reference, ONSET_WINDOW), levels(music, ONSET_WINDOW)
    wanted, times, offsets = match_onsets(ref_level, rec_level)
    found_at = [t - o for t, o in zip(times, offsets)]
    in_order = all(b > a for a, b in zip(found_at, found_at[1:]))
    share = len(offsets) / len(wanted) if len(wanted) else 0.0
    lags = segment_lags(recorded, at, reference, RATE // 10)
    lag_seconds = [lag / RATE for _, lag in lags]
    changes = [(lags[i][0], lags[i][1] - lags[i - 1][1]) for i in range(1, len(lags))]
    per_second = float(np.median([d for _, d in changes])) if changes else 0.0
    drift = per_second / RATE * 60.0 if len(lags) >= 8 else float("nan")
    steps = [(t, d) for t, d in changes if abs(d - per_second) > 2]
    if sum(abs(d) for _, d in steps) + cut > GAP_SHARE_MOST * n:
        problems.append("gaps and steps hold %.0f ms" % ((sum(abs(d) for _, d in steps) + cut) * 1000 / RATE))
    if len(wanted) < 8 or share < 0.9:
        problems.append("%d of %d onsets found" % (len(offsets), len(wanted)))
    if not in_order:
        problems.append("onsets out of order")
    if not abs(drift) <= 0.010:
        problems.append("tempo drift %.1f ms per minute" % (drift * 1000))
    print("sound server gaps cut: %.1f ms; steps of the lag (at s, samples): %s" % (cut * 1000 / RATE, steps))
    print("music at %.3f s of the recording; %.1f s compared: level r = %.3f, onsets %d/%d within 30 ms "
          "(in order: %s), median offset %.1f ms; lag of each second %s samples, drift %.2f ms/min"
          % (at / RATE, seconds, r, len(offsets), len(wanted), in_order,
             float(np.median(np.abs(offsets))) * 1000 if offsets else float("nan"),
             sorted(set(round(x * RATE) for x in lag_seconds)), drift * 1000))
    for p in problems:
        print("FAIL %s" % p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
