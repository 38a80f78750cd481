#!/usr/bin/python3
"""Seed corpora for the fuzz targets, from our own files and small fixtures of our own generators.

Usage: fuzz-seeds.py OUTDIR   (writes OUTDIR/jpeg/* and OUTDIR/it/*)

JPEG: the two embedded pictures, and small pictures from cjpeg at 4:4:4, 4:2:2 and 4:2:0, with and
without restart intervals. IT: the soundtrack and small modules of the IT writer (8- and 16-bit,
raw and compressed, loops, envelopes, effects). An IT seed starts with the target's option byte.
"""
import math
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.join(HERE, "..")
sys.path.insert(0, os.path.join(TOP, "tools", "assets"))

import itwriter as it  # noqa: E402


def jpeg_seeds(out):
    for name in ("zelk2.jpg", "SystemFont.jpg"):
        with open(os.path.join(TOP, "resources", name), "rb") as f:
            yield name, f.read()
    w, h = 40, 24
    pixels = bytes(v for y in range(h) for x in range(w)
                   for v in ((x * 6) & 255, (y * 10) & 255, ((x ^ y) * 9) & 255))
    ppm = b"P6\n%d %d\n255\n" % (w, h) + pixels
    for sampling in ("1x1", "2x1", "2x2"):
        for restart in ("0", "1"):
            r = subprocess.run(["cjpeg", "-quality", "80", "-sample", sampling + ",1x1,1x1",
                                "-restart", restart], input=ppm, capture_output=True, check=True)
            yield "cjpeg_%s_r%s.jpg" % (sampling, restart), r.stdout


def it_seeds(out):
    with open(os.path.join(TOP, "resources", "ZORODO03.IT"), "rb") as f:
        yield "soundtrack.it", f.read()
    wave8 = [int(100 * math.sin(i * 2 * math.pi / 32)) for i in range(256)]
    wave16 = [v * 250 for v in wave8]
    for name, sample, compat in (
            ("raw8", it.Sample("s8", wave8, c5speed=8363, loop=(0, 256)), 0x200),
            ("packed8", it.Sample("s8", wave8, c5speed=22050, loop=(0, 256)), 0x214),
            ("packed16", it.Sample("s16", wave16, bits=16, c5speed=44100, loop=(32, 256), pingpong=True), 0x214),
            ("raw16", it.Sample("s16", wave16, bits=16, c5speed=11025), 0x202)):
        env = it.Envelope([(0, 64), (8, 40), (30, 0)], sustain=(1, 1))
        ins = it.Instrument("i", sample=1, volume_env=env, nna=it.NNA_FADE, fadeout=256)
        p = it.Pattern(16)
        p.put(0, 0, note=it.note("C-5"), instrument=1, volume=it.vol(64), effect=("A", 3))
        p.put(2, 1, note=it.note("E-5"), instrument=1, volume=it.vc_porta(2), effect=("H", 0x44))
        p.put(4, 0, note=it.NOTE_OFF, effect=("D", 0x0F))
        p.put(6, 1, note=it.note("G-4"), instrument=1, effect=("S", 0x07))
        p.put(8, 2, note=it.note("C-6"), instrument=1, effect=("J", 0x37))
        p.put(12, 0, effect=("B", 0))
        m = it.Module(name, samples=[sample], instruments=[ins], patterns=[p], orders=[0, 254, 0],
                      compatible_with=compat)
        yield name + ".it", it.write_module(m)
        # What only the full profile loads: sample mode, Amiga slides with old effects and compatible Gxx.
        for kind, flags in (("samples", it.FLAG_STEREO | it.FLAG_LINEAR),
                            ("amiga", it.FLAG_STEREO | it.FLAG_INSTRUMENTS | it.FLAG_OLD_EFFECTS |
                             it.FLAG_COMPATIBLE_GXX)):
            m = it.Module(name, samples=[sample], instruments=[] if kind == "samples" else [ins], patterns=[p],
                          orders=[0, 254, 0], compatible_with=compat, flags=flags)
            yield "%s_%s.it" % (name, kind), it.write_module(m)


def main():
    out = sys.argv[1]
    for kind, seeds, prefix in (("jpeg", jpeg_seeds, b""), ("it", it_seeds, None)):
        folder = os.path.join(out, kind)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds(folder):
            # IT seeds with each option byte: resampling off/on, echo off/on, the show's or the full profile.
            variants = [prefix] if prefix is not None else [bytes([v]) for v in range(8)]
            for v in variants:
                suffix = "" if not v else "_%d" % v[0]
                with open(os.path.join(folder, name + suffix), "wb") as f:
                    f.write(v + data)


main()
