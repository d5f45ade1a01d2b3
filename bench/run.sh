#!/usr/bin/env bash
# Runs the benchmarks of BUILD_DIR: one million Lingo calls in process
# (Google Benchmark) and as a script run by xtrahost, the formula evaluator,
# the calculation beside LibreOffice's, and the workbook engine's write, read
# and dump against xlwt, xlrd, the C reader library FreeXL (bench/freexl_read)
# and xls2csv (catdoc), each ratio (medians of interleaved runs) with its goal.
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
  awk -v us=$(( t1 - t0 )) -v kb="$kb" 'BEGIN { printf "%.2f %d\n", us / 1000, kb }'
}

# Times one command into the series NAME (a file of "MS KB" lines).
sample() { local name="$1"; shift; measure "$@" >> "$work/s.$name"; }

# Samples "NAME1 CMD1... -- NAME2 CMD2...", the first pair first when $turn is
# 0 and the second first otherwise.
order() {
  local first=() second=()
  while [ "$1" != -- ]; do first+=("$1"); shift; done
  shift
  second=("$@")
  if [ "${turn:-0}" = 0 ]; then sample "${first[@]}"; sample "${second[@]}"
  else sample "${second[@]}"; sample "${first[@]}"; fi
}

# The medians of the series NAME: "MS KB".
median() {
  local col
  for col in 1 2; do
    cut -d' ' -f"$col" "$work/s.$1" | sort -n |
      awk '{ v[NR] = $1 } END { printf "%s ", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
  done
  echo
}

# "A× (goal at most G×: met|missed)": ours (A) as a multiple of theirs (B).
versus() {
  awk -v a="$1" -v b="$2" -v g="$3" 'BEGIN {
    if (b <= 0) { print "-"; exit }
    r = a / b; printf "%.3f× (goal at most %s×: %s)", r, g, (r <= g ? "met" : "missed") }'
}

mb() { awk -v kb="$1" 'BEGIN { printf "%.1f MiB", kb / 1024 }'; }

# One line of a comparison: "   LABEL: PEER MS ms (peak), ours MS ms (peak): RATIOS".
line() { printf '   %-6s %s %s ms (peak %s), ours %s ms (peak %s): %s\n' "$1:" "$2" "$3" "$(mb "$4")" "$5" "$(mb "$6")" "$7"; }

