#!/usr/bin/env bash
# Times the demo's start-up over several runs and prints each run, then the median, minimum and maximum:
#   scripts/measure-startup.sh [--runs N] [--sound] [--probe PROBE] [--keep DIR] ZELK [ZELK...]
# Several builds (before and after a change) take turns run by run, so that load hits them alike; each
# gets a table of its own.
# Each run gets an X display of its own (with-display.sh: Xvfb at 1024x768 and openbox) and, with
# --sound, a sound server of its own (the show plays on it; without one it runs on the silent driver).
# tools/startup-probe launches the demo, presses Enter in the setup dialog half a second after it first
# draws, and types Escape half a second into the show; the times are the X server's view:
#   dialog      launch to the dialog's first drawing
#   frame       Enter to the show's first presented frame (its window's first drawing)
#   created, mapped, fullscreen   Enter to the show window's creation, its mapping, and the window
#               manager's full-screen state
# and from the demo's log file, the steps after the dialog closed (graphics: the render window and its
# OpenGL context; sound: the output started; music: the module loaded; effect: the scene, the textures
# decoded, the case table; start: the music started), with rest = frame minus those: the dialog's
# closing and the first frame's drawing and presenting.
# Mesa's llvmpipe runs with LP_NUM_THREADS (2 unless set). Pin the whole of it to quiet cores, e.g.
#   taskset -c 11,12 scripts/measure-startup.sh --runs 15 build/release/app/zelk
# PROBE defaults to the startup-probe of the first ZELK's build tree.
set -u
here=$(cd "$(dirname "$0")" && pwd)
runs=10 sound= probe= keep=
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --sound) sound="$here/with-sound-server.sh"; shift ;;
    --probe) probe=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    *) break ;;
  esac
done
usage="usage: measure-startup.sh [--runs N] [--sound] [--probe PROBE] [--keep DIR] ZELK [ZELK...]"
[ $# -ge 1 ] && [ "$runs" -ge 1 ] 2>/dev/null || { echo "$usage" >&2; exit 2; }
builds=()
for z in "$@"; do builds+=("$(realpath "$z")"); done
[ -n "$probe" ] || probe=$(dirname "${builds[0]}")/../tools/startup-probe/startup-probe
[ -x "$probe" ] || { echo "measure-startup: no startup-probe at $probe (build the startup-probe target)" >&2; exit 2; }
export LP_NUM_THREADS=${LP_NUM_THREADS:-2}

work=${keep:-$(mktemp -d)}
mkdir -p "$work"
[ -n "$keep" ] || trap 'rm -rf "$work"' EXIT
for i in $(seq 1 "$runs"); do
  for b in "${!builds[@]}"; do
    run=$work/build$b/run$i
    rm -rf "$run" && mkdir -p "$run"
    # The demo's log file goes below XDG_STATE_HOME; with-sound-server.sh gives HOME a folder of its own.
    XDG_STATE_HOME=$run/state $sound "$here/with-display.sh" "$probe" -- "${builds[$b]}" >"$run/probe.txt" \
      2>"$run/stderr.txt"
    status=$?
    grep -h "^Start-up after the dialog" "$run/state/zelk/logfile.txt" 2>/dev/null >"$run/steps.txt"
    [ $status -eq 0 ] || { echo "measure-startup: run $i of ${builds[$b]} failed (status $status):" >&2
                           cat "$run/probe.txt" "$run/stderr.txt" >&2; exit 1; }
  done
done

/usr/bin/python3 - "$work" "$runs" "${builds[@]}" <<'PY'
import re, statistics, sys
work, runs, builds = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
columns = ["dialog", "frame", "created", "mapped", "fullscreen", "graphics", "sound", "music", "effect", "start", "rest"]
steps = {"graphics": "graphics", "sound": "sound", "music file": "music", "effect": "effect", "music start": "start"}

def table(folder):
    rows = []
    for i in range(1, runs + 1):
        row = {}
        for line in open(f"{folder}/run{i}/probe.txt"):
            key, _, value = line.strip().partition("=")
            if key.endswith("_ms"):
                row[key[:-3]] = float(value)
        text = open(f"{folder}/run{i}/steps.txt").read()
        for name, value in re.findall(r"([a-z ]+) (-?[0-9.]+)", text.partition(":")[2]):
            row[steps[name.strip()]] = float(value)
        if all(k in row for k in steps.values()):
            row["rest"] = row["frame"] - sum(row[k] for k in steps.values())
        rows.append(row)
    shown = [c for c in columns if any(c in r for r in rows)]
    print(f"{'run':<6}" + "".join(f"{c:>11}" for c in shown))
    for i, r in enumerate(rows, 1):
        print(f"{i:<6}" + "".join(f"{r[c]:11.1f}" if c in r else f"{'-':>11}" for c in shown))
    for name, pick in (("median", statistics.median), ("min", min), ("max", max)):
        print(f"{name:<6}" + "".join(f"{pick([r[c] for r in rows if c in r]):11.1f}" for c in shown))

for b, build in enumerate(builds):
    print(("\n" if b else "") + f"{build} ({runs} runs, ms)")
    table(f"{work}/build{b}")
PY
