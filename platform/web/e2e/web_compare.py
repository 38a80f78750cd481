#!/usr/bin/python3
"""Compares what the web e2e driver kept with the native tools' output.

    web_compare.py OUT CAPTURE_FOLDER REFERENCE.wav

Frames (OUT/frames/web-K.rgba, 640 x 480 RGBA, bottom row first) against zelk-capture's frame-K.png at
the same fixed step (10 fps: frames 20, 65, 120 are 2, 6.5 and 12 s):
  - the typed text, cell by cell: the teletype's 16 x 8 cells (40 x 60 pixels here) are inked (pixels
    as red as the font's glyphs) in exactly the same cells, and within each cell the ink masks differ in
    at most INK_CELL_LIMIT of its pixels (the two rasterisers filter the glyphs' edges a little apart);
  - the scene: over the pixels neither frame inks and either lights (a channel above 8; the black
    around the blob would flatter any measure), the mean absolute difference on the 0..255 scale at most
    SCENE_MEAN_LIMIT, and at least SCENE_CLOSE_SHARE of them within SCENE_CLOSE levels in every channel.
Sound (OUT/tap.wav, what reached the page's output) against zss-render's render of the module:
  - aligned by cross-correlation, its level envelope (RMS over 250 ms) follows the render's from 1 s to
    12 s with a correlation of at least ENVELOPE_LIMIT, and no window is off by more than 3 dB;
  - the difference from the render is the beeps (and their echo, taken out with the show's echo of half
    the level one ring length later): one onset per typed character of the schedule up to 12 s (59), each
    within -0.15..+0.3 s of its character's moment, and no other onset after 1.5 s. Two characters
    typed into one mixing block (the feeder mixes 100 ms at a time, and a busy machine draws frames
    that long) start their beeps together: an onset at n times its neighbours' level counts n times.
Prints one line per check with its figure; exits 1 when any failed.
"""
import json
import sys
import wave

import numpy as np
from PIL import Image

OUT, CAPTURE, REFERENCE = sys.argv[1:4]
W, H = 640, 480
FRAMES = {20: 2.0, 65: 6.5, 120: 12.0}
COLUMNS, ROWS = 16, 8
INK_CELL_LIMIT = 0.03
SCENE_MEAN_LIMIT = 2.0
SCENE_CLOSE, SCENE_CLOSE_SHARE = 8, 0.99
ENVELOPE_LIMIT = 0.97
RING_SECONDS = 0.2  # the dialog's first buffer length: the echo's delay
SCHEDULE = [(2.0, "zelk zelk zelk.\n\n"), (5.0, "zelk zelk zelk.\n\n"), (8.0, "zelk zelk zelk.\n\n"),
            (11.0, "zelk zelk zelk.\n")]
SECONDS_PER_CHARACTER = 0.125

failures = []
figures = {}


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def red_ink(shot):
    r, g, b = shot[:, :, 0], shot[:, :, 1], shot[:, :, 2]
    return (r > 100) & (4 * g < r) & (4 * b < r)


for k, seconds in FRAMES.items():
    web = np.frombuffer(open(f"{OUT}/frames/web-{k}.rgba", "rb").read(), dtype=np.uint8).reshape(H, W, 4)
    web = web[::-1, :, :3].astype(np.int32)
    native = np.asarray(Image.open(f"{CAPTURE}/frame-{k:06d}.png").convert("RGB"), dtype=np.int32)
    Image.fromarray(web.astype(np.uint8)).save(f"{OUT}/frames/web-{k}.png")
    a, b = red_ink(web), red_ink(native)
    ch, cw = H // ROWS, W // COLUMNS
    worst, same_cells, inked = 0.0, True, 0
    for row in range(ROWS):
        for col in range(COLUMNS):
            ca = a[row * ch:(row + 1) * ch, col * cw:(col + 1) * cw]
            cb = b[row * ch:(row + 1) * ch, col * cw:(col + 1) * cw]
            # A glyph's ink is hundreds of pixels; a few stray ones are the scene's reds.
            if (ca.sum() > 20) != (cb.sum() > 20):
                same_cells = False
            inked += cb.sum() > 20
            worst = max(worst, (ca != cb).mean())
    check(same_cells and worst <= INK_CELL_LIMIT,
          f"{seconds} s: typed text in the same {inked} cells, worst cell's ink differing in {worst:.2%} of its pixels")
    scene = ~(a | b) & ((web.max(axis=2) > 8) | (native.max(axis=2) > 8))
    d = np.abs(web - native)[scene]
    mean, close = float(d.mean()), float((d.max(axis=1) <= SCENE_CLOSE).mean())
    figures[f"scene_{seconds}"] = {"mean_abs": round(mean, 2), "close_share": round(close, 4)}
    check(mean <= SCENE_MEAN_LIMIT and close >= SCENE_CLOSE_SHARE,
          f"{seconds} s: scene ({scene.mean():.1%} of the frame lit) mean absolute difference {mean:.2f} of 255, "
          f"{close:.2%} of its pixels within {SCENE_CLOSE}")


