#!/usr/bin/python3
"""Our player against a peer: the same modules rendered by zss-render and by openmpt123 (nearest
sample, no volume ramping) must agree on timing and on the shape of their loudness.

Usage: peer_compare.py ZSS_RENDER WORKDIR [--peer openmpt|schism] [MODULE.it ...]

Without modules it compares its own modules (below); with modules, those files (any IT module the
loader accepts), each rendered up to the song length libopenmpt reports. --peer schism renders the
peer with Schism Tracker (headless, its default mixer) instead of openmpt123.

The modules are our own: the show's soundtrack without its control channel (the custom S00..S2F
filter and echo commands are ours alone) and without random volume and pan variation, and a few
small modules that exercise rows, orders, speed and tempo changes, pattern loops and delays, note
cuts and delays, volume, channel-volume and global-volume slides, the volume column, retrigger and
tremor. Both renders are reduced to levels per window (mono sum, in dB below their loudest window, with a
floor), and compared by:
  * length: our render ends within 0.5 % of the song length libopenmpt reports (no tempo drift over
    the whole song; openmpt123's render itself runs one 100 ms buffer past that end, cut off here);
  * level shape: Pearson correlation of the two level curves, after the best shift of at most
    two windows (the peers start their first tick a few milliseconds apart);
  * onsets: rises of at least 6 dB over the 20 ms before, in 5 ms windows; at the place of at least
    90 % of ours the peer's level rises by 3 dB within 30 ms, the median offset of its steepest rise
    is at most 12 ms, and the offsets do not grow along the song (fitted drift under 5 ms a minute).
Where the two differ on purpose (pan law, volume scaling, the first-tick rule of slides), the
comparison is blind to it: levels are compared in shape, not in absolute value.
"""
import os
import subprocess
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ASSETS = os.path.join(HERE, "..", "assets")
sys.path.insert(0, ASSETS)

import itwriter as it  # noqa: E402
import soundtrack  # noqa: E402
import wavfile  # noqa: E402
from waveform_compare import peer_duration  # noqa: E402  (beside this script)

RATE = 44100
WINDOW = 882  # 20 ms, for the level shape
ONSET_WINDOW = 220  # 5 ms, for onsets
ONSET_LOOKBACK = 4
# Onsets only to levels above this: far below full scale our final volumes (0..255, and the stereo
# volumes a further 3 bits down) move in steps of several dB, so a quiet rise can be ours alone.
ONSET_MIN_DB = -30.0
FLOOR_DB = -50.0


# ---- modules -----------------------------------------------------------------------------------

def peer_safe_soundtrack():
    song = soundtrack.make_song()
    for p in song.patterns:
        p.cells = {k: c for k, c in p.cells.items() if k[1] != soundtrack.CONTROL}
    for ins in song.instruments:
        ins.random_volume = 0
        ins.random_pan = 0
    return song


