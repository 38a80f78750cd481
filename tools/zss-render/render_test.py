#!/usr/bin/python3
"""zss-render end to end, on small modules written by our IT writer.

Usage: render_test.py ZSS_RENDER WORKDIR

Checks the WAV layout of every format and rate, that the default length is the song up to its first
restart (to the frame), --seconds, the echo reading the output ring, determinism, resampling on load, and the exit
statuses and texts of refused modules, missing files and bad options.
"""
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "assets"))

import itwriter as it  # noqa: E402
import wavfile  # noqa: E402

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def module(rows=16, speed=3, tempo=125, echo=False, flags=None, loop=True):
    frames = [int(90 * (1 if (i // 20) % 2 else -1)) for i in range(2000 if loop else 400)]
    sample = it.Sample("square", frames, c5speed=22050, loop=(0, len(frames)) if loop else None)
    p = it.Pattern(rows)
    p.put(0, 0, note=it.note("C-5"), instrument=1, volume=it.vol(64))
    if echo:
        p.put(0, 1, effect=("S", 0x07))
    m = it.Module(samples=[sample], instruments=[it.Instrument("square", sample=1)], patterns=[p],
                  orders=[0], speed=speed, tempo=tempo, mix_volume=128)
    if flags is not None:
        m.flags = flags
    return it.write_module(m)


def run(tool, args):
    return subprocess.run([tool] + args, capture_output=True, text=True)


def render(tool, workdir, name, data, options=()):
    src = os.path.join(workdir, name + ".it")
    out = os.path.join(workdir, name + ".wav")
    with open(src, "wb") as f:
        f.write(data)
    r = run(tool, list(options) + [src, out])
    check(r.returncode == 0, "%s: exit %d: %s" % (name, r.returncode, r.stderr))
    return out


def header(path):
    with open(path, "rb") as f:
        h = f.read(44)
    channels, rate = struct.unpack_from("<HI", h, 22)
    bits = struct.unpack_from("<H", h, 34)[0]
    size = struct.unpack_from("<I", h, 40)[0]
    return rate, channels, bits, size


def main():
    tool, workdir = sys.argv[1], sys.argv[2]
    os.makedirs(workdir, exist_ok=True)
    song = module()

    # Every format and two rates; the default length is the whole song: 16 rows x 3 ticks of
    # (2.5 x rate) / 125 frames.
    for fmt, channels, bits in ((0, 1, 8), (1, 1, 16), (2, 2, 8), (3, 2, 16)):
        for rate in (44100, 22050):
            out = render(tool, workdir, "f%d_%d" % (fmt, rate), song,
                         ["--format", str(fmt), "--rate", str(rate)])
            got = header(out)
            frames = 16 * 3 * ((2 * rate + rate // 2) // 125)
            check(got == (rate, channels, bits, frames * channels * bits // 8),
                  "format %d at %d Hz: header %r, expected %d frames" % (fmt, rate, got, frames))

    out = render(tool, workdir, "seconds", song, ["--seconds", "2.5", "--rate", "8000"])
    rate, channels, frames = wavfile.read_wav(out)
    check(len(frames[0]) == 20000, "--seconds 2.5 at 8000 Hz gave %d frames" % len(frames[0]))
    check(max(abs(v) for v in frames[0][:4000]) > 0.05, "the note is heard")

    a = render(tool, workdir, "same_a", song)
    b = render(tool, workdir, "same_b", song)
    with open(a, "rb") as fa, open(b, "rb") as fb:
        check(fa.read() == fb.read(), "two renders of one module are the same bytes")

    # The sample plays at 22050 Hz: --resample brings it up to the output rate when loading, which
    # changes the bytes but not the length.
    up = render(tool, workdir, "resampled", song, ["--resample"])
    check(header(up) == header(a), "--resample keeps the layout: %r vs %r" % (header(up), header(a)))
    with open(a, "rb") as fa, open(up, "rb") as fu:
        check(fa.read() != fu.read(), "--resample changes the samples the mixer reads")

    # A short note, then silence: with S07 the echo brings it back one ring length later.
    quiet = render(tool, workdir, "no_echo", module(rows=32, loop=False), ["--ring-ms", "100"])
    loud = render(tool, workdir, "echo", module(rows=32, loop=False, echo=True), ["--ring-ms", "100"])
    _, _, plain = wavfile.read_wav(quiet)
    _, _, echoed = wavfile.read_wav(loud)
    # The note lasts 400 samples at 22050 Hz: about 800 frames; the echo sits at 4410 frames.
    window = slice(4410, 4410 + 700)
    check(max(abs(v) for v in plain[0][window]) == 0, "without echo the ring is not read back")
    check(max(abs(v) for v in echoed[0][window]) > 0.02, "the echo repeats the note after the ring")
    check(max(abs(v) for v in echoed[0][2000:4000]) == 0, "nothing between the note and its echo")

    # The show's profile refuses a module without instruments; the full profile, the default, plays it,
    # and --info tells what it holds.
    bad = os.path.join(workdir, "sample_mode.it")
    with open(bad, "wb") as f:
        f.write(module(flags=it.FLAG_STEREO | it.FLAG_LINEAR))
    r = run(tool, ["--strict", bad, os.path.join(workdir, "refused.wav")])
    check(r.returncode == 1, "refused module: exit %d" % r.returncode)
    check("[ZSS] IT module is not instrument enabled" in r.stderr, "refusal text: %r" % r.stderr)
    played = os.path.join(workdir, "sample_mode.wav")
    r = run(tool, [bad, played])
    check(r.returncode == 0, "the full profile plays sample mode: exit %d %r" % (r.returncode, r.stderr))
    if r.returncode == 0:
        _, _, frames = wavfile.read_wav(played)
        check(max(abs(v) for v in frames[0][:4000]) > 0.05, "the sample-mode note is heard")
    r = run(tool, ["--info", bad])
    check(r.returncode == 0 and "flags: sample mode, linear slides" in r.stdout and "voices at peak: 1 of 256"
          in r.stdout, "--info: %d %r" % (r.returncode, r.stdout))

    # Sample data cut short by the end of the file: the show's profile refuses the module as damaged,
    # the full profile plays what is there and says so.
    short = os.path.join(workdir, "short.it")
    with open(short, "wb") as f:
        f.write(song[:-100])
    r = run(tool, ["--strict", short, os.path.join(workdir, "short_refused.wav")])
    check(r.returncode == 1 and "damaged" in r.stderr, "strict, short data: %d %r" % (r.returncode, r.stderr))
    r = run(tool, [short, os.path.join(workdir, "short.wav")])
    check(r.returncode == 0 and "cuts the data of 1 sample short" in r.stderr,
          "full, short data: %d %r" % (r.returncode, r.stderr))
    r = run(tool, [os.path.join(workdir, "missing.it"), os.path.join(workdir, "x.wav")])
    check(r.returncode == 1 and "missing.it" in r.stderr, "missing input: %d %r" % (r.returncode, r.stderr))
    r = run(tool, ["--help"])
    check(r.returncode == 0 and "usage: zss-render" in r.stdout and "--strict" in r.stdout, "--help")
    for args in (["--format", "4", "a", "b"], ["--rate", "x", "a", "b"], ["--volume", "1", "a", "b"],
                 ["only-one"], ["--seconds"], ["--seconds", "1e-9", "a", "b"],
                 ["--seconds", "0.0001", "--rate", "8000", "a", "b"]):
        r = run(tool, args)
        check(r.returncode == 2 and "usage:" in r.stderr, "bad options %r: exit %d" % (args, r.returncode))

    print("render_test: %d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
