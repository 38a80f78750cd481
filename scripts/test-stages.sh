#!/usr/bin/env bash
# make test's driver: runs each make target given, its output shown as it comes and kept in
# BUILD/stages/TARGET.log, on to the last even after a failure, then prints one summary of them all:
# per stage its status, time and tests (CTest's counts summed over its runs, fuzz targets counted as
# tests), and the total. Exits 1 when any stage failed.
# Usage: test-stages.sh BUILD MAKE TARGET...
set -u
build=$1 make=$2
shift 2
logs=$build/stages
rm -rf "$logs"
mkdir -p "$logs"

rows=() failedStages=0 allPassed=0 allFailed=0 start=$(date +%s)
for stage in "$@"; do
  began=$(date +%s)
  $make --no-print-directory "$stage" 2>&1 | tee "$logs/$stage.log"
  status=${PIPESTATUS[0]}
  took=$(($(date +%s) - began))
  # "100% tests passed, 0 tests failed out of 59" once per ctest run; "fuzz: NAME passed|FAILED".
  read -r passed failed < <(awk '
    /tests passed, [0-9]+ tests? failed out of/ { for (i = 1; i <= NF; ++i) if ($i == "out") t = $(i + 2); f = $4; p += t - f; q += f }
    /^fuzz: [^ ]+ passed/ { ++p } /^fuzz: [^ ]+ FAILED/ { ++q }
    END { print p + 0, q + 0 }' "$logs/$stage.log")
  verdict=passed
  [ "$status" -eq 0 ] || { verdict=FAILED; failedStages=$((failedStages + 1)); }
  tests="-"
  [ $((passed + failed)) -gt 0 ] && tests="$passed passed, $failed failed"
  rows+=("$(printf '%-16s %-7s %6s s   %s' "$stage" "$verdict" "$took" "$tests")")
  allPassed=$((allPassed + passed)) allFailed=$((allFailed + failed))
done

echo
echo "make test: every stage (logs in $logs/)"
printf '%s\n' "${rows[@]}"
total=$(($(date +%s) - start))
printf '%-16s %-7s %6s s   %s\n' total "$([ $failedStages -eq 0 ] && echo passed || echo FAILED)" "$total" \
  "$allPassed passed, $allFailed failed; $failedStages of $# stages failed"
[ $failedStages -eq 0 ]
