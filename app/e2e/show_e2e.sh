#!/usr/bin/env bash
# The built demo as a viewer runs it, on the X display in $DISPLAY, never waiting without a limit.
#   show_e2e.sh escape OUTDIR CMD...     Enter in the setup dialog starts the show with its defaults; the
#                                        show covers the screen; Escape ends it with status 0 and no
#                                        message within a second
#   show_e2e.sh screenshot OUTDIR CMD... as escape, with a picture of the screen at least 3 s into the
#                                        show, kept as OUTDIR/show.png, that must come to be neither black
#                                        nor uniform
#   show_e2e.sh nodisplay OUTDIR CMD...  without any display: status 1 and a message on standard error
set -u
source "$(dirname "$0")/e2e_common.sh"

if [ "$mode" = nodisplay ]; then
  env -u DISPLAY WAYLAND_DISPLAY= timeout 30 "$@" 2>"$log"
  status=$?
  [ $status -eq 1 ] || fail "status $status, expected 1"
  grep -q "$caption" "$log" || fail "no message box text on standard error"
  grep -q "Could not show the setup dialog" "$log" || fail "the message does not say what is missing"
  [ "$(grep -c "$caption" "$log")" -eq 1 ] || fail "more than the one message"
  sed 's/^/  demo: /' "$log"
  exit 0
fi

startShow "$@"
opened=$(date +%s%N)

alive() { kill -0 $demo 2>/dev/null || { wait $demo; fail "ended with status $? $1"; }; }

# It covers the screen, once mapped and switched to full screen (on a busy machine that takes a while).
root=$(xwininfo -root | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')
for _ in $(seq 1 600); do
  geometry=$(xwininfo -id "$window" 2>/dev/null | awk '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4}
    /Width:/{w=$2} /Height:/{h=$2} /Map State:/{m=$3} END{print x "," y " " w "x" h " " m}')
  [ "$geometry" = "0,0 $root IsViewable" ] && break
  alive "before its window covered the screen"
  sleep 0.1
done
echo "screen $root, show window at $geometry"
[ "$geometry" = "0,0 $root IsViewable" ] || fail "the window at $geometry does not cover the $root screen"

if [ "$mode" = screenshot ]; then
  # A picture at least 3 s into the show, taken again until the frames are on the screen: how soon the
  # first one is there depends on the machine (the driver compiles its shaders first).
  while [ $(( ($(date +%s%N) - opened) / 1000000 )) -lt 3000 ]; do sleep 0.1; done
  shown=
  for _ in $(seq 1 120); do
    alive "before its picture was taken"
    import -window root "$out/show.png" || fail "no screenshot"
    /usr/bin/python3 - "$out/show.png" <<'PY' && shown=1 && break
import sys
from PIL import Image
img = Image.open(sys.argv[1]).convert("RGB")
pixels = list(img.getdata())
lit = sum(1 for p in pixels if max(p) > 24)
colours = len(set(pixels))
print(f"screenshot {img.size[0]}x{img.size[1]}: {colours} colours, {100.0 * lit / len(pixels):.1f}% lit")
sys.exit(0 if colours >= 100 and 0.01 <= lit / len(pixels) <= 0.95 else 1)
PY
    sleep 0.5
  done
  [ -n "$shown" ] || fail "the picture stayed black or uniform for a minute"
fi

escapeEndsTheShow "$window" 1000
