#!/usr/bin/env bash
# Runs the benchmarks of BUILD_DIR: one million Lingo calls in process
# (Google Benchmark) and as a script run by xtrahost, the formula evaluator,
# and the workbook engine's read, write and dump against xlrd, xlwt and
# xls2csv (catdoc), with the ratios against the engine's goals.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
calls=1000000

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Wall milliseconds and peak resident kilobytes of one command: "MS KB". The
# build's proctime starts the command itself and times the process alone;
# without it, /usr/bin/time gives the peak and the shell's clock the time,
# which then takes in the start of /usr/bin/time (a dynamically linked
# program, about 10 ms in a virtual machine).
measure() {
  local t0 t1 kb
  if [ -x "$build/bin/proctime" ]; then
    "$build/bin/proctime" "$work/m" "$@" > /dev/null 2> "$work/err" || { cat "$work/err" >&2; exit 1; }
    cat "$work/m"
    return
  fi
  t0=${EPOCHREALTIME/[.,]/}
  /usr/bin/time -f %M -o "$work/rss" "$@" > /dev/null 2> "$work/err" || { cat "$work/err" >&2; exit 1; }
  t1=${EPOCHREALTIME/[.,]/}
  kb=$(tail -n 1 "$work/rss")
  echo "$(( (t1 - t0) / 1000 )) $kb"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a > 0) printf "1/%.1f", b / a; else print "-" }'; }

# "met" when ours is at most the fraction (as 1/N) of theirs, else "missed".
goal() { awk -v a="$1" -v b="$2" -v n="$3" 'BEGIN { print (a * n <= b ? "met" : "missed") }'; }

workbooks() {
  local xlsbench="$build/bin/xlsbench" rows=50000 runs=5
  [ -x "$xlsbench" ] || { echo "== xlsbench not built; workbook runs skipped"; return; }
  [ -x /usr/bin/python3 ] || return
  [ -x "$build/bin/proctime" ] || [ -x /usr/bin/time ] || { echo "== neither proctime nor /usr/bin/time; workbook runs skipped"; return; }
  local xls2csv
  xls2csv="$(command -v xls2csv || true)"
  cat > "$work/xlrd_read.py" <<'PY'
import sys, xlrd
b = xlrd.open_workbook(sys.argv[1])
n = 0
for s in b.sheets():
    for r in range(s.nrows):
        for c in s.row_values(r): n += 1
PY
  echo "== workbook engine: two sheets x $rows rows, against xlrd, xlwt${xls2csv:+ and xls2csv} (best of $runs, load $(cut -d' ' -f1 /proc/loadavg))"
  local xlwt="" ours="" rd_xlrd="" rd_ours="" csv="" dump="" i m
  for i in $(seq "$runs"); do
    # Interleaved, so that a change of the machine's load hits both sides alike.
    m=$(measure /usr/bin/python3 bench/xlwt_write.py "$rows" "$work/xlwt.xls"); xlwt=$(pick "$xlwt" "$m")
    m=$(measure "$xlsbench" write "$rows" "$work/ours.xls"); ours=$(pick "$ours" "$m")
    m=$(measure /usr/bin/python3 "$work/xlrd_read.py" "$work/xlwt.xls"); rd_xlrd=$(pick "$rd_xlrd" "$m")
    m=$(measure "$xlsbench" read "$work/xlwt.xls"); rd_ours=$(pick "$rd_ours" "$m")
    if [ -n "$xls2csv" ]; then
      m=$(measure "$xls2csv" "$work/xlwt.xls"); csv=$(pick "$csv" "$m")
      m=$(measure "$xlsbench" dump "$work/xlwt.xls"); dump=$(pick "$dump" "$m")
    fi
  done
  echo "   files: xlwt $(stat -c %s "$work/xlwt.xls") bytes, ours $(stat -c %s "$work/ours.xls") bytes"
  set -- $xlwt $ours $rd_xlrd $rd_ours
  echo "   write: xlwt $1 ms (peak $(( $2 / 1024 )) MB), ours $3 ms (peak $(( $4 / 1024 )) MB): $(ratio "$3" "$1") of the time (goal 1/20: $(goal "$3" "$1" 20))"
  echo "   read:  xlrd $5 ms (peak $(( $6 / 1024 )) MB), ours $7 ms (peak $(( $8 / 1024 )) MB): $(ratio "$7" "$5") of the time (goal 1/20: $(goal "$7" "$5" 20)), $(ratio "$8" "$6") of the peak (goal 1/2: $(goal "$8" "$6" 2))"
  if [ -n "$xls2csv" ]; then
    set -- $csv $dump
    echo "   dump:  xls2csv $1 ms (peak $(( $2 / 1024 )) MB), ours $3 ms (peak $(( $4 / 1024 )) MB): $(ratio "$3" "$1") of the time (goal 1/2: $(goal "$3" "$1" 2))"
  else
    echo "   dump:  xls2csv (Debian package catdoc) not installed; comparison skipped"
  fi
}

# Keeps the smaller time and the larger peak of two "MS KB" pairs (the first may be empty).
pick() {
  if [ -z "$1" ]; then echo "$2"; return; fi
  set -- $1 $2
  echo "$(( $1 < $3 ? $1 : $3 )) $(( $2 > $4 ? $2 : $4 ))"
}

# "run.sh BUILD workbooks" runs only the workbook engine's comparison.
if [ "${2:-}" = workbooks ]; then
  cd "$(dirname "$0")/.." && workbooks
  exit 0
fi

echo "== in process: $calls Lingo calls through the host to dxtest.addInts"
"$build/bin/bench_dispatch" --benchmark_counters_tabular=true

if [ -x "$build/bin/bench_eval" ]; then
  echo "== formula evaluator"
  "$build/bin/bench_eval"
fi
if [ -x "$build/bin/xlsbench" ] && command -v soffice > /dev/null; then
  echo "== calculation of a LibreOffice workbook, by the engine and through Lingo, side by side with LibreOffice"
  /usr/bin/python3 "$(dirname "$0")/calc_lo_compare.py" "$build" 5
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
