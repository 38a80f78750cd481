#!/usr/bin/env bash
# How much of a DirectSound buffer's start Wine never lets the sound server hear: runs the Windows
# build's dsound_start_probe under Wine beside a sound server of its own, records the null sink's
# monitor, and finds the first and last of noise of the probe samples in the recording.
#   scripts/wine-dsound-start.sh PROBE.exe OUTDIR
# Needs a display (scripts/with-display.sh), as every Wine program here.
set -u
here=$(cd "$(dirname "$0")" && pwd)
probe=${1:?usage: wine-dsound-start.sh PROBE.exe OUTDIR} out=${2:?usage: wine-dsound-start.sh PROBE.exe OUTDIR}
mkdir -p "$out"
exec "$here/with-sound-server.sh" bash -c '
  parec -d nullsink.monitor --file-format=wav --rate=44100 --channels=2 --format=s16le "$2/recording.wav" &
  recorder=$!
  sleep 1
  "$3/wine-run.sh" "$1" >"$2/cursor.txt" 2>&1 || { echo "the probe failed"; kill $recorder; exit 1; }
  sleep 0.5
  kill -INT $recorder
  wait $recorder
  head -n 3 "$2/cursor.txt"
  /usr/bin/python3 - "$2/recording.wav" <<"PY"
import sys, wave
import numpy as np
w = wave.open(sys.argv[1])
left = np.frombuffer(w.readframes(w.getnframes()), dtype=np.int16).reshape(-1, 2)[:, 0].astype(np.int64)
x, noise = 12345, np.empty(3 * 44100, dtype=np.int64)
for i in range(len(noise)):
    x = (x * 1664525 + 1013904223) & 0xFFFFFFFF
    noise[i] = ((x >> 16) & 0x3FFF) - 0x2000
heard = np.nonzero(left)[0]
if not len(heard):
    sys.exit("nothing of the probe was heard")
where = {tuple(noise[i:i + 32]): i for i in range(len(noise) - 32)}
first = where.get(tuple(left[heard[0]:heard[0] + 32]))
if first is None:
    sys.exit("the first sound heard is not noise of the probe")
print("never heard: the first %.1f ms of the buffer (%d samples); %.3f s of its %.3f s heard"
      % (first * 1000 / 44100, first, len(heard) / 44100, len(noise) / 44100))
PY
' wine-dsound-start "$probe" "$out" "$here"
