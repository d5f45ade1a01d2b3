#!/usr/bin/env bash
# Runs the benchmarks of BUILD_DIR: one million Lingo calls in process
# (Google Benchmark), then the same calls as a script run by xtrahost.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
calls=1000000

echo "== in process: $calls Lingo calls through the host to dxtest.addInts"
"$build/bin/bench_dispatch" --benchmark_counters_tabular=true

xtrahost="$build/bin/xtrahost"
if [ ! -x "$xtrahost" ]; then
  echo "== xtrahost not built; whole-program run skipped"
  exit 0
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
{ echo 'x = new(xtra "dxtest")'; echo 'put x.addInts(20, 22)'; } > "$work/empty.lingo"
{
  echo 'x = new(xtra "dxtest")'
  awk -v n="$calls" 'BEGIN { for (i = 0; i < n; i++) print "x.addInts(20, 22)" }'
  echo 'put x.addInts(20, 22)'
} > "$work/calls.lingo"

# Elapsed nanoseconds of one xtrahost run of a script; its output must be the sum.
run() {
  local start end out
  start=$(date +%s%N)
  out=$("$xtrahost" --xtras "$build/test-xtras" "$1")
  end=$(date +%s%N)
  [ "$out" = "-- 42" ] || { echo "unexpected output: $out" >&2; exit 1; }
  echo $((end - start))
}
base=$(run "$work/empty.lingo")
best=""
for _ in 1 2 3; do
  t=$(run "$work/calls.lingo")
  if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
done
echo "== xtrahost: $calls calls read from a script"
echo "   start-up and one call: $((base / 1000000)) ms"
echo "   best of 3 runs:        $((best / 1000000)) ms"
echo "   per call (start-up subtracted): $(( (best - base) / calls )) ns"
