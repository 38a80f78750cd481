#!/usr/bin/python3
"""Round trip of the IT writer's compressed samples through peer players.

Writes fixture modules holding one IT 2.14 compressed sample (8-bit across the 32768-frame block
boundary, 16-bit across the 16384-frame one), plays each at C-5 with the C5 speed equal to the
output rate, and checks that the render equals the source frames up to one gain factor:
openmpt123 (--filter 1 --ramping 0, float output) and Schism Tracker (headless, SDL dummy drivers,
its disk writer).  Prints one line per case and exits 1 on any mismatch or missing player.
"""
import math
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import itwriter as it  # noqa: E402
import synth  # noqa: E402
import wavfile  # noqa: E402

RATE = 44100


def fixture_frames(bits, count):
    """Material that makes the encoder use every width: silence, tones of rising loudness, noise
    bursts and full-scale steps (the extremes included), in a fixed order."""
    top = (1 << (bits - 1)) - 1
    noise = synth.Noise(bits)
    frames = []
    i = 0
    while len(frames) < count:
        part = (i // 1500) % 6
        if part == 0:
            v = 0
        elif part == 1:
            amp = 2 ** (1 + (i // 1500) % bits)
            v = int(min(top, amp) * math.sin(i * 0.07))
        elif part == 2:
            v = int(top * 0.9 * math.sin(i * 0.003) * math.sin(i * 0.31))
        elif part == 3:
            v = int(noise.next() * top)
        elif part == 4:
            v = top if (i // 37) % 2 else -top - 1
        else:
            v = int(noise.next() * 6)
        frames.append(max(-top - 1, min(top, v)))
        i += 1
    return frames


def compare(rendered, frames, bits, tolerance):
    """Worst deviation, in LSBs of 16-bit audio, after fitting the start, a gain and a constant
    (the constant takes up a player's rounding bias: Schism floors its 16-bit output)."""
    scale = float(1 << (bits - 1))
    source = [f / scale for f in frames]
    best = None
    for offset in range(0, 8):
        out = rendered[offset:offset + len(source)]
        if len(out) < len(source):
            break
        n = len(source)
        mean_out, mean_src = sum(out) / n, sum(source) / n
        cov = sum((a - mean_out) * (b - mean_src) for a, b in zip(out, source))
        var = sum((b - mean_src) ** 2 for b in source)
        gain = cov / var
        if gain <= 0:
            continue
        bias = mean_out - gain * mean_src
        worst = max(abs(a - gain * b - bias) for a, b in zip(out, source)) * 32768
        if best is None or worst < best[0]:
            best = (worst, offset, gain, bias * 32768)
    if best is None:
        return False, "no alignment found"
    worst, offset, gain, bias = best
    ok = worst <= tolerance
    return ok, "offset %d gain %.6f bias %+.3f, worst deviation %.3f LSB (limit %.2f)" % (
        offset, gain, bias, worst, tolerance)


def render_openmpt(path, workdir):
    out = os.path.join(workdir, "openmpt.wav")
    cmd = ["openmpt123", "--quiet", "--render", "--force", "--float", "--filter", "1",
           "--ramping", "0", "--samplerate", str(RATE), "--channels", "1", "--output-type",
           "wav", path]
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if proc.returncode != 0:
        raise RuntimeError("openmpt123 failed: " + proc.stdout[-300:])
    os.replace(path + ".wav", out)
    rate, _, channels = wavfile.read_wav(out)
    if rate != RATE:
        raise RuntimeError("openmpt123 rendered at %d Hz" % rate)
    return channels[0]


def render_schism(path, workdir):
    out = os.path.join(workdir, "schism.wav")
    home = os.path.join(workdir, "home")
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ, HOME=home, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    proc = subprocess.run(["schismtracker", "--diskwrite=" + out, path], env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=120)
    if proc.returncode != 0 or not os.path.exists(out):
        raise RuntimeError("schismtracker failed: " + proc.stdout[-300:])
    rate, _, channels = wavfile.read_wav(out)
    if rate != RATE:
        raise RuntimeError("Schism rendered at %d Hz" % rate)
    return channels[0]


PLAYERS = [
    # name, program, renderer, tolerance in 16-bit LSBs: float output is exact, Schism's 16-bit
    # output is floored, which the fitted bias centres to +-0.5.
    ("openmpt123", "openmpt123", render_openmpt, 0.01),
    ("Schism Tracker", "schismtracker", render_schism, 0.55),
]
CASES = [(8, 0x8000 + 4000), (16, 0x4000 + 3000)]


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as workdir:
        for bits, count in CASES:
            frames = fixture_frames(bits, count)
            module = it.one_note_module("roundtrip %d-bit" % bits, "roundtrip", frames, bits, RATE)
            data = it.write_module(module)
            raw = count * bits // 8
            compressed = len(it.compress_it214(frames, bits))
            path = os.path.join(workdir, "roundtrip%d.it" % bits)
            with open(path, "wb") as f:
                f.write(data)
            for name, program, render, tolerance in PLAYERS:
                label = "%d-bit, %d frames (%d bytes compressed, %d raw), %s" % (
                    bits, count, compressed, raw, name)
                if shutil.which(program) is None:
                    print("FAIL: %s: %s is not installed" % (label, program))
                    failures += 1
                    continue
                try:
                    ok, detail = compare(render(path, workdir), frames, bits, tolerance)
                except (RuntimeError, ValueError, subprocess.TimeoutExpired) as e:
                    ok, detail = False, str(e)
                print("%s: %s: %s" % ("PASS" if ok else "FAIL", label, detail))
                failures += not ok
    print("%d passed, %d failed" % (len(CASES) * len(PLAYERS) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