def tone(name, cycle, bits=8, peak=0.8, c5=None, loop=True, length=None):
    n = length or cycle * 40
    top = (1 << (bits - 1)) - 1
    frames = [int(top * peak * (1.0 if (i % cycle) < cycle // 2 else -1.0) * (1 if loop else (1 - i / n)))
              for i in range(n)]
    return it.Sample(name, frames, bits=bits, c5speed=c5 or int(523.25 * cycle),
                     loop=(0, n) if loop else None)


def drum_sample():
    # A decaying noise burst, 0.15 s at 22050 Hz, played once.
    rng = np.random.RandomState(7)
    n = 3300
    env = np.exp(-np.arange(n) / 700.0)
    frames = (rng.uniform(-1, 1, n) * env * 110).astype(int).tolist()
    return it.Sample("drum", frames, c5speed=22050)


def rhythm_module():
    """Rows, orders, speed and tempo changes, loops, delays, cuts."""
    samples = [drum_sample(), tone("square", 64)]
    instruments = [it.Instrument("drum", sample=1), it.Instrument("square", sample=2, fadeout=32)]
    a = it.Pattern(32)
    for r in range(0, 32, 4):
        a.put(r, 0, note=it.note("C-5"), instrument=1, volume=it.vol(64 if r % 8 == 0 else 30))
    for r in range(0, 32, 8):
        a.put(r, 1, note=it.note("A-4"), instrument=2, volume=it.vol(40))
        a.put(r + 2, 1, effect=("S", 0xC3))                       # note cut
    a.put(12, 2, note=it.note("E-5"), instrument=2, volume=it.vol(50), effect=("S", 0xD3))  # delay
    a.put(14, 2, note=it.NOTE_CUT)
    a.put(16, 3, effect=("A", 4))                                 # speed 4
    a.put(24, 3, effect=("T", 150))                               # tempo 150
    b = it.Pattern(16)
    for r in range(0, 16, 2):
        b.put(r, 0, note=it.note("C-5"), instrument=1, volume=it.vol(48))
    b.put(0, 3, effect=("S", 0xB0))
    b.put(7, 3, effect=("S", 0xB1))                               # rows 0..7 twice
    b.put(10, 3, effect=("S", 0xE2))                              # row delay
    b.put(12, 1, note=it.note("C-5"), instrument=2, volume=it.vol(64))
    b.put(13, 1, note=it.NOTE_OFF)
    b.put(15, 3, effect=("C", 4))                                 # break to row 4
    c = it.Pattern(16)
    for r in range(4, 16, 2):
        c.put(r, 0, note=it.note("G-5"), instrument=1, volume=it.vol(56))
    c.put(8, 3, effect=("T", 0x05))                               # tempo slide down
    c.put(9, 3, effect=("T", 0x05))
    return it.Module(samples=samples, instruments=instruments, patterns=[a, b, c],
                     orders=[0, 1, it.ORDER_SKIP, 2], speed=6, tempo=125, mix_volume=48)


def volume_module():
    """Volume slides of every kind, the volume column, global and channel volume, retrigger, tremor."""
    samples = [tone("square", 64), tone("low", 128)]
    instruments = [it.Instrument("square", sample=1), it.Instrument("low", sample=2)]
    p = it.Pattern(64)
    p.put(0, 0, note=it.note("C-5"), instrument=1, volume=it.vol(64))
    for r in range(1, 8):
        p.put(r, 0, effect=("D", 0x08))                           # slide down
    for r in range(8, 16):
        p.put(r, 0, effect=("D", 0x80 if r == 8 else 0))          # slide up, memory
    p.put(16, 0, effect=("D", 0xF8))                              # fine down
    p.put(17, 0, volume=it.vc_slide_down(5))
    p.put(18, 0, volume=it.vc_slide_down(0))
    p.put(19, 0, volume=it.vc_fine_up(9))
    p.put(20, 0, note=it.note("C-4"), instrument=2, volume=it.vol(50), effect=("Q", 0x84))  # retrigger
    p.put(21, 0, effect=("Q", 0))
    p.put(24, 0, effect=("I", 0x22))                              # tremor
    p.put(25, 0, effect=("I", 0))
    p.put(28, 0, effect=("M", 20))                                # channel volume
    p.put(30, 0, effect=("N", 0x20))
    p.put(31, 0, effect=("N", 0x20))
    p.put(32, 1, note=it.note("G-4"), instrument=1, volume=it.vol(64))
    p.put(36, 2, effect=("V", 64))                                # global volume
    for r in range(40, 48):
        p.put(r, 2, effect=("W", 0x04))                           # global volume slide up
    p.put(48, 1, note=it.note("E-5"), instrument=1, volume=it.vol(40))
    p.put(52, 1, note=it.NOTE_CUT)
    p.put(56, 0, note=it.note("C-5"), instrument=1, volume=it.vol(60))
    p.put(60, 0, effect=("S", 0xC4))
    return it.Module(samples=samples, instruments=instruments, patterns=[p], orders=[0], speed=6,
                     tempo=125, mix_volume=48)


def cases():
    return [("soundtrack", it.write_module(peer_safe_soundtrack())),
            ("rhythm", it.write_module(rhythm_module())),
            ("volume", it.write_module(volume_module()))]


# ---- rendering and analysis --------------------------------------------------------------------

def render_ours(tool, path, seconds=None):
    out = path + ".zss.wav"
    limit = ["--seconds", "%.3f" % seconds] if seconds else []
    # The peers' mixer: nearest sample, no ramping.
    subprocess.run([tool, "--rate", str(RATE), "--interpolation", "nearest", "--ramping", "0"] + limit + [path, out],
                   check=True, stderr=subprocess.DEVNULL)
    return out


def render_peer(path):
    subprocess.run(["openmpt123", "--quiet", "--render", "--force", "--filter", "1", "--ramping", "0",
                    "--samplerate", str(RATE), "--channels", "2", "--output-type", "wav", path],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return path + ".wav"


def render_schism(path):
    out = path + ".schism.wav"
    home = path + ".home"
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ, HOME=home, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    subprocess.run(["schismtracker", "--diskwrite=" + out, path], env=env, check=True, timeout=600,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return out


def mono(wav, seconds=None):
    rate, _, channels = wavfile.read_wav(wav)
    if rate != RATE:
        raise RuntimeError("%s is at %d Hz" % (wav, rate))
    m = np.sum(np.array(channels, dtype=np.float64), axis=0)
    return m if seconds is None else m[:int(round(seconds * RATE))]


def levels(signal, window):
    """Level per window in dB below the loudest window, floored."""
    n = len(signal) // window
    rms = np.sqrt(np.mean(signal[:n * window].reshape(n, window) ** 2, axis=1))
    db = 20 * np.log10(np.maximum(rms, 1e-9))
    return np.maximum(db - db.max(), FLOOR_DB)


def best_correlation(a, b, max_shift=2):
    best = (-2.0, 0)
    for s in range(-max_shift, max_shift + 1):
        x, y = (a[s:], b[:len(b) - s]) if s >= 0 else (a[:len(a) + s], b[-s:])
        n = min(len(x), len(y))
        x, y = x[:n], y[:n]
        if np.std(x) == 0 or np.std(y) == 0:
            continue
        best = max(best, (float(np.corrcoef(x, y)[0, 1]), s))
    return best


def onsets(level, rise):
    """Times (s) of the 5 ms windows whose level is `rise` dB above the loudest of the 20 ms before
    and above ONSET_MIN_DB."""
    found, last = [], -100
    for i in range(ONSET_LOOKBACK, len(level)):
        if level[i] < ONSET_MIN_DB or level[i] - level[i - ONSET_LOOKBACK:i].max() < rise:
            continue
        if i - last > ONSET_LOOKBACK:
            found.append(i)
        last = i
    return np.array(found, dtype=np.float64) * ONSET_WINDOW / RATE


def match_onsets(ours_level, peer_level):
    """Our onsets (5 ms levels) that are the peer's too: its level rises by 3 dB or more within 30 ms
    of each (a peer may spread a volume step over a few milliseconds), and its steepest rise there
    gives the offset. Returns our onset times, the matched ones and their offsets (ours - peer's), s."""
    a = onsets(ours_level, 6.0)
    reach = int(round(0.030 * RATE / ONSET_WINDOW))
    offsets, times = [], []
    for t in a:
        i = int(round(t * RATE / ONSET_WINDOW))
        lo, hi = max(i - reach, 0), min(i + reach + 1, len(peer_level))
        if hi - lo < 3 or peer_level[i:hi].max() - peer_level[lo:i + 1].min() < 3.0:
            continue
        steepest = lo + 1 + int(np.argmax(np.diff(peer_level[lo:hi])))
        offsets.append((i - steepest) * ONSET_WINDOW / RATE)
        times.append(t)
    return a, times, offsets


def compare(name, ours_wav, peer_wav, peer_seconds):
    ours_signal = mono(ours_wav)
    peer_signal = mono(peer_wav, peer_seconds)
    ours_seconds = len(ours_signal) / RATE
    problems = []
    if abs(ours_seconds - peer_seconds) / peer_seconds > 0.005:
        problems.append("lengths %.3f s and %.3f s" % (ours_seconds, peer_seconds))
    # Shapes and onsets over the time both cover.
    ours_signal = ours_signal[:len(peer_signal)]
    peer_signal = peer_signal[:len(ours_signal)]
    ours_shape, peer_shape = levels(ours_signal, WINDOW), levels(peer_signal, WINDOW)
    r, shift = best_correlation(ours_shape, peer_shape)
    if r < 0.9:
        problems.append("level correlation %.3f" % r)
    # Sound one side has and the other lacks (a note that ends early or rings on, added noise),
    # which the correlation of a whole song can hide: per cent of the windows where one is above
    # -40 dB and at least 20 dB above the other (reported, not judged).
    n = min(len(ours_shape), len(peer_shape))
    extra = float(np.mean((ours_shape[:n] > -40.0) & (ours_shape[:n] - peer_shape[:n] > 20.0))) * 100
    missing = float(np.mean((peer_shape[:n] > -40.0) & (peer_shape[:n] - ours_shape[:n] > 20.0))) * 100
    # Stricter: the level difference window by window, after taking out the overall gain (the median
    # difference), where either is above -30 dB; its 95th percentile and the share above 3 dB.
    heard = (ours_shape[:n] > -30.0) | (peer_shape[:n] > -30.0)
    diff = ours_shape[:n][heard] - peer_shape[:n][heard]
    diff = np.abs(diff - np.median(diff)) if len(diff) else np.zeros(1)
    p95, off3 = float(np.percentile(diff, 95)), float(np.mean(diff > 3.0)) * 100
    ours_level, peer_level = levels(ours_signal, ONSET_WINDOW), levels(peer_signal, ONSET_WINDOW)
    a, times, offsets = match_onsets(ours_level, peer_level)
    share = len(offsets) / len(a) if len(a) else 0.0
    median = float(np.median(np.abs(offsets))) if offsets else 1.0
    drift = float(np.polyfit(times, offsets, 1)[0]) * 60.0 if len(times) >= 8 else 0.0
    if len(a) < 3 or share < 0.9:
        problems.append("%d of %d onsets matched" % (len(offsets), len(a)))
    if median > 0.012:
        problems.append("median onset offset %.1f ms" % (median * 1000))
    if abs(drift) > 0.005:
        problems.append("onset drift %.1f ms per minute" % (drift * 1000))
    print("%-18s length %.3f s / %.3f s, level r = %.3f (shift %d), onsets %d/%d within 30 ms, "
          "median offset %.1f ms, drift %.2f ms/min, extra %.1f %%, missing %.1f %%, "
          "level difference p95 %.1f dB, %.1f %% of windows over 3 dB"
          % (name, ours_seconds, peer_seconds, r, shift, len(offsets), len(a), median * 1000,
             drift * 1000, extra, missing, p95, off3))
    return problems


def main():
    args = sys.argv[1:]
    peer = render_peer
    if "--peer" in args:
        i = args.index("--peer")
        peer = {"openmpt": render_peer, "schism": render_schism}[args[i + 1]]
        del args[i:i + 2]
    tool, workdir, modules = args[0], args[1], args[2:]
    os.makedirs(workdir, exist_ok=True)
    if modules:
        # Another's module may loop back for ever (a position jump): ours then renders the song
        # length libopenmpt reports, and the length check only tells a song that ends early.
        jobs = []
        for module in modules:
            name = os.path.splitext(os.path.basename(module))[0]
            path = os.path.join(workdir, name + ".it")
            with open(module, "rb") as src, open(path, "wb") as f:
                f.write(src.read())
            jobs.append((name, path))
    else:
        jobs = []
        for name, data in cases():
            path = os.path.join(workdir, name + ".it")
            with open(path, "wb") as f:
                f.write(data)
            jobs.append((name, path))
    failed = 0
    for name, path in jobs:
        seconds = peer_duration(path)
        try:
            ours = render_ours(tool, path, seconds if modules else None)
        except subprocess.CalledProcessError:
            print("%-18s refused by zss-render" % name)
            failed += 1
            continue
        problems = compare(name, ours, peer(path), seconds)
        for p in problems:
            print("FAIL %s: %s" % (name, p))
        failed += bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
