#!/usr/bin/env bash
# Runs a Windows test program under Wine in a throw-away 32-bit prefix, passing its exit status on.
# The prefix is made once per build (ZELK_WINEPREFIX, or next to the build's wine home) and reused.
set -u
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX=${ZELK_WINEPREFIX:-/tmp/zelk-wine-$(id -u)/prefix}
# Wine's desktop process takes the display of whichever program starts a prefix's session; a test run
# without a display (the unit tests blank it, so no message box can wait for a click) would leave every
# program of that session, display tests included, unable to open a window. Those runs get a prefix,
# and so a session, of their own.
[ -n "${DISPLAY:-}" ] || WINEPREFIX=$WINEPREFIX-nodisplay
# --prefix: only say which prefix a run would use (the e2e tests read the show's log file there).
if [ "${1:-}" = --prefix ]; then
  echo "$WINEPREFIX"
  exit 0
fi
export WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export HOME=${WINEPREFIX%/*}/home
export XDG_RUNTIME_DIR=${WINEPREFIX%/*}/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# The prefix counts as made once its making has ended (its registry files appear half-way through).
ready=$WINEPREFIX/.made
if [ ! -f "$ready" ]; then
  # Two tests starting at once would both try to make the prefix; the first one does it.
  exec 9>"${WINEPREFIX%/*}/.lock"
  flock 9
  [ -f "$ready" ] || { wineboot --init >/dev/null 2>&1; wineserver -w; touch "$ready"; }
  flock -u 9
fi
# The server is started here rather than by wine itself. Seen on fresh prefixes: with wine starting it,
# a program started while the first two after the prefix's making were still running could not connect
# ("a wine server seems to be running, but I cannot connect to it", 5.5 s of retries) in 7 of 8 runs;
# started here, 0 of 7. When one is up this says so (status 2) and does nothing. It keeps its usual
# life (it ends 3 s after its last program) and none of this script's files, so no test's output pipe
# stays open behind it.
wineserver </dev/null >/dev/null 2>&1 9>&-
wine "$@"
