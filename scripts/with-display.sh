#!/usr/bin/env bash
# Runs a command with a private X display (Xvfb) and a window manager (openbox), as the display tests
# need: without a window manager SDL full screen does not cover the screen and dialogs take no keys.
# The display size can be set with ZELK_SCREEN (default 1024x768x24).
set -u
screen=${ZELK_SCREEN:-1024x768x24}
for n in $(seq 90 140); do
  [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ] || { display=:$n; break; }
done
Xvfb "$display" -screen 0 "$screen" -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 100); do
  DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break
  kill -0 $xvfb 2>/dev/null || { echo "with-display: Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
DISPLAY=$display openbox >/dev/null 2>&1 &
wm=$!
# A window mapped while the window manager is still taking over the screen can wait forever for its
# MapNotify, so the command starts only once openbox has announced itself on the root window.
for _ in $(seq 1 100); do
  DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  kill -0 $wm 2>/dev/null || break
  sleep 0.1
done
cleanup() { kill $wm $xvfb 2>/dev/null; wait $wm $xvfb 2>/dev/null; }
trap cleanup EXIT
DISPLAY=$display "$@"
