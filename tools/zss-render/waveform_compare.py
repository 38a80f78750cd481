#!/usr/bin/python3
"""Our renders against openmpt123's by waveform, not by level: a module plays the same when the two
waveforms line up, side by side, within a few milliseconds.

Usage:
  waveform_compare.py ZSS_RENDER WORKDIR [--seconds S] [--filter N] [--ramping R] [--peer schism]
                      [--zss-arg ARG ...] MODULE.it ...
      renders each module with zss-render and with openmpt123 at the same rate and length, prints
      one line per module, and exits 1 when any fails. --peer schism compares with Schism Tracker's
      render instead (nearest sample, no ramping), over the same length: the reference for files
      with a ModPlug signature, where openmpt123 turns its IT behaviour off.
  waveform_compare.py --pitch ZSS_RENDER WORKDIR [--zss-arg ARG ...]
      the pitch table: looped notes of 2, 16, 64, 401 and 4000 frames, the fundamental measured
      from each render; exits 1 when any differs from openmpt123's by more than 0.05 %.

The peer renders with `--filter 1 --ramping 0 --dither 0 --stereo 100 --gain 0 --no-float` (nearest
sample, no ramping) unless --filter / --ramping say otherwise (--ramping default leaves the peer's
own default ramping); zss-render gets the matching --interpolation and --ramping before any --zss-arg
(which may override them). Both renders run to the same length (the peer's song length or --seconds).

A case passes when, for each stereo side, the normalised cross-correlation of the two waveforms at
its best lag within +-3 ms is at least 0.9, and the correlation of the two 10 ms RMS envelopes
(both sides together, taken at that lag) is at least 0.9; or when both renders are silent. A side
silent in both passes that side. The correlations are blind to gain: the players scale volume
differently on purpose, so only shape and timing count.

Other scripts import compare(), render_ours(), render_peer(), render_schism() and fundamental().
"""
import os
import shutil
import subprocess
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "assets"))

import itwriter as it  # noqa: E402
import wavfile  # noqa: E402

RATE = 44100
# openmpt123's --filter taps and our --interpolation of the same kind.
INTERPOLATION = {1: "nearest", 2: "linear", 4: "cubic", 8: "sinc"}
DEFAULT_RAMPS = "0.363,0.952"  # openmpt123's default ramps, up and down, in milliseconds
MAX_LAG_SECONDS = 0.003
ENVELOPE_SECONDS = 0.010
PASS = 0.9
# A side whose peak stays below this (two steps of 16 bits) is silent: dither-free renders of
# silence are exact zeros, and a lone rounding step is not a sound.
SILENT_PEAK = 2.5 / 32768
PITCH_TOLERANCE = 0.0005


# ---- rendering ---------------------------------------------------------------------------------

class RenderError(Exception):
    pass


