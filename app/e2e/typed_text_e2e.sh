#!/usr/bin/env bash
# The typed text over the running show, on a 256 x 256 X display in $DISPLAY, where the overlay's
# texels are the screen's pixels:
#   typed_text_e2e.sh OUTDIR JPEG-DECODE ZELK
# takes a screenshot about every 0.2 s through the first messages (kept in OUTDIR), ends the show
# with Escape, and has typed_text_check.py compare the shots with the teletype screens built from the
# font's glyphs (SystemFont.jpg as JPEG-DECODE decodes it).
set -u
rm -rf "$1"
decode=$2
set -- text "$1" "${@:3}"
source "$(dirname "$0")/e2e_common.sh"
here=$(cd "$(dirname "$0")" && pwd)
font=$here/../../resources/SystemFont.jpg

"$decode" --quiet "$font" "$out/font.ppm" >/dev/null || fail "the font does not decode"
size=$(xwininfo -root | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')
[ "$size" = 256x256 ] || fail "the screen is $size, not 256x256"

startShow "$@"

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

escapeEndsTheShow "$window" 5000

/usr/bin/python3 "$here/typed_text_check.py" "$out/font.ppm" "$out"/shot-*.png || fail "the shots do not show the typed text"
