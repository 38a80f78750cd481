#!/usr/bin/python3
"""The Windows build's speed against the Linux build's, under Wine: bench/cross_bench.cpp built for both.

Usage: wine_bench.py NATIVE_CROSS_BENCH WINDOWS_CROSS_BENCH_EXE JPEG_DIR ROUNDS [RATIOS_FILE]

JPEG_DIR holds what `jpeg_corpus.py wine` writes. Every round runs each case once in each build, one
right after the other, the native one first in every other round, so that a change of the machine's load
falls on both alike. The table gives, per case, the minimum, median and maximum over the rounds of the
Windows build's seconds per iteration over the native build's (above 1: Windows is slower), in the
columns of `make bench`'s table; RATIOS_FILE gets its rows appended. Each run's output is compared with
the other build's, byte for byte: the table says which cases differ, and any difference fails the bench.
Wine comes from scripts/wine-run.sh (WINEPREFIX as it says); pin the whole bench with taskset, as
`make bench-windows` does with BENCH_CPUS.
"""
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
WINE_RUN = os.path.join(HERE, "..", "scripts", "wine-run.sh")
MUSIC = "/usr/share/games/pingus/data/music/"

# The cases; main() gives each its iterations, a fifth of a second or so natively.
JPEG_CASES = [("4000x3000 4:2:0", "large4000x3000_2x2.jpg"), ("4000x3000 4:4:4", "large4000x3000_1x1.jpg"),
              ("4000x3000 4:2:2", "large4000x3000_2x1.jpg"), ("photograph 6028x3391 4:2:2", "photograph.jpg")]
MODULES = [("ZORODO03", os.path.join(HERE, "..", "resources", "ZORODO03.IT")),
           ("pingus-4", MUSIC + "pingus-4.it"), ("pingus-5", MUSIC + "pingus-5.it")]

HEADING = "%-16s %-28s %-38s %7s %7s %7s %5s"
LINE = "%-16s %-28s %-38s %7.2f %7.2f %7.2f %5d"


def run(command, output):
    r = subprocess.run(command + [output], capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit("wine_bench: %s failed (%d): %s" % (" ".join(command), r.returncode, r.stderr.strip()))
    return float(r.stdout.split()[-1])


def main():
    if len(sys.argv) not in (5, 6):
        sys.exit(__doc__)
    native, windows, jpegs, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    ratios_file = sys.argv[5] if len(sys.argv) == 6 else None
    cases = [("jpeg", name, os.path.join(jpegs, f), 5) for name, f in JPEG_CASES]
    cases += [("module", name, path, 50) for name, path in MODULES]
    for _, name, path, _ in cases:
        if not os.path.exists(path):
            sys.exit("wine_bench: no %s for case %s (scripts/install-deps.sh, jpeg_corpus.py wine)" % (path, name))
    ratios = {name: [] for _, name, _, _ in cases}
    differ = set()
    with tempfile.TemporaryDirectory(dir=jpegs) as tmp:
        a, b = os.path.join(tmp, "native.out"), os.path.join(tmp, "windows.out")
        for r in range(rounds):
            for i, (kind, name, path, iterations) in enumerate(cases):
                sides = [("native", [native, kind, path, str(iterations)], a),
                         ("windows", [WINE_RUN, windows, kind, path, str(iterations)], b)]
                if (r + i) % 2:
                    sides.reverse()
                seconds = {side: run(command, out) for side, command, out in sides}
                with open(a, "rb") as fa, open(b, "rb") as fb:
                    if fa.read() != fb.read():
                        differ.add(name)
                ratios[name].append(seconds["windows"] / seconds["native"])
                print("round %d %-28s native %8.4f s  windows %8.4f s  %5.2f" %
                      (r + 1, name, seconds["native"], seconds["windows"], ratios[name][-1]), flush=True)
    rows = []
    for kind, name, _, _ in cases:
        v = ratios[name]
        row = LINE % ("jpeg" if kind == "jpeg" else "player", name, "windows under wine / native",
                      min(v), statistics.median(v), max(v), len(v))
        rows.append(row + ("  OUTPUT DIFFERS" if name in differ else ""))
    heading = ("Time of the Windows build under Wine over the native build's: seconds per iteration, "
               "each round's pair of runs side by side; outputs compared byte for byte\n" +
               HEADING % ("program", "case", "ours / peer", "min", "median", "max", "runs"))
    print()
    print(heading)
    print("\n".join(rows))
    if ratios_file:
        fresh = not os.path.exists(ratios_file) or os.path.getsize(ratios_file) == 0
        with open(ratios_file, "a") as f:
            f.write((heading + "\n" if fresh else "") + "\n".join(rows) + "\n")
    if differ:
        sys.exit("wine_bench: the Windows build's output differs from the native build's in: " +
                 ", ".join(sorted(differ)))


if __name__ == "__main__":
    main()
