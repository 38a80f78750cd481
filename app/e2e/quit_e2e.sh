#!/usr/bin/env bash
# The ways a viewer or the system asks the demo to end, besides Escape, on the X display in $DISPLAY
# (with a window manager), never waiting without a limit. Each must end the process within 2 s, with no
# message, as Escape does:
#   quit_e2e.sh close OUTDIR CMD...   Alt+F4 (the window manager's close) on the show's window: status 0
#   quit_e2e.sh show OUTDIR CMD...    SIGTERM during the show
#   quit_e2e.sh dialog OUTDIR CMD...  SIGTERM, SIGINT and SIGHUP, each in a dialog of its own
#   quit_e2e.sh xgone OUTDIR CMD...   the X server ($ZELK_XSERVER_PID) ends during the show: status 1
#                                     and one line on standard error that says so
# A signal's run ends by that signal (status 128 + its number, as the shell reports it) once it has shut
# down, so whoever sent it can tell the stop it asked for from a run that ended on its own.
set -u
source "$(dirname "$0")/e2e_common.sh"

# Ends the demo with what "$@" does, then checks it went within 2 s with status $1 and no message.
endsWith() {
  local want=$1
  shift
  kill -0 $demo 2>/dev/null || { wait $demo; fail "ended with status $? before $*"; }
  "$@"
  waitEnd 2000 || fail "still running 2 s after $*"
  echo "ended $took ms after $* with status $status"
  [ $status -eq $want ] || fail "status $status after $*, expected $want"
  grep -q "$caption" "$log" && fail "a message was shown after $*"
  return 0
}

altF4() {
  xdotool windowfocus --sync "$window" 2>/dev/null
  xdotool key alt+F4
}

case $mode in
close)
  startShow "$@"
  # Let it draw a moment first: the render thread is in its frame loop, the music playing.
  sleep 1
  endsWith 0 altF4
  ;;
show)
  startShow "$@"
  sleep 1
  endsWith 143 kill -TERM $demo
  ;;
dialog)
  for signal in TERM INT HUP; do
    startDemo "$@"
    waitWindow "$dialogTitle"
    endsWith $((128 + $(kill -l $signal))) kill -$signal $demo
  done
  ;;
xgone)
  startShow "$@"
  sleep 1
  kill -0 $demo 2>/dev/null || { wait $demo; fail "ended with status $? before the X server went"; }
  kill "$ZELK_XSERVER_PID"
  waitEnd 2000 || fail "still running 2 s after the X server went"
  echo "ended $took ms after the X server went, with status $status: $(cat "$log")"
  [ $status -eq 1 ] || fail "status $status, expected 1"
  [ "$(wc -l <"$log")" -eq 1 ] && grep -q "lost the connection to the X display" "$log" ||
    fail "not the one line saying the display was lost"
  ;;
*) fail "unknown mode" ;;
esac
