#!/usr/bin/env bash
# The show's sound as a listener gets it, on the X display in $DISPLAY, never waiting without a limit.
#   sound_e2e.sh music OUTDIR ZSS_RENDER CMD...   run beside a sound server with a null sink (see
#       scripts/with-sound-server.sh): the show's output is recorded from the sink's monitor and must
#       be the module as zss-render renders it (20 s, tools/zss-render/recording_compare.py), from
#       ZELK_SOUND_SKIP seconds into the song (default 0, a fraction allowed); Escape ends the show
#       with status 0 and no message
#   sound_e2e.sh silent OUTDIR CMD...   without any sound server: the show runs on "No Sound", and
#       Escape ends it with status 0, nothing said on standard error but the JPEG decoder's trace
set -u
source "$(dirname "$0")/e2e_common.sh"
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=20
skip=${ZELK_SOUND_SKIP:-0}
# Whole seconds for the lengths below: the skip may have a fraction.
skipUp=$(awk -v s="$skip" 'BEGIN { print int(s) + (s > int(s)) }')

# The demo's log file goes to the test's folder, not the user's (Windows keeps it in its prefix).
export XDG_STATE_HOME=$out/state
rm -rf "$XDG_STATE_HOME"

recorder=
case $mode in
music)
  render=$1
  shift
  # The show's profile, as the show plays it.
  "$render" --strict --seconds $((skipUp + seconds + 20)) --format 3 --rate 44100 --ring-ms 200 --mix-volume 50 \
    "$root/resources/ZORODO03.IT" "$out/reference.wav" 2>/dev/null || fail "zss-render failed"
  # Recording starts before the show, so the music's start is in it.
  parec -d nullsink.monitor --file-format=wav --rate=44100 --channels=2 --format=s16le "$out/recording.wav" &
  recorder=$!
  ;;
silent)
  # A server named outright that is not there: nothing is started in its place.
  runtime=$(mktemp -d)
  export XDG_RUNTIME_DIR=$runtime PULSE_SERVER=unix:$runtime/none
  ;;
*)
  echo "sound_e2e: unknown mode $mode" >&2
  exit 2
  ;;
esac
stopRecorder() { [ -n "$recorder" ] && kill -INT $recorder 2>/dev/null && wait $recorder 2>/dev/null; recorder=; }

startShow "$@"
trap 'kill -- -$demo 2>/dev/null; stopRecorder' EXIT
# The music starts once the effect is built, a moment after the window; a little more than the
# compared stretch is kept.
sleep $((seconds + skipUp + 4))
escapeEndsTheShow "$window" 1000
stopRecorder

if [ "$mode" = silent ]; then
  # Nothing but the decoder's trace (and, under Wine, its own sound layer's complaints).
  said=$(grep -v '^ALSA lib' "$log" | grep -iE 'error|fail|warn' | grep -v 'X connection')
  [ -z "$said" ] || fail "it said: $said"
  # No device was found, so neither a device nor a ring's geometry was logged; the log file holds the
  # decoder's trace of both pictures and the start-up's times.
  [ "$(grep -c 'Verified JFIF format' "$logFile" 2>/dev/null)" = 2 ] || fail "no trace of both pictures in $logFile"
  logged=$(grep -E '^(Found device|buffer_size)' "$logFile")
  [ -z "$logged" ] || fail "devices were found: $logged"
  rm -rf "$runtime"
  exit 0
fi

/usr/bin/python3 "$root/tools/zss-render/recording_compare.py" "$out/recording.wav" "$out/reference.wav" $seconds $skip ||
  fail "the recording is not the music"
