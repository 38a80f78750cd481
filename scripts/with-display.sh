#!/usr/bin/env bash
# Runs a command with a private X display (Xvfb) and a window manager (openbox), as the display tests
# need: without a window manager SDL full screen does not cover the screen and dialogs take no keys.
# The display size can be set with ZELK_SCREEN (default 1024x768x24); ZELK_WM=none leaves the window
# manager out, for the runs that must work without one. ZELK_XSERVER=dummy runs Xorg's dummy driver
# instead of Xvfb (scripts/xorg-dummy.conf: 1024x768 with 800x600 and 640x480 and their refresh rates,
# switched for real), for the runs that pick a display mode; Xorg needs root for its own config file.
set -u
here=$(cd "$(dirname "$0")" && pwd)
screen=${ZELK_SCREEN:-1024x768x24}
# The server picks a free display number itself and writes it out, so runs started at once never share one.
numberFile=$(mktemp)
serverLog=
if [ "${ZELK_XSERVER:-xvfb}" = dummy ]; then
  serverLog=$(mktemp)
  Xorg -displayfd 3 -config "$here/xorg-dummy.conf" -logfile "$serverLog" -nolisten tcp -noreset \
    3>"$numberFile" >/dev/null 2>&1 &
else
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$numberFile" >/dev/null 2>&1 &
fi
xvfb=$!
display=
for _ in $(seq 1 100); do
  [ -s "$numberFile" ] && display=:$(head -n1 "$numberFile") && DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break
  display=
  kill -0 $xvfb 2>/dev/null || break
  sleep 0.1
done
rm -f "$numberFile"
[ -n "$display" ] || { echo "with-display: the X server did not start" >&2; kill $xvfb 2>/dev/null; exit 1; }
wm=
if [ "${ZELK_WM:-openbox}" != none ]; then
  DISPLAY=$display openbox >/dev/null 2>&1 &
  wm=$!
  # A window mapped while the window manager is still taking over the screen can wait forever for its
  # MapNotify, so the command starts only once openbox has announced itself on the root window.
  for _ in $(seq 1 100); do
    DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    kill -0 $wm 2>/dev/null || break
    sleep 0.1
  done
fi
cleanup() { kill $wm $xvfb 2>/dev/null; wait $wm $xvfb 2>/dev/null; [ -n "$serverLog" ] && rm -f "$serverLog" "$serverLog.old"; }
trap cleanup EXIT
DISPLAY=$display "$@"
