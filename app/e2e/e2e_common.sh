# Shared by the demo's end-to-end scripts, sourced after `set -u` with the script's own arguments
# MODE OUTDIR CMD... still in place: takes MODE and OUTDIR off them, leaving the command. Nothing here
# waits without a limit.
mode=$1 out=$2
shift 2
mkdir -p "$out"
log=$out/$mode.stderr
caption="Zarnok Mirevault Demo Error"
dialogTitle='Zarnok blitz code entry - "zelk"'
showTitle="Zarnok Z3D Application"

fail() { echo "$(basename "$0" .sh) $mode: $*" >&2; [ -s "$log" ] && sed 's/^/  demo: /' "$log" >&2; exit 1; }

# Starts the command in a process group of its own, its standard output in $stdout, its standard
# error in $log, its log file at $logFile; $demo is its id.
stdout=$out/$mode.stdout
state=$out/$mode.state
# The demo's log file: natively below $state, under Wine (CMD starting with wine-run.sh) on the prefix's
# drive C:, where the run before left its own.
logFile=$state/zelk/logfile.txt
[[ "${1:-}" == *wine-run.sh ]] && logFile=$("$1" --prefix)/drive_c/logfile.txt
startDemo() {
  rm -rf "$state"
  rm -f "$logFile"
  XDG_STATE_HOME=$state setsid "$@" >"$stdout" 2>"$log" &
  demo=$!
  trap 'kill -- -$demo 2>/dev/null' EXIT
}

# Waits up to 60 s (a first Wine start takes a while) for a window named exactly $1; its id in $window.
waitWindow() {
  window=
  for _ in $(seq 1 600); do
    window=$(xdotool search --name "^$1\$" 2>/dev/null | head -n1)
    [ -n "$window" ] && return 0
    kill -0 $demo 2>/dev/null || { wait $demo; fail "ended with status $? before the window \"$1\" appeared"; }
    sleep 0.1
  done
  fail "no window \"$1\" within 60 s"
}

# Starts the demo, takes the setup dialog's defaults (Enter presses its default button) and waits for
# the show's window, whose id is then in $window.
startShow() {
  startDemo "$@"
  waitWindow "$dialogTitle"
  sleep 0.5
  xdotool windowfocus --sync "$window" 2>/dev/null
  xdotool key Return
  waitWindow "$showTitle"
}

# Waits up to $1 ms for the demo to end: its status in $status, the time it took in $took (ms).
waitEnd() {
  local start=$(date +%s%N)
  while kill -0 $demo 2>/dev/null && [ $(( ($(date +%s%N) - start) / 1000000 )) -le $1 ]; do sleep 0.01; done
  took=$(( ($(date +%s%N) - start) / 1000000 ))
  kill -0 $demo 2>/dev/null && return 1
  wait $demo
  status=$?
  trap - EXIT
  return 0
}

# Escape typed into the show's window $1 ends the demo within $2 ms, with status 0 and no message.
escapeEndsTheShow() {
  kill -0 $demo 2>/dev/null || fail "ended before Escape"
  xdotool windowfocus "$1" 2>/dev/null
  xdotool key Escape
  waitEnd "$2" || fail "still running $2 ms after Escape"
  echo "ended $took ms after Escape with status $status"
  [ $status -eq 0 ] || fail "status $status, expected 0"
  grep -q "$caption" "$log" && fail "a message was shown"
  return 0
}
