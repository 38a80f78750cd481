#!/usr/bin/env bash
# Runs a Windows test program under Wine in a throw-away 32-bit prefix, passing its exit status on.
# The prefix is made once per build (ZELK_WINEPREFIX, or next to the build's wine home) and reused.
set -u
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX=${ZELK_WINEPREFIX:-/tmp/zelk-wine-$(id -u)/prefix}
export WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export HOME=${WINEPREFIX%/*}/home
export XDG_RUNTIME_DIR=${WINEPREFIX%/*}/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # Two tests starting at once would both try to make the prefix; the first one does it.
  exec 9>"${WINEPREFIX%/*}/.lock"
  flock 9
  [ -f "$WINEPREFIX/system.reg" ] || { wineboot --init >/dev/null 2>&1; wineserver -w; }
  flock -u 9
fi
wine "$@"