workbooks() {
  local xlsbench="$build/bin/xlsbench" rows=50000 runs=7 big_sheets=10
  [ -x "$xlsbench" ] || { echo "== xlsbench not built; workbook runs skipped"; return; }
  [ -x /usr/bin/python3 ] || return
  [ -x "$build/bin/proctime" ] || [ -x /usr/bin/time ] || { echo "== neither proctime nor /usr/bin/time; workbook runs skipped"; return; }
  local xls2csv freexl=""
  xls2csv="$(command -v xls2csv || true)"
  [ -x "$build/bin/freexl_read" ] && freexl="$build/bin/freexl_read"
  cat > "$work/xlrd_read.py" <<'PY'
import sys, xlrd
b = xlrd.open_workbook(sys.argv[1])
n = 0
for s in b.sheets():
    for r in range(s.nrows):
        for c in s.row_values(r): n += 1
PY
  local peers="xlwt, xlrd${freexl:+, the C reader library FreeXL}"
  [ -n "$xls2csv" ] && peers="$peers and xls2csv"
  echo "== workbook engine: two sheets x $rows rows against $peers (medians of $runs, interleaved, load $(cut -d' ' -f1 /proc/loadavg))"
  rm -f "$work"/s.*
  local i
  for i in $(seq "$runs"); do
    # Interleaved, so that a change of the machine's load hits both sides alike,
    # and each pair in turns of order: a program run straight after another
    # pays for what that one left (xlwt frees 130 MiB just before).
    local turn=$(( i % 2 ))
    order xlwt /usr/bin/python3 bench/xlwt_write.py "$rows" "$work/xlwt.xls" -- write "$xlsbench" write "$rows" "$work/ours.xls"
    order xlrd /usr/bin/python3 "$work/xlrd_read.py" "$work/xlwt.xls" -- read "$xlsbench" read "$work/xlwt.xls"
    if [ -n "$freexl" ]; then
      order freexl "$freexl" "$work/xlwt.xls" -- read2 "$xlsbench" read "$work/xlwt.xls"
    fi
    if [ -n "$xls2csv" ]; then
      order csv "$xls2csv" "$work/xlwt.xls" -- dump "$xlsbench" dump "$work/xlwt.xls"
    fi
  done
  echo "   files: xlwt $(stat -c %s "$work/xlwt.xls") bytes, ours $(stat -c %s "$work/ours.xls") bytes; load after the runs $(cut -d' ' -f1 /proc/loadavg)"
  set -- $(median xlwt) $(median write)
  line write "xlwt" "$1" "$2" "$3" "$4" "time $(versus "$3" "$1" 0.03)"
  set -- $(median xlrd) $(median read)
  line read "xlrd" "$1" "$2" "$3" "$4" "time $(versus "$3" "$1" 0.05), peak $(versus "$4" "$2" 0.5)"
  if [ -n "$freexl" ]; then
    # Each side's check line must agree: the same cells, the same sum.
    if [ "$("$freexl" "$work/xlwt.xls")" != "$("$xlsbench" read "$work/xlwt.xls" 2> /dev/null)" ]; then
      echo "   FreeXL and xlsbench read disagree: $("$freexl" "$work/xlwt.xls") / $("$xlsbench" read "$work/xlwt.xls" 2> /dev/null)" >&2
      exit 1
    fi
    set -- $(median freexl) $(median read2)
    line read "FreeXL" "$1" "$2" "$3" "$4" "time $(versus "$3" "$1" 0.4), peak $(versus "$4" "$2" 1)"
  else
    echo "   read:  the C reader (freexl_read: Debian package libfreexl-dev at build time) not built; comparison skipped"
  fi
  if [ -n "$xls2csv" ]; then
    set -- $(median csv) $(median dump)
    line dump "xls2csv" "$1" "$2" "$3" "$4" "time $(versus "$3" "$1" 0.2)"
  else
    echo "   dump:  xls2csv (Debian package catdoc) not installed; comparison skipped"
  fi
  [ -n "$freexl" ] || return 0
  # The same read at $big_sheets sheets (2 million cells), against the C reader alone.
  /usr/bin/python3 bench/xlwt_write.py "$rows" "$work/big.xls" "$big_sheets"
  echo "== the read at $big_sheets sheets x $rows rows ($(stat -c %s "$work/big.xls") bytes), against FreeXL (medians of $runs, interleaved, load $(cut -d' ' -f1 /proc/loadavg))"
  for i in $(seq "$runs"); do
    local turn=$(( i % 2 ))
    order bigfreexl "$freexl" "$work/big.xls" -- bigread "$xlsbench" read "$work/big.xls"
  done
  set -- $(median bigfreexl) $(median bigread)
  line read "FreeXL" "$1" "$2" "$3" "$4" "time $(versus "$3" "$1" 0.4), peak $(versus "$4" "$2" 1)"
  echo "   load after the runs $(cut -d' ' -f1 /proc/loadavg)"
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
  /usr/bin/python3 "$(dirname "$0")/calc_lo_compare.py" "$build" 7
fi
(cd "$(dirname "$0")/.." && workbooks)
# Instruction counts per phase, which the machine's load does not change.
if [ -x "$build/bin/xlsbench" ] && command -v valgrind > /dev/null; then
  echo "== instructions per phase (valgrind callgrind)"
  /usr/bin/python3 "$(dirname "$0")/callgrind.py" "$build"
fi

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