def read_wav(path):
    with wave.open(path) as w:
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").reshape(-1, w.getnchannels())
        return data.astype(np.float64).mean(axis=1), w.getframerate()


tap, rate = read_wav(f"{OUT}/tap.wav")
ref, ref_rate = read_wav(REFERENCE)
check(rate == ref_rate, f"tap at {rate} Hz, render at {ref_rate} Hz")
n = 1 << 21
span = min(10 * rate, len(tap), len(ref))
corr = np.fft.irfft(np.fft.rfft(tap[:span], n) * np.conj(np.fft.rfft(ref[:span], n)), n)
lag = int(np.argmax(corr))
if lag > n // 2:
    lag -= n
length = min(len(tap) - max(lag, 0), len(ref)) if lag >= 0 else 0
SPAN = int(12.5 * rate)  # the last typed character's beep may come up to 0.3 s after 12 s
check(lag >= 0 and length >= SPAN, f"the music starts {lag / rate:.3f} s into the tap; {length / rate:.1f} s to compare")
if lag >= 0 and length >= SPAN:
    played, music = tap[lag:lag + SPAN], ref[:SPAN]
    win = rate // 4
    env_p = np.sqrt((played[:12 * rate].reshape(-1, win) ** 2).mean(axis=1))[4:]
    env_m = np.sqrt((music[:12 * rate].reshape(-1, win) ** 2).mean(axis=1))[4:]
    r = float(np.corrcoef(env_p, env_m)[0, 1])
    worst_db = float(np.max(np.abs(20 * np.log10((env_p + 1) / (env_m + 1)))))
    figures["envelope"] = {"correlation": round(r, 4), "worst_db": round(worst_db, 2)}
    check(r >= ENVELOPE_LIMIT and worst_db <= 3.0,
          f"level envelope (250 ms RMS, 1..12 s) correlates {r:.4f} with zss-render's, worst window {worst_db:.2f} dB off")

    beeps = played - music
    delay = int(RING_SECONDS * rate)
    beeps[delay:] -= (played - music)[:-delay] / 2
    step = int(rate * 0.005)
    env = np.sqrt((beeps[:len(beeps) // step * step].reshape(-1, step) ** 2).mean(axis=1))
    onsets = []
    # A beep's attack lifts the level by far more in 10 ms than anything else does (its own decay only
    # falls); the next beep may start 80 ms after the last, over its tail.
    for i in range(2, len(env)):
        if env[i] - env[i - 2] > 50 and (not onsets or i - onsets[-1] > 8):
            onsets.append(i)
    # Two characters typed before the feeder mixes its next block start their beeps together: one
    # onset at twice the level of its neighbours' (the beeps' level follows the song's volume).
    peaks = [float(env[i:i + 4].max()) for i in onsets]
    heard = []
    for j, i in enumerate(onsets):
        if i * 0.005 < 1.5:
            continue
        neighbours = sorted(peaks[max(0, j - 4):j] + peaks[j + 1:j + 5])
        typical = neighbours[len(neighbours) // 2] if neighbours else peaks[j]
        heard += [i * 0.005] * max(1, round(peaks[j] / typical))
    moments = [start + (i + 1) * SECONDS_PER_CHARACTER for start, text in SCHEDULE for i in range(len(text))]
    typed = [t for t in moments if t <= 12.0]
    # Characters typed after 12 s may be heard before the span ends: theirs are onsets too, not extras.
    unmatched = list(heard)
    missing = []
    for t in moments:
        near = [h for h in unmatched if -0.15 <= h - t <= 0.3]
        if near:
            unmatched.remove(near[0])
        elif t <= 12.0:
            missing.append(t)
    heard = [h for h in heard if h <= 12.3]
    figures["beeps"] = {"typed": len(typed), "onsets": len(heard)}
    check(not missing and not unmatched,
          f"each of the {len(typed)} characters typed by 12 s has its beep onset ({len(heard)} onsets to 12.3 s, "
          f"the later ones of characters typed after 12 s); missing at {missing}, without a character at {unmatched}")

json.dump(figures, open(f"{OUT}/compare.json", "w"), indent=1)
sys.exit(1 if failures else 0)
