#!/usr/bin/python3
"""Test fixtures for the loader's IT 2.14 decompression, written by our IT writer.

Usage: it214_fixtures.py OUTDIR

For each case writes OUTDIR/NAME.it (one compressed sample played once at C-5, C5 speed 44100),
OUTDIR/NAME.frames (the source frames, signed 16-bit little-endian whatever the sample width) and
OUTDIR/NAME.openmpt (openmpt123's mono render of the module at 44100 Hz without interpolation or
ramping, 32-bit float little-endian).
"""
import math
import os
import random
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools", "assets"))

import itwriter as it  # noqa: E402
import wavfile  # noqa: E402

RATE = 44100
# name, bits, frames: 70000 8-bit frames make blocks of 32768, 32768 and 4464.
CASES = [("it214_8bit", 8, 70000), ("it214_16bit", 16, 40000), ("it214_16bit_edge", 16, 16385)]


def material(bits, count, seed):
    """Silence, tones of every loudness, noise and full-scale steps, so every bit width is used."""
    rng = random.Random(seed)
    top = (1 << (bits - 1)) - 1
    frames = []
    for i in range(count):
        part = (i // 1000) % 5
        if part == 0:
            v = 0 if i % 1000 < 500 else rng.randint(-2, 2)
        elif part == 1:
            v = int(min(top, 2 ** (i // 1000 % bits)) * math.sin(i * 0.05))
        elif part == 2:
            v = rng.randint(-top - 1, top)
        elif part == 3:
            v = top if (i // 29) % 2 else -top - 1
        else:
            v = int(top * 0.7 * math.sin(i * 0.011) * math.sin(i * 0.23))
        frames.append(max(-top - 1, min(top, v)))
    return frames


def render_openmpt(path, out):
    with tempfile.TemporaryDirectory() as work:
        copy = os.path.join(work, "m.it")
        with open(path, "rb") as src, open(copy, "wb") as dst:
            dst.write(src.read())
        subprocess.run(["openmpt123", "--quiet", "--render", "--force", "--float", "--filter", "1",
                        "--ramping", "0", "--samplerate", str(RATE), "--channels", "1",
                        "--output-type", "wav", copy], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        rate, _, channels = wavfile.read_wav(copy + ".wav")
    if rate != RATE:
        raise RuntimeError("openmpt123 rendered at %d Hz" % rate)
    with open(out, "wb") as f:
        f.write(struct.pack("<%df" % len(channels[0]), *channels[0]))


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    for seed, (name, bits, count) in enumerate(CASES):
        frames = material(bits, count, seed + 1)
        path = os.path.join(outdir, name + ".it")
        module = it.one_note_module("it214 %d-bit" % bits, "fixture", frames, bits, RATE)
        with open(path, "wb") as f:
            f.write(it.write_module(module))
        with open(os.path.join(outdir, name + ".frames"), "wb") as f:
            f.write(struct.pack("<%dh" % count, *frames))
        render_openmpt(path, os.path.join(outdir, name + ".openmpt"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
