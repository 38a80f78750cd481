#!/usr/bin/env bash
# Runs every libFuzzer target of a ZELK_FUZZ build (see `make fuzz`) for FUZZ_SECONDS each (default 30),
# with FUZZ_WORKERS processes sharing one corpus (default 1). Fails on any crash, hang (> 10 s for one
# input), leak, out-of-memory or sanitizer report; the input that caused it is kept under findings/.
# The corpus of each target grows in BUILD/corpus/NAME and is kept between runs.
set -euo pipefail
build=${1:?usage: fuzz.sh BUILD_DIR}
seconds=${FUZZ_SECONDS:-30}
workers=${FUZZ_WORKERS:-1}
here=$(cd "$(dirname "$0")" && pwd)

/usr/bin/python3 "$here/fuzz-seeds.py" "$build/seeds"
status=0
while read -r name program dict seeds; do
  [ -n "$name" ] || continue
  corpus=$build/corpus/$name findings=$build/findings/$name
  mkdir -p "$corpus" "$findings"
  # Inputs that once failed stay in the run, beside the seeds.
  regressions=$(dirname "$dict")/fuzz_regressions
  extra=()
  [ -d "$regressions" ] && extra+=("$regressions")
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -dict="$dict" -print_final_stats=1
        -artifact_prefix="$findings/")
  [ "$workers" -gt 1 ] && args+=(-fork="$workers")
  echo "fuzz: $name for ${seconds} s, $workers worker(s)"
  if ! "$program" "${args[@]}" "$corpus" "$build/seeds/$seeds" "${extra[@]}" > "$build/$name.log" 2>&1; then
    echo "fuzz: $name FAILED; the log is $build/$name.log, the input in $findings/"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error|ALARM|.*-timeout)' "$build/$name.log" | head -5 || true
    status=1
    continue
  fi
  edges=$(grep -oE 'cov: [0-9]+' "$build/$name.log" | tail -n 1)
  # One process prints its totals; with workers the last progress line ("#RUNS: cov: ...") has them.
  runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$build/$name.log" | grep -oE '[0-9]+$' ||
         grep -oE '^#[0-9]+' "$build/$name.log" | tail -n 1 | tr -d '#')
  echo "fuzz: $name passed: $runs runs, $edges edges, $(ls "$corpus" | wc -l) inputs in the corpus"
done < "$build/fuzzers.txt"
exit $status
