#!/usr/bin/env bash
# The built demo as a viewer runs it, on the X display in $DISPLAY, never waiting without a limit.
#   show_e2e.sh escape OUTDIR CMD...     the show covers the screen; Escape ends it with status 0 and no
#                                        message within a second
#   show_e2e.sh screenshot OUTDIR CMD... as escape, with a picture of the screen about 3 s into the show,
#                                        kept as OUTDIR/show.png, that must not be black or uniform
#   show_e2e.sh nodisplay OUTDIR CMD...  without any display: status 1 and a message on standard error
set -u
mode=$1 out=$2
shift 2
mkdir -p "$out"
log=$out/$mode.stderr
caption="Zarnok Mirevault Demo Error"
fail() { echo "show_e2e $mode: $*" >&2; [ -s "$log" ] && sed 's/^/  demo: /' "$log" >&2; exit 1; }

if [ "$mode" = nodisplay ]; then
  env -u DISPLAY WAYLAND_DISPLAY= timeout 30 "$@" 2>"$log"
  status=$?
  [ $status -eq 1 ] || fail "status $status, expected 1"
  grep -q "$caption" "$log" || fail "no message box text on standard error"
  grep -q "No display mode to run the show in" "$log" || fail "the message does not say what is missing"
  sed 's/^/  demo: /' "$log"
  exit 0
fi

. "$(dirname "$0")/show_window.sh"
start_show "$log" "$@"
sleep 3

# It covers the screen.
root=$(xwininfo -root | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')
geometry=$(xwininfo -id "$window" | awk '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4}
  /Width:/{w=$2} /Height:/{h=$2} END{print x "," y " " w "x" h}')
echo "screen $root, show window at $geometry"
[ "$geometry" = "0,0 $root" ] || fail "the window at $geometry does not cover the $root screen"

if [ "$mode" = screenshot ]; then
  import -window root "$out/show.png" || fail "no screenshot"
  /usr/bin/python3 - "$out/show.png" <<'PY' || fail "the picture is black or uniform"
import sys
from PIL import Image
img = Image.open(sys.argv[1]).convert("RGB")
pixels = list(img.getdata())
lit = sum(1 for p in pixels if max(p) > 24)
colours = len(set(pixels))
print(f"screenshot {img.size[0]}x{img.size[1]}: {colours} colours, {100.0 * lit / len(pixels):.1f}% lit")
sys.exit(0 if colours >= 100 and 0.01 <= lit / len(pixels) <= 0.95 else 1)
PY
fi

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
trap - EXIT
echo "ended $took ms after Escape with status $status"
[ $status -eq 0 ] || fail "status $status, expected 0"
grep -q "$caption" "$log" && fail "a message was shown"
exit 0