def render_ours(tool, module, out, seconds, args=(), rate=RATE):
    """zss-render's render of `module` to `out`; raises RenderError with its message when it fails."""
    done = subprocess.run([tool, "--rate", str(rate), "--seconds", "%.6f" % seconds] + list(args) + [module, out],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        raise RenderError(done.stderr.strip().splitlines()[-1] if done.stderr.strip() else
                          "zss-render exited with %d" % done.returncode)
    return out


def matching_args(taps=1, ramping=0):
    """zss-render's options for the mixer openmpt123 uses at --filter `taps` --ramping `ramping`
    (None: its default), so no render depends on zss-render's own defaults."""
    return ["--interpolation", INTERPOLATION[taps], "--ramping", DEFAULT_RAMPS if ramping is None else str(ramping)]


def render_peer(module, out, seconds, taps=1, ramping=0, rate=RATE):
    """openmpt123's render of `module` to `out`, cut to `seconds`. ramping None: its default."""
    # openmpt123 writes MODULE.wav beside its input, so the input is copied next to `out`.
    copy = out + ".it"
    shutil.copyfile(module, copy)
    ramp = [] if ramping is None else ["--ramping", str(ramping)]
    subprocess.run(["openmpt123", "--quiet", "--render", "--force", "--filter", str(taps)] + ramp +
                   ["--dither", "0", "--stereo", "100", "--gain", "0", "--no-float", "--samplerate", str(rate),
                    "--channels", "2", "--output-type", "wav", "--end-time", "%.6f" % seconds, copy],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.replace(copy + ".wav", out)
    os.remove(copy)
    return out


# Schism Tracker's mixer settings for a render beside ours: nearest sample, no volume ramping. Its
# default interpolation alone pulls a bright module's correlation down to about 0.86.
SCHISM_CONFIG = "[Mixer Settings]\ninterpolation_mode=0\nno_ramping=1\n"


def render_schism(module, out, timeout=600):
    """Schism Tracker's render of `module` to `out`: its disk writer (44100 Hz) over the whole song,
    nearest sample, no ramping; compare() cuts it to ours. Its settings live in a home of its own
    beside `out`."""
    home = out + ".home"
    os.makedirs(os.path.join(home, ".schism"), exist_ok=True)
    with open(os.path.join(home, ".schism", "config"), "w") as f:
        f.write(SCHISM_CONFIG)
    env = dict(os.environ, HOME=home, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    subprocess.run(["schismtracker", "--diskwrite=" + out, os.path.abspath(module)], env=env, check=True,
                   timeout=timeout, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return out


def peer_duration(module):
    """The song length openmpt123 reports, in seconds; its --render output runs on past it by one buffer."""
    info = subprocess.run(["openmpt123", "--info", module], check=True, capture_output=True, text=True).stdout
    for line in info.splitlines():
        if line.startswith("Duration"):
            seconds = 0.0
            for part in line.split(":", 1)[1].strip().split(":"):
                seconds = seconds * 60 + float(part)
            return seconds
    raise RuntimeError("openmpt123 --info gave no duration for %s" % module)


def stereo(path):
    """(rate, array of shape (2, frames)) of a WAV file; a mono file gives the same side twice."""
    rate, channels, frames = wavfile.read_wav(path)
    a = np.array(frames, dtype=np.float64)
    if channels == 1:
        a = np.vstack([a[0], a[0]])
    return rate, a[:2]


# ---- comparison --------------------------------------------------------------------------------

def lagged_correlations(a, b, max_lag):
    """Normalised cross-correlation of b against a at lags -max_lag..max_lag (b shifted later by the
    lag), each over the frames the two share at that lag."""
    n = len(a)
    size = 1 << int(np.ceil(np.log2(2 * n + 1)))
    spectrum = np.fft.rfft(a, size).conj() * np.fft.rfft(b, size)
    full = np.fft.irfft(spectrum, size)
    lags = np.arange(-max_lag, max_lag + 1)
    dots = full[lags % size]
    ca = np.concatenate([[0.0], np.cumsum(a * a)])
    cb = np.concatenate([[0.0], np.cumsum(b * b)])
    # Lag L pairs a[t] with b[t + L]: a over [max(0, -L), n - max(0, L)), b over [max(0, L), n - max(0, -L)).
    ea = ca[n - np.maximum(lags, 0)] - ca[np.maximum(-lags, 0)]
    eb = cb[n - np.maximum(-lags, 0)] - cb[np.maximum(lags, 0)]
    denominator = np.sqrt(ea * eb)
    with np.errstate(invalid="ignore", divide="ignore"):
        r = np.where(denominator > 0, dots / denominator, 0.0)
    return lags, r


def envelope(sides, window):
    n = sides.shape[1] // window
    power = (sides[:, :n * window] ** 2).reshape(sides.shape[0], n, window).mean(axis=2).sum(axis=0)
    return np.sqrt(power)


def pearson(x, y):
    x = x - x.mean()
    y = y - y.mean()
    d = np.sqrt(np.dot(x, x) * np.dot(y, y))
    return float(np.dot(x, y) / d) if d > 0 else 0.0


def flat(e):
    """A steady level: its 10 ms windows move by less than 2 % of their mean (a held tone)."""
    return e.mean() > 0 and e.std() < 0.02 * e.mean()


def compare(ours_wav, peer_wav, rate=RATE):
    """Compares two rendered WAV files: see compare_sides()."""
    rate_a, a = stereo(ours_wav)
    rate_b, b = stereo(peer_wav)
    if rate_a != rate or rate_b != rate:
        raise RuntimeError("renders at %d and %d Hz, expected %d" % (rate_a, rate_b, rate))
    return compare_sides(a, b, rate)


def compare_sides(a, b, rate=RATE):
    """Compares two renders held as arrays of shape (2, frames) in -1..1; answers a dict: passed,
    silent, side correlations and lags (frames, the peer's later when positive), envelope
    correlation, frames compared (the shorter render's length)."""
    n = min(a.shape[1], b.shape[1])
    a, b = a[:, :n], b[:, :n]
    silent_a = [float(np.max(np.abs(s))) < SILENT_PEAK if n else True for s in a]
    silent_b = [float(np.max(np.abs(s))) < SILENT_PEAK if n else True for s in b]
    result = {"frames": n, "sides": [], "lags": [], "envelope": 0.0}
    if all(silent_a) and all(silent_b):
        result.update(passed=True, silent=True, sides=[1.0, 1.0], lags=[0, 0], envelope=1.0)
        return result
    max_lag = int(round(MAX_LAG_SECONDS * rate))
    for side in range(2):
        if silent_a[side] and silent_b[side]:
            result["sides"].append(1.0)
            result["lags"].append(0)
            continue
        if silent_a[side] or silent_b[side]:
            result["sides"].append(0.0)
            result["lags"].append(0)
            continue
        lags, r = lagged_correlations(a[side], b[side], max_lag)
        best = int(np.argmax(r))
        result["sides"].append(float(r[best]))
        result["lags"].append(int(lags[best]))
    # The envelopes at the lag of the louder side of ours.
    louder = int(np.argmax([np.sum(s * s) for s in a]))
    lag = result["lags"][louder]
    ours = a[:, max(0, -lag):n - max(0, lag)]
    peer = b[:, max(0, lag):n - max(0, -lag)]
    window = int(round(ENVELOPE_SECONDS * rate))
    ea, eb = envelope(ours, window), envelope(peer, window)
    if len(ea) >= 2:
        result["envelope"] = 1.0 if flat(ea) and flat(eb) else pearson(ea, eb)
    result["silent"] = False
    result["passed"] = min(result["sides"]) >= PASS and result["envelope"] >= PASS
    return result


def describe(result):
    if result["silent"]:
        return "pass (both silent)"
    return "%s  left %.3f (lag %+d)  right %.3f (lag %+d)  envelope %.3f" % (
        "pass" if result["passed"] else "FAIL", result["sides"][0], result["lags"][0], result["sides"][1],
        result["lags"][1], result["envelope"])


# ---- pitch -------------------------------------------------------------------------------------

def fundamental(signal, rate, low=5.0):
    """The frequency of the strongest spectral peak above `low` Hz, refined between bins: a Hann
    window, the spectrum zero-padded eightfold, and a parabola through the log magnitudes around
    the peak. For a looped note, its fundamental (the loops here put most energy there)."""
    x = np.asarray(signal, dtype=np.float64)
    x = (x - x.mean()) * np.hanning(len(x))
    size = 8 * (1 << int(np.ceil(np.log2(len(x)))))
    m = np.abs(np.fft.rfft(x, size))
    first = int(np.ceil(low * size / rate))
    k = first + int(np.argmax(m[first:-1]))
    a, b, c = np.log(m[k - 1:k + 2] + 1e-300)
    shift = 0.5 * (a - c) / (a - 2 * b + c) if a - 2 * b + c != 0 else 0.0
    return (k + shift) * rate / size


# Loops of these lengths, each with a C5 speed that puts its fundamental in a range the render
# resolves: (frames, C5 speed). 401 frames at 44100 Hz is the case heard sharp (44100 / 401 Hz);
# the others have steps with a fraction, so the overshoot past the loop end counts.
PITCH_CASES = [(2, 1000), (16, 8363), (64, 22050), (401, 44100), (4000, 1000003)]
PITCH_SECONDS = 4.0


LOOP_KINDS = ("forward", "ping-pong", "sustain")


def looped_note_module(frames, c5speed, kind="forward"):
    """One sample looped whole, played at C-5 for the whole render: one cycle of a sine over
    `frames` frames (a square for 2) for a forward or sustain loop, a rising ramp for a ping-pong
    one (a triangle wave once it turns)."""
    if kind == "ping-pong":
        data = [int(round(-100 + 200 * i / (frames - 1))) for i in range(frames)]
    elif frames == 2:
        data = [100, -100]
    else:
        data = [int(round(100 * np.sin(2 * np.pi * i / frames))) for i in range(frames)]
    loop = dict(sustain_loop=(0, frames)) if kind == "sustain" else dict(loop=(0, frames), pingpong=kind == "ping-pong")
    sample = it.Sample("loop%d" % frames, data, c5speed=c5speed, **loop)
    pattern = it.Pattern(64)
    pattern.put(0, 0, note=it.note("C-5"), instrument=1, volume=it.vol(64))
    pattern.put(63, 1, effect=("B", 0))
    return it.Module(name="loop%d" % frames, samples=[sample], instruments=[it.Instrument("loop", sample=1)],
                     patterns=[pattern], orders=[0], flags=it.FLAG_INSTRUMENTS | it.FLAG_LINEAR,
                     mix_volume=128, speed=6, tempo=125)


def pitch_table(tool, workdir, zss_args=()):
    """Rows of (loop kind, frames, c5speed, expected Hz, ours Hz, peer Hz, relative difference).
    A ping-pong loop of n frames repeats every 2n - 1 (the reference players play its last frame
    twice and its first once)."""
    rows = []
    for kind in LOOP_KINDS:
        for frames, c5 in PITCH_CASES:
            if kind == "ping-pong" and frames == 2:
                continue  # a period of three frames: no fundamental apart from its harmonics
            rows.append(pitch_row(tool, workdir, zss_args, kind, frames, c5))
    return rows


def pitch_row(tool, workdir, zss_args, kind, frames, c5):
    """One row of pitch_table()."""
    path = os.path.join(workdir, "pitch-%s-%d.it" % (kind, frames))
    with open(path, "wb") as f:
        f.write(it.write_module(looped_note_module(frames, c5, kind)))
    ours = render_ours(tool, path, path + ".zss.wav", PITCH_SECONDS, matching_args() + zss_args)
    peer = render_peer(path, path + ".peer.wav", PITCH_SECONDS)
    # From 0.5 s on: the first tick's start differs between the players.
    skip = RATE // 2
    f_ours = fundamental(stereo(ours)[1].sum(axis=0)[skip:], RATE)
    f_peer = fundamental(stereo(peer)[1].sum(axis=0)[skip:], RATE)
    period = 2 * frames - 1 if kind == "ping-pong" else frames
    return (kind, frames, c5, c5 / period, f_ours, f_peer, f_ours / f_peer - 1)


# ---- command line ------------------------------------------------------------------------------

def main(argv):
    pitch = "--pitch" in argv
    argv = [a for a in argv if a != "--pitch"]
    seconds, taps, ramping, zss_args, files, peer_name = None, 1, 0, [], [], "openmpt"
    i = 0
    while i < len(argv):
        arg = argv[i]
        if arg in ("--seconds", "--filter", "--ramping", "--zss-arg", "--peer") and i + 1 < len(argv):
            value = argv[i + 1]
            if arg == "--peer":
                if value not in ("openmpt", "schism"):
                    print("waveform_compare.py: --peer is openmpt or schism", file=sys.stderr)
                    return 2
                peer_name = value
            elif arg == "--seconds":
                seconds = float(value)
            elif arg == "--filter":
                taps = int(value)
            elif arg == "--ramping":
                ramping = None if value == "default" else int(value)
            else:
                zss_args.append(value)
            i += 2
            continue
        files.append(arg)
        i += 1
    if len(files) < 2 or (not pitch and len(files) < 3):
        print(__doc__, file=sys.stderr)
        return 2
    tool, workdir, modules = files[0], files[1], files[2:]
    os.makedirs(workdir, exist_ok=True)
    if pitch:
        failed = False
        print("%-9s %6s %8s %12s %12s %12s %10s" % ("loop", "frames", "C5", "expected Hz", "ours Hz", "peer Hz",
                                                    "ours/peer"))
        for kind, frames, c5, expected, ours, peer, diff in pitch_table(tool, workdir, zss_args):
            bad = abs(diff) > PITCH_TOLERANCE
            failed |= bad
            print("%-9s %6d %8d %12.4f %12.4f %12.4f %+9.4f%%%s" % (kind, frames, c5, expected, ours, peer,
                                                                  100 * diff, "  FAIL" if bad else ""))
        return 1 if failed else 0
    failed = 0
    for module in modules:
        name = os.path.basename(module)
        length = seconds if seconds else peer_duration(module)
        base = os.path.join(workdir, name)
        try:
            ours = render_ours(tool, module, base + ".zss.wav", length, matching_args(taps, ramping) + zss_args)
        except RenderError as e:
            failed += 1
            print("%-40s FAIL  not rendered: %s" % (name, e))
            continue
        if peer_name == "schism":
            peer = render_schism(module, base + ".schism.wav")
        else:
            peer = render_peer(module, base + ".peer.wav", length, taps, ramping)
        result = compare(ours, peer)
        failed += not result["passed"]
        print("%-40s %s" % (name, describe(result)))
    print("%d of %d pass" % (len(modules) - failed, len(modules)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
