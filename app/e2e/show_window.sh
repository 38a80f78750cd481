# Sourced by the show's end-to-end scripts, which define fail (message, exit 1).
# start_show LOG CMD... runs the show in a session of its own (ended with the script), its standard
# error in LOG, and waits at most 60 s for its window (a first Wine start takes a while); sets demo
# (the process) and window (the window's id).
start_show() {
  local log=$1
  shift
  setsid "$@" 2>"$log" &
  demo=$!
  trap 'kill -- -$demo 2>/dev/null' EXIT
  window=
  for _ in $(seq 1 600); do
    window=$(xdotool search --name "^Zarnok Z3D Application\$" 2>/dev/null | head -n1)
    [ -n "$window" ] && return 0
    kill -0 $demo 2>/dev/null || { wait $demo; fail "ended with status $? before its window appeared"; }
    sleep 0.1
  done
  fail "no window within 60 s"
}
