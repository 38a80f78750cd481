#!/usr/bin/env bash
# Runs a command with a private PulseAudio server whose only output is a null sink ("nullsink"), real
# time and recordable from nullsink.monitor. The server lives in a runtime folder of its own, so runs
# started at once never share one; it is stopped when the command ends.
set -u
runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime
# Its own home too: PulseAudio writes a cookie and state there.
export HOME=$runtime
unset PULSE_SINK
# Named outright, so programs that move XDG_RUNTIME_DIR (Wine's test runner) still find it.
export PULSE_SERVER=unix:$runtime/pulse/native
# A tenth of a second held by the server for each client: Wine's PulseAudio driver advances on a clock
# of its own and crackles (drops and pads) whenever a busy machine makes it a little late with less.
export PULSE_LATENCY_MSEC=100
pulseaudio --daemonize=no --exit-idle-time=-1 -n --disable-shm=true \
  --load="module-null-sink sink_name=nullsink" --load=module-native-protocol-unix \
  >"$runtime/pulse.log" 2>&1 &
server=$!
ready=
for _ in $(seq 1 100); do
  pactl info >/dev/null 2>&1 && ready=1 && break
  kill -0 $server 2>/dev/null || break
  sleep 0.1
done
cleanup() { kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$runtime"; }
trap cleanup EXIT
[ -n "$ready" ] || { echo "with-sound-server: PulseAudio did not start" >&2; cat "$runtime/pulse.log" >&2; exit 1; }
"$@"
