#!/usr/bin/env bash
# Out of memory in xlsbench, as a user's machine runs into it: each run starts
# `xlsbench dump` on a large workbook and, at a random moment of the run (the
# block pool has reserved its range by then), lowers the process's address
# space to LIMIT_GIB (default 3) with prlimit on its pid. Every run must end
# with exit 0, or exit 1 and one line on standard error; a signal (std::terminate's
# SIGABRT) or any other end fails the check. A check, not a benchmark: no time
# is asserted.
#   bench/oom-check.sh [BUILD_DIR] [RUNS] [COMMAND] [WORKBOOK]
# COMMAND is dump (default), read or calc; without WORKBOOK the check makes
# its own (texts of growing lengths, as LibreOffice saves them from a CSV file).
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
runs="${2:-100}"
command="${3:-dump}"
given="${4:-}"
limit_gib="${LIMIT_GIB:-3}"
xlsbench="${XLSBENCH:-$build/bin/xlsbench}"
here="$(cd "$(dirname "$0")" && pwd)"

[ -x "$xlsbench" ] || { echo "oom-check: $xlsbench is not built" >&2; exit 2; }
command -v prlimit > /dev/null || { echo "oom-check: prlimit (util-linux) is missing" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Texts that grow from row to row up to 32,001 characters, a third of them not
# ASCII: the dump's text buffer grows while it runs. LibreOffice writes the workbook where it is installed, else xlwt, else
# the engine itself.
book="$work/book.xls"
if [ -n "$given" ]; then
  book="$given"
elif command -v soffice > /dev/null; then
  /usr/bin/python3 - "$work/book.csv" <<'PY'
import csv, sys
with open(sys.argv[1], "w", newline="", encoding="utf-8") as f:
    w = csv.writer(f)
    for r in range(2000):
        w.writerow([r, r * 1.5, ("\u00e9" if r % 3 == 0 else "a") * (16 * r + 1), "row %d" % r])
PY
  (cd "$work" && HOME="$work" soffice --headless --infilter="CSV:44,34,76" --convert-to 'xls:MS Excel 97' book.csv > /dev/null 2>&1)
elif /usr/bin/python3 -c "import xlwt" 2> /dev/null; then
  /usr/bin/python3 "$here/xlwt_write.py" 50000 "$book"
else
  "$xlsbench" write 50000 "$book" 2> /dev/null
fi
[ -s "$book" ] || { echo "oom-check: no workbook was made" >&2; exit 2; }

# The length of one undisturbed run, in microseconds: the moments are drawn from it.
t0=${EPOCHREALTIME/[.,]/}
"$xlsbench" "$command" "$book" > /dev/null 2> "$work/err" || { cat "$work/err" >&2; exit 2; }
t1=${EPOCHREALTIME/[.,]/}
span=$(( t1 - t0 ))

finished=0 refused=0 failed=0
declare -A lines=()
for i in $(seq "$runs"); do
  delay=$(( (RANDOM * 32768 + RANDOM) % (span + 1) ))
  "$xlsbench" "$command" "$book" > /dev/null 2> "$work/err" &
  pid=$!
  sleep "$(printf '0.%06d' "$delay")"
  prlimit --pid "$pid" --as=$(( limit_gib << 30 )) 2> /dev/null || true
  rc=0
  wait "$pid" || rc=$?
  n=$(wc -l < "$work/err")
  if [ "$rc" -eq 0 ]; then
    finished=$(( finished + 1 ))
  elif [ "$rc" -eq 1 ] && [ "$n" -eq 1 ]; then
    refused=$(( refused + 1 ))
    line=$(cat "$work/err")
    lines[$line]=$(( ${lines[$line]:-0} + 1 ))
  else
    failed=$(( failed + 1 ))
    echo "run $i (after ${delay} us): exit $rc, $n lines on standard error:" >&2
    head -n 5 "$work/err" >&2
  fi
done

echo "xlsbench $command under a ${limit_gib} GiB address space, $runs runs (a run takes $(( span / 1000 )) ms):"
echo "  finished $finished, refused with one line $refused, failed $failed"
for line in "${!lines[@]}"; do echo "  ${lines[$line]} x $line"; done
[ "$failed" -eq 0 ]
