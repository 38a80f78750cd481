#!/usr/bin/env bash
# The setup dialog as a viewer uses it, on the X display in $DISPLAY (with a window manager), never
# waiting without a limit:
#   dialog_e2e.sh start OUTDIR CMD...  the dialog appears centred across and a third of the way down,
#       kept as OUTDIR/dialog.png; Escape leaves it open; with the keyboard alone the viewer picks
#       resolution row $ZELK_PICK_ROW (default 5), expected to be $ZELK_PICK_MODE (default 800x600), and
#       the silent "No Sound" device, then presses the start button with Space: the show runs full
#       screen in that mode (the screen switched to it) with no sound stream, and Escape ends it with
#       status 0 and no message
#   dialog_e2e.sh close OUTDIR CMD...  the close box ends the process at once, status 0, no message
#   dialog_e2e.sh gone OUTDIR CMD...   as start, with a mode of the test's own (1100x700, the first row)
#       picked and removed from the display before the start button: the start fails, within 3 s the
#       screen is back in its mode with its output on and the show's window gone, and the failure is
#       shown on it (after the render window's time-out of 10 s)
#   dialog_e2e.sh fatal OUTDIR CMD...  as start, with the sound device left at the sound server's, which
#       the test then stops mid-show: the fault ends the show through its fatal box, shown with the
#       screen back in its mode, and once the box is dismissed the process ends with status 1
# The position is checked on the window manager's frame; ZELK_PLACE_SLACK (pixels, default 0) allows for
# a program that centres its own idea of the frame (Wine's caption metrics are not the window manager's).
set -u
source "$(dirname "$0")/e2e_common.sh"
pickRow=${ZELK_PICK_ROW:-5}
pickMode=${ZELK_PICK_MODE:-800x600}
slack=${ZELK_PLACE_SLACK:-0}

if [ "$mode" = gone ]; then
  xrandr --newmode 1100x700 65.00 1100 1124 1260 1420 700 703 709 738 -hsync -vsync &&
    xrandr --addmode "$(xrandr | awk '/ connected/{print $1; exit}')" 1100x700 || fail "could not add a mode"
  pickRow=0 pickMode=1100x700
fi
startDemo "$@"
screenSize() { xdpyinfo | awk '/dimensions:/{print $2}'; }
before=$(screenSize)
output=$(xrandr | awk '/ connected/{print $1; exit}')
# The screen in the size it had at the start, with the output on and showing all of it; the output's
# geometry in $shown.
screenAsBefore() {
  shown=$(xrandr | awk -v o="$output" '$1 == o {print $3 == "primary" ? $4 : $3}')
  [ "$(screenSize)" = "$before" ] && [[ "$shown" == "$before"+* ]]
}
started=$(date +%s%N)
since() { echo $(( ($(date +%s%N) - started) / 1000000 )); }

