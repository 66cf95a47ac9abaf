#!/usr/bin/env bash
# Runs every fuzz target of a fuzzing build for the given number of seconds, side by side,
# each on a working copy of its seed corpus (tests/fuzz/corpus/<name>), so the committed
# seeds stay as they are. A finding is kept in <build>/findings/ and fails the run.
# Usage: scripts/fuzz.sh <build-dir> <seconds> [jobs]
set -euo pipefail
build=$1
seconds=$2
jobs=${3:-6}
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$build/findings" "$build/corpus" "$build/logs"

run_one() {
  local target=$1 name=${1#fuzz_}
  local work="$build/corpus/$name"
  mkdir -p "$work"
  cp -n "$root/tests/fuzz/corpus/$name/"* "$work/" 2>/dev/null || true
  rm -f "$build/logs/$name.rc"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 \
      -max_len=4096 -print_final_stats=1 -artifact_prefix="$build/findings/$name-" "$work" \
      >"$build/logs/$name.log" 2>&1
  echo $? >"$build/logs/$name.rc"
}

targets=()
for exe in "$build"/tests/fuzz/fuzz_*; do
  [ -x "$exe" ] && targets+=("$(basename "$exe")")
done
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in $build" >&2; exit 1; }

failed=0
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  ( set +e; run_one "$target" ) &
done
wait
for target in "${targets[@]}"; do
  name=${target#fuzz_}
  log="$build/logs/$name.log"
  if [ "$(cat "$build/logs/$name.rc" 2>/dev/null)" = 0 ]; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
    printf '%-16s ok       %10s runs in %ss, %s\n' "$name" "${runs:-?}" "$seconds" "$cov"
  else
    failed=1
    printf '%-16s FINDING  (log: %s)\n' "$name" "$log"
    grep -m3 -E 'ERROR|rule broken|runtime error' "$log" || true
  fi
done
exit $failed
