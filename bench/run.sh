#!/usr/bin/env bash
# Runs the benchmarks of BUILD_DIR: one million Lingo calls in process
# (Google Benchmark) and as a script run by xtrahost, the formula evaluator,
# and the workbook engine's read and write against xlrd and xlwt.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
calls=1000000

echo "== in process: $calls Lingo calls through the host to dxtest.addInts"
"$build/bin/bench_dispatch" --benchmark_counters_tabular=true

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

workbooks() {
  local xlsbench="$build/bin/xlsbench" rows=50000
  [ -x "$xlsbench" ] || { echo "== xlsbench not built; workbook runs skipped"; return; }
  [ -x /usr/bin/python3 ] || return
  echo "== workbook engine: two sheets x $rows rows, against xlrd and xlwt"
  local t0 t1 t2 t3 t4 t5
  t0=$(date +%s%N); /usr/bin/python3 bench/xlwt_write.py "$rows" "$work/xlwt.xls"; t1=$(date +%s%N)
  "$xlsbench" write "$rows" "$work/ours.xls" > /dev/null; t2=$(date +%s%N)
  /usr/bin/python3 -c "
import sys, xlrd
b = xlrd.open_workbook(sys.argv[1])
n = 0
for s in b.sheets():
    for r in range(s.nrows):
        for c in s.row_values(r): n += 1
" "$work/xlwt.xls"; t3=$(date +%s%N)
  "$xlsbench" read "$work/xlwt.xls"; t4=$(date +%s%N)
  echo "   write: xlwt $(( (t1 - t0) / 1000000 )) ms, ours $(( (t2 - t1) / 1000000 )) ms"
  echo "   read:  xlrd $(( (t3 - t2) / 1000000 )) ms, ours $(( (t4 - t3) / 1000000 )) ms"
}

if [ -x "$build/bin/bench_eval" ]; then
  echo "== formula evaluator"
  "$build/bin/bench_eval"
fi
(cd "$(dirname "$0")/.." && workbooks)

xtrahost="$build/bin/xtrahost"
if [ ! -x "$xtrahost" ]; then
  echo "== xtrahost not built; whole-program run skipped"
  exit 0
fi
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
