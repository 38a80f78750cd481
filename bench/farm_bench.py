#!/usr/bin/python3
"""Whole-process decode: jpeg-decode --quiet against djpeg -dct float -nosmooth -ppm, file to file.

Usage: farm_bench.py JPEG_DECODE FOLDER [RUNS]   (FOLDER from jpeg_corpus.py farm; RUNS 11)

Each run is a pair, ours and djpeg's in a random order, so that a change of the machine's load falls
on both alike; pin the script to quiet cores with taskset. Per file: the median and the range of the
per-pair time ratios (ours / djpeg's, wall clock), and the peak resident memory of each against the
goal for ours: 1.1 x the output picture plus the input file plus 16 MiB. Needs GNU time
(Debian time).
"""
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

MIB = 1 << 20


def run(args, tmp):
    """Wall seconds and peak RSS in bytes of one process. The peak comes from GNU time, a small
    process: a child forked from Python starts out with Python's own resident memory."""
    report = os.path.join(tmp, "rss")
    start = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + args, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit("farm_bench: %s failed (%d): %s" % (args[0], proc.returncode, proc.stderr.decode(errors="replace")))
    with open(report) as f:
        return elapsed, int(f.read().split()[-1]) * 1024


def picture_size(path):
    out = subprocess.run(["djpeg", "-verbose", "-outfile", os.devnull, path], capture_output=True, text=True).stderr
    for line in out.splitlines():
        if "Start Of Frame" in line:
            fields = dict(f.split("=") for f in line.replace(",", "").split() if "=" in f)
            return int(fields["width"]), int(fields["height"])
    sys.exit("farm_bench: no frame in " + path)


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    ours_tool, folder = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) == 4 else 11
    files = sorted((f for f in os.listdir(folder) if f.endswith(".jpg")),
                   key=lambda f: (f.split("_")[1], int(f.split("x")[0])))
    rng = random.Random(17)
    print("%-22s %7s %7s  %-18s %9s %9s %9s" % ("file", "ours ms", "djpeg", "ratio med (min-max)",
                                                 "ours MiB", "djpeg MiB", "goal MiB"))
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out.ppm")
        for name in files:
            path = os.path.join(folder, name)
            w, h = picture_size(path)
            commands = {"ours": [ours_tool, "--quiet", path, out],
                        "djpeg": ["djpeg", "-dct", "float", "-nosmooth", "-ppm", "-outfile", out, path]}
            times = {"ours": [], "djpeg": []}
            rss = {"ours": 0, "djpeg": 0}
            for _ in range(runs):
                order = ["ours", "djpeg"]
                rng.shuffle(order)
                for who in order:
                    t, m = run(commands[who], tmp)
                    times[who].append(t)
                    rss[who] = max(rss[who], m)
                    os.remove(out)
            ratios = [a / b for a, b in zip(times["ours"], times["djpeg"])]
            goal = 1.1 * w * h * 3 + os.path.getsize(path) + 16 * MIB
            print("%-22s %7.1f %7.1f  %.3f (%.3f-%.3f)    %9.1f %9.1f %9.1f%s" % (
                name, 1000 * statistics.median(times["ours"]), 1000 * statistics.median(times["djpeg"]),
                statistics.median(ratios), min(ratios), max(ratios), rss["ours"] / MIB, rss["djpeg"] / MIB,
                goal / MIB, "" if rss["ours"] <= goal else "  over"), flush=True)


if __name__ == "__main__":
    main()
