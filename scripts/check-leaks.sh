#!/usr/bin/env bash
# The show under valgrind memcheck, as a viewer runs it for a few seconds: start, Enter in the setup
# dialog, about 5 s of the show, Escape. Fails on any invalid read or write and on any definite or indirect leak of our own; what the
# system libraries keep for themselves is named in scripts/valgrind.supp. Needs a display
# (scripts/with-display.sh) and a Debug build; the undefined-value check is off, as it makes the render
# thread so slow that its set-up would outlast the engine's ten-second limit.
set -u
zelk=${1:?usage: check-leaks.sh ZELK_PROGRAM [OUTDIR]}
out=${2:-$(mktemp -d)}
mkdir -p "$out"
here=$(cd "$(dirname "$0")" && pwd)
log=$out/memcheck.log
title="Zarnok Z3D Application"

valgrind --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect \
  --errors-for-leak-kinds=definite,indirect --undef-value-errors=no --num-callers=40 \
  --suppressions="$here/valgrind.supp" --log-file="$log" "$zelk" >/dev/null 2>&1 &
demo=$!
trap 'kill $demo 2>/dev/null' EXIT
# Waits up to 120 s for a window named exactly $1; its id in $window, empty if none came.
waitWindow() {
  window=
  for _ in $(seq 1 1200); do
    window=$(xdotool search --name "^$1\$" 2>/dev/null | head -n1)
    [ -n "$window" ] && return
    kill -0 $demo 2>/dev/null || return
    sleep 0.1
  done
}
waitWindow 'Zarnok blitz code entry - "zelk"'
[ -n "$window" ] || { echo "check-leaks: no setup dialog"; tail -n 20 "$log"; exit 1; }
# Under valgrind the dialog may show before it takes keys: Enter again until it is gone.
dialog=$window
for _ in $(seq 1 60); do
  xdotool windowfocus --sync "$dialog" 2>/dev/null
  xdotool key Return
  sleep 2
  xdotool search --name '^Zarnok blitz code entry - "zelk"$' >/dev/null 2>&1 || break
done
waitWindow "$title"
[ -n "$window" ] || { echo "check-leaks: no show window"; tail -n 20 "$log"; exit 1; }
sleep 5
xdotool windowfocus "$window" 2>/dev/null
xdotool key Escape
# Ending under valgrind takes the leak search too.
for _ in $(seq 1 1200); do kill -0 $demo 2>/dev/null || break; sleep 0.1; done
kill -0 $demo 2>/dev/null && { echo "check-leaks: still running 120 s after Escape"; exit 1; }
wait $demo
status=$?
trap - EXIT
grep -E "definitely lost|indirectly lost|ERROR SUMMARY" "$log" | sed 's/^==[0-9]*== *//'
if [ $status -ne 0 ]; then
  echo "check-leaks: status $status; the report is $log"
  grep -A12 -E "Invalid (read|write)|are (definitely|indirectly) lost" "$log" | head -60
  exit 1
fi
echo "check-leaks: no invalid access and no leak of our own"
