#!/usr/bin/env bash
# Runs a command with a private X display (Xvfb) and a window manager (openbox), as the display tests
# need: without a window manager SDL full screen does not cover the screen and dialogs take no keys.
# Every display test gets one of its own (cmake/zelk.cmake), so no test sees another's windows, focus
# or display mode. The display size can be set with ZELK_SCREEN (default 1024x768x24); ZELK_WM=none
# leaves the window manager out, for the runs that must work without one. ZELK_XSERVER=dummy runs
# Xorg's dummy driver instead of Xvfb (scripts/xorg-dummy.conf: 1024x768 with 800x600 and 640x480 and
# their refresh rates, switched for real), for the runs that pick a display mode; Xorg needs root for its
# own config file. The command gets the server's pid in ZELK_XSERVER_PID. Its status is passed on; 1
# when the display could not be made.
set -u
here=$(cd "$(dirname "$0")" && pwd)
screen=${ZELK_SCREEN:-1024x768x24}
wantWm=${ZELK_WM:-openbox}
say() { echo "with-display: $*" >&2; }

for tool in Xvfb xdpyinfo xprop $([ "$wantWm" = none ] || echo openbox); do
  command -v "$tool" >/dev/null && continue
  "$here/install-deps.sh" --display || { say "$tool is missing and could not be installed"; exit 1; }
  break
done

# The server picks a free display number itself and writes it out, so runs started at once never share
# one. -noreset: by default the server resets whenever its last client leaves, and a connection still in
# its handshake at that moment is dropped; with a test's helpers (xdotool, xprop) coming and going, the
# program under test could lose its display that way just as it starts.
numberFile=$(mktemp)
serverLog=
if [ "${ZELK_XSERVER:-xvfb}" = dummy ]; then
  serverLog=$(mktemp)
  Xorg -displayfd 3 -config "$here/xorg-dummy.conf" -logfile "$serverLog" -nolisten tcp -noreset \
    3>"$numberFile" >/dev/null 2>&1 &
else
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$numberFile" >/dev/null 2>&1 &
fi
xvfb=$!
wm=
cleanup() { kill $wm $xvfb 2>/dev/null; wait $wm $xvfb 2>/dev/null; [ -n "$serverLog" ] && rm -f "$serverLog" "$serverLog.old"; }
trap cleanup EXIT
display=
for _ in $(seq 1 300); do
  [ -s "$numberFile" ] && display=:$(head -n1 "$numberFile") && DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break
  display=
  kill -0 $xvfb 2>/dev/null || break
  sleep 0.1
done
rm -f "$numberFile"
[ -n "$display" ] || { say "the X server did not start"; exit 1; }

if [ "$wantWm" != none ]; then
  DISPLAY=$display openbox >/dev/null 2>&1 &
  wm=$!
  # A window mapped while the window manager is still taking over the screen can wait forever for its
  # MapNotify, so the command starts only once openbox has announced itself on the root window.
  ready=
  for _ in $(seq 1 300); do
    DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && ready=1 && break
    kill -0 $wm 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$ready" ] || { say "openbox did not take over display $display"; exit 1; }
fi

# The server's pid, for a test of the display going away under the program.
DISPLAY=$display ZELK_XSERVER_PID=$xvfb "$@"