waitWindow "$dialogTitle"
dialog=$window
# Let the window manager settle its frame and place, then measure the outer rectangle (frame included).
sleep 1
read -r left right top bottom < <(xprop -id "$dialog" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ,)
: "${left:=0}" "${right:=0}" "${top:=0}" "${bottom:=0}"
read -r cx cy cw ch < <(xwininfo -id "$dialog" | awk '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4}
  /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
x=$((cx - left)) y=$((cy - top)) w=$((cw + left + right)) h=$((ch + top + bottom))
read -r sw sh < <(screenSize | tr x ' ')
echo "screen ${sw}x${sh}; dialog ${w}x${h} at $x,$y (client ${cw}x${ch} at $cx,$cy)"
within() { local d=$(($1 - $2)); [ ${d#-} -le $slack ]; }
within $x $(( (sw - w) / 2 )) && within $y $(( (sh - h) / 3 )) ||
  fail "the dialog is at $x,$y, not at $(( (sw - w) / 2 )),$(( (sh - h) / 3 ))"
import -window root "$out/dialog.png" || fail "no screenshot"

if [ "$mode" = close ]; then
  # The close box: the right end of the caption, in the middle of its height.
  xdotool mousemove $((x + w - left - 10)) $((y + top / 2)) click 1
  waitEnd 5000 || fail "still running 5 s after the close box"
  echo "closed with status $status"
  [ $status -eq 0 ] || fail "status $status, expected 0"
  grep -q "$caption" "$log" && fail "a message was shown"
  exit 0
fi

xdotool windowfocus --sync "$dialog" 2>/dev/null
# Escape is no way out of the dialog.
xdotool key Escape
sleep 0.5
kill -0 $demo 2>/dev/null || fail "Escape ended the dialog"
xdotool search --name "^$showTitle\$" >/dev/null 2>&1 && fail "Escape started the show"

# The focus starts on the start button; the lists follow in template order: method, device, resolution,
# sound device.
xdotool key --delay 100 Tab Tab Tab
for _ in $(seq 1 "$pickRow"); do xdotool key --delay 50 Down; done
xdotool key --delay 100 Tab
[ "$mode" = fatal ] || xdotool key --delay 100 Up Up Up
# On through the last two lists, round to the start button, which Space presses (the show's own test
# starts it with Enter).
xdotool key --delay 100 Tab Tab Tab
if [ "$mode" = gone ]; then
  xrandr --delmode "$output" 1100x700 && xrandr --rmmode 1100x700 || fail "could not remove the mode"
  xdotool key space
  started=$(date +%s%N)
  screenBack() { screenAsBefore && ! xdotool search --name "^$showTitle\$" >/dev/null 2>&1; }
  # The render window has come and the switch failed once the screen is as before again.
  sleep 0.5
  until screenBack; do
    [ $(since) -le 3000 ] || fail "3 s after the start the screen is $(screenSize), the output at $shown"
    sleep 0.1
  done
  echo "screen $before again $(since) ms after the start, output $output at $shown"
  until grep -q "$caption" "$log"; do
    [ $(since) -le 15000 ] || fail "no failure shown within 15 s of the start"
    kill -0 $demo 2>/dev/null || { wait $demo; fail "ended with status $? and no message"; }
    sleep 0.1
  done
  echo "failure shown $(since) ms after the start: $(grep "$caption" "$log")"
  screenBack || fail "with the box up the screen is $(screenSize), the output at $shown"
  import -window root "$out/failure.png" || fail "no screenshot"
  exit 0
fi
xdotool key space

waitWindow "$showTitle"
show=$window
sleep 3
root=$(screenSize)
geometry=$(xwininfo -id "$show" | awk '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4}
  /Width:/{w=$2} /Height:/{h=$2} END{print x "," y " " w "x" h}')
echo "show window at $geometry on a $root screen"
[ "$root" = "$pickMode" ] || fail "the screen is $root, not the chosen $pickMode"
[ "$geometry" = "0,0 $pickMode" ] || fail "the show window at $geometry does not cover the $pickMode screen"
import -window root "$out/show.png" || fail "no screenshot of the show"
# "No Sound" plays nothing: no stream reaches the sound server, when there is one.
if pactl info >/dev/null 2>&1; then
  streams=$(pactl list short sink-inputs | wc -l)
  echo "sound streams during the show: $streams"
  if [ "$mode" = fatal ]; then
    [ "$streams" -ge 1 ] || fail "no sound stream plays on the sound server's device"
  else
    [ "$streams" -eq 0 ] || fail "a sound stream plays although No Sound was chosen"
  fi
fi

if [ "$mode" = fatal ]; then
  # The fault comes from outside: the sound server the show streams to goes away.
  pactl exit || fail "could not stop the sound server"
  started=$(date +%s%N)
  fatal="Fatal Error!!"
  # The box's text reaches standard error just before the box opens, so the mode is back by then.
  until grep -q "^$fatal: " "$log"; do
    [ $(since) -le 10000 ] || fail "no fatal box within 10 s of the sound server's end"
    kill -0 $demo 2>/dev/null || { wait $demo; fail "ended with status $? and no fatal box"; }
    sleep 0.05
  done
  echo "fatal box $(since) ms after the sound server's end: $(grep "^$fatal: " "$log")"
  screenAsBefore || fail "as the fatal box opens the screen is $(screenSize), the output at $shown"
  # SDL's box names itself in _NET_WM_NAME alone, which xdotool's search does not read.
  box=
  until [ -n "$box" ]; do
    [ $(since) -le 10000 ] || fail "no window \"$fatal\" within 10 s"
    box=$(xwininfo -root -tree | awk -v name="\"$fatal\":" '$2 " " $3 == name {print $1; exit}')
    sleep 0.1
  done
  sleep 0.5
  screenAsBefore || fail "with the fatal box up the screen is $(screenSize), the output at $shown"
  echo "with the box up: screen $(screenSize), output $output at $shown"
  import -window root "$out/fatal.png" || fail "no screenshot"
  xdotool windowfocus --sync "$box" 2>/dev/null
  xdotool key Return
  waitEnd 3000 || fail "still running 3 s after the fatal box was dismissed"
  echo "ended $took ms after the box was dismissed, status $status"
  [ $status -eq 1 ] || fail "status $status after the fatal box, expected 1"
  screenAsBefore || fail "after the end the screen is $(screenSize), the output at $shown"
  exit 0
fi

escapeEndsTheShow "$show" 2000
