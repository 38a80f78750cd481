#!/usr/bin/env bash
# The show's sound as a listener gets it, on the X display in $DISPLAY, never waiting without a limit.
#   sound_e2e.sh music OUTDIR ZSS_RENDER CMD...   run beside a sound server with a null sink (see
#       scripts/with-sound-server.sh): the show's output is recorded from the sink's monitor and must
#       be the module as zss-render renders it (20 s, tools/zss-render/recording_compare.py), from
#       ZELK_SOUND_SKIP seconds into the song (default 0); Escape ends the show with status 0 and no
#       message
#   sound_e2e.sh silent OUTDIR CMD...   without any sound server: the show runs on "No Sound", and
#       Escape ends it with status 0, nothing said on standard error but the JPEG decoder's trace
set -u
mode=$1 out=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
mkdir -p "$out"
log=$out/$mode.stderr
title="Zarnok Z3D Application"
seconds=20
skip=${ZELK_SOUND_SKIP:-0}
fail() { echo "sound_e2e $mode: $*" >&2; [ -s "$log" ] && grep -v '^ALSA lib' "$log" | tail -n 20 | sed 's/^/  demo: /' >&2; exit 1; }

# The demo's log file goes to the test's folder, not the user's (Windows keeps it in its prefix).
export XDG_STATE_HOME=$out/state
rm -rf "$XDG_STATE_HOME"

if [ "$mode" = music ]; then
  render=$1
  shift
  "$render" --seconds 40 --format 3 --rate 44100 --ring-ms 200 --mix-volume 50 \
    "$root/resources/ZORODO03.IT" "$out/reference.wav" 2>/dev/null || fail "zss-render failed"
  # Recording starts before the show, so the music's start is in it.
  parec -d nullsink.monitor --file-format=wav --rate=44100 --channels=2 --format=s16le "$out/recording.wav" &
  recorder=$!
elif [ "$mode" = silent ]; then
  # A server named outright that is not there: nothing is started in its place.
  runtime=$(mktemp -d)
  export XDG_RUNTIME_DIR=$runtime PULSE_SERVER=unix:$runtime/none
  recorder=
else
  echo "sound_e2e: unknown mode $mode" >&2
  exit 2
fi

setsid "$@" 2>"$log" &
demo=$!
trap 'kill -- -$demo 2>/dev/null; [ -n "$recorder" ] && kill $recorder 2>/dev/null' EXIT

window=
for _ in $(seq 1 600); do
  window=$(xdotool search --name "^$title\$" 2>/dev/null | head -n1)
  [ -n "$window" ] && break
  kill -0 $demo 2>/dev/null || { wait $demo; fail "ended with status $? before its window appeared"; }
  sleep 0.1
done
[ -n "$window" ] || fail "no window within 60 s"
# The music starts once the effect is built, a moment after the window; a little more than the
# compared stretch is kept.
sleep $((seconds + skip + 4))

kill -0 $demo 2>/dev/null || fail "ended before Escape"
xdotool windowfocus "$window" 2>/dev/null
sent=$(date +%s%N)
xdotool key Escape
while kill -0 $demo 2>/dev/null && [ $(( ($(date +%s%N) - sent) / 1000000 )) -le 1000 ]; do
  sleep 0.01
done
took=$(( ($(date +%s%N) - sent) / 1000000 ))
kill -0 $demo 2>/dev/null && fail "still running 1 s after Escape"
wait $demo
status=$?
if [ -n "$recorder" ]; then
  kill -INT $recorder 2>/dev/null
  wait $recorder 2>/dev/null
fi
trap - EXIT
echo "ended $took ms after Escape with status $status"
[ $status -eq 0 ] || fail "status $status, expected 0"
grep -q "Zarnok" "$log" && fail "a message was shown"

if [ "$mode" = silent ]; then
  # Nothing but the decoder's trace (and, under Wine, its own sound layer's complaints).
  said=$(grep -v '^ALSA lib' "$log" | grep -iE 'error|fail|warn' | grep -v 'X connection')
  [ -z "$said" ] || fail "it said: $said"
  # No device was found, so no device was logged.
  logged=$(cat "$XDG_STATE_HOME/zelk/logfile.txt" 2>/dev/null)
  [ -z "$logged" ] || fail "devices were found: $logged"
  rm -rf "$runtime"
  exit 0
fi

/usr/bin/python3 "$root/tools/zss-render/recording_compare.py" "$out/recording.wav" "$out/reference.wav" $seconds $skip ||
  fail "the recording is not the music"
