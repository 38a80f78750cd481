#!/usr/bin/env bash
# The typed text over the running show, on a 256 x 256 X display in $DISPLAY, where the overlay's
# texels are the screen's pixels:
#   typed_text_e2e.sh OUTDIR JPEG-DECODE ZELK
# takes a screenshot about every 0.2 s through the first messages (kept in OUTDIR), ends the show
# with Escape, and has typed_text_check.py compare the shots with the teletype screens built from the
# font's glyphs (SystemFont.jpg as JPEG-DECODE decodes it).
set -u
out=$1 decode=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
font=$here/../../resources/SystemFont.jpg
fail() { echo "typed_text_e2e: $*" >&2; [ -s "$out/zelk.stderr" ] && sed 's/^/  demo: /' "$out/zelk.stderr" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out"
"$decode" --quiet "$font" "$out/font.ppm" >/dev/null || fail "the font does not decode"
size=$(xwininfo -root | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')
[ "$size" = 256x256 ] || fail "the screen is $size, not 256x256"

. "$here/show_window.sh"
start_show "$out/zelk.stderr" "$@"

# The window opens before the effect is built and the music loaded, so the text starts somewhat
# later than 2 s after it; the shots run into the fourth message.
start=$(date +%s%N)
shot=0
while [ $(( ($(date +%s%N) - start) / 1000000 )) -lt 12500 ]; do
  kill -0 $demo 2>/dev/null || fail "ended before Escape"
  import -window root "$out/shot-$(printf %03d $shot).png" || fail "no screenshot"
  shot=$((shot + 1))
  sleep 0.2
done

xdotool key Escape
for _ in $(seq 1 100); do kill -0 $demo 2>/dev/null || break; sleep 0.05; done
kill -0 $demo 2>/dev/null && fail "still running 5 s after Escape"
wait $demo
status=$?
trap - EXIT
[ $status -eq 0 ] || fail "status $status after Escape"

/usr/bin/python3 "$here/typed_text_check.py" "$out/font.ppm" "$out"/shot-*.png || fail "the shots do not show the typed text"
