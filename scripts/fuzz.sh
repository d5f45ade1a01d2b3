#!/usr/bin/env bash
# Runs every libFuzzer target of a FUZZ=ON build for SECONDS each, starting from
# its seeds (the fixtures of the tests' data folder beside it), and prints per
# target the runs made and what was found. Exits 1 when a target found anything.
#   fuzz.sh [BUILD_DIR [SECONDS]]        (make fuzz FUZZ_SECONDS=60)
# From the environment:
#   FUZZ_SEEDS    folders of workbook files (.xls as other programs wrote them),
#                 extra seeds for the targets that read whole workbooks or
#                 compound files (those marked "workbooks" in fuzz-targets.txt);
#                 read only, nothing is written into them
#   FUZZ_JOBS     how many targets run at once (default 1)
#   FUZZ_TARGETS  the names of the targets to run, in that order (default all)
#   FUZZ_TIMEOUT  seconds one input may take before it counts as a hang
#                 (default 25; wall-clock time, so give more under nice on a
#                 busy machine)
# Findings (the inputs that crashed, leaked or hung) and the logs are kept in
# BUILD_DIR/fuzz-findings/TARGET/ and BUILD_DIR/fuzz-logs/TARGET.log.
set -euo pipefail
build="$(cd "${1:-build-fuzz}" && pwd)"
cd "$(dirname "$0")/.."
seconds="${2:-10}"
jobs="${FUZZ_JOBS:-1}"
list="$build/fuzz-targets.txt"
[ -f "$list" ] || { echo "fuzz: $list missing (configure with clang and -DFUZZ=ON)" >&2; exit 2; }
case "$seconds" in ''|*[!0-9]*) echo "fuzz: SECONDS must be a whole number" >&2; exit 2 ;; esac
timeout="${FUZZ_TIMEOUT:-25}"
case "$timeout" in ''|0|*[!0-9]*) echo "fuzz: FUZZ_TIMEOUT must be a whole number above 0" >&2; exit 2 ;; esac
case "$jobs" in ''|0|*[!0-9]*) echo "fuzz: FUZZ_JOBS must be a whole number above 0" >&2; exit 2 ;; esac
extra=()
for d in ${FUZZ_SEEDS:-}; do
  [ -d "$d" ] || { echo "fuzz: seed folder $d missing" >&2; exit 2; }
  extra+=("$(cd "$d" && pwd)")
done
# The targets' lines, in the order of FUZZ_TARGETS where it names them.
lines=()
if [ -n "${FUZZ_TARGETS:-}" ]; then
  for t in $FUZZ_TARGETS; do
    line=$(awk -F'\t' -v t="$t" '$1 == t' "$list")
    [ -n "$line" ] || { echo "fuzz: no target $t in $list" >&2; exit 2; }
    lines+=("$line")
  done
else
  while IFS= read -r line; do [ -n "$line" ] && lines+=("$line"); done < "$list"
fi

# UBSan's reports stop the target as the other sanitizers' do, with the input kept.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Stopped, it stops the targets that run before their scratch corpora go.
stop() {
  trap - INT TERM
  local p
  for p in "$work"/*.pid; do [ -e "$p" ] && kill "$(cat "$p")" 2>/dev/null; done
  wait
  exit 130
}
trap stop INT TERM
mkdir -p "$build/fuzz-logs"

# One target: its table line on stdout; a finding leaves a mark in $work.
run_target() {
  local name="$1" program="$2" seeds="$3" kind="$4"
  local log="$build/fuzz-logs/$name.log" found="$build/fuzz-findings/$name"
  rm -rf "$found"; mkdir -p "$found"
  if [ ! -x "$program" ]; then
    printf '%-28s %10s %6s  %s\n' "$name" - - "not built"
    touch "$work/failed"; return
  fi
  # New inputs go to a scratch corpus: the seed folders stay as they are.
  local corpus="$work/$name"; mkdir -p "$corpus"
  local dirs=("$corpus") d
  [ -d "$seeds" ] && dirs+=("$seeds")
  [ "$kind" = workbooks ] && dirs+=(${extra[@]+"${extra[@]}"})
  local nseeds=0
  for d in "${dirs[@]:1}"; do nseeds=$((nseeds + $(find "$d" -type f | wc -l))); done
  local rc=0
  # An input slower than the timeout is a hang; one merely slow is no finding.
  "$program" -max_total_time="$seconds" -timeout="$timeout" -report_slow_units="$timeout" -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$found/" "${dirs[@]}" > "$log" 2>&1 &
  echo $! > "$work/$name.pid"
  wait $! || rc=$?
  rm -f "$work/$name.pid"
  local runs finding=none artifacts summary a
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  [ -n "$runs" ] || runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -1)
  artifacts=$(find "$found" -type f | sort)
  if [ -n "$artifacts" ] || [ "$rc" -ne 0 ]; then
    touch "$work/failed"
    summary=$(grep -m1 -E '^SUMMARY: |ERROR: libFuzzer|ERROR: LeakSanitizer|runtime error' "$log" || true)
    finding="${summary:-exit status $rc} (log: $log)"
    for a in $artifacts; do finding="$finding"$'\n'"    input: $a"; done
  fi
  # One write per line, so that lines of targets running at once do not mix.
  printf '%-28s %10s %6s  %s\n' "$name" "${runs:-?}" "$nseeds" "$finding"
}

total=0
printf '%-28s %10s %6s  %s\n' target runs seeds finding
for line in ${lines[@]+"${lines[@]}"}; do
  IFS=$'\t' read -r name program seeds kind <<< "$line"
  total=$((total + 1))
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$name" "$program" "$seeds" "${kind:-}" < /dev/null &
done
wait
[ "$total" -gt 0 ] || { echo "fuzz: no fuzz targets in $list" >&2; exit 2; }
if [ -e "$work/failed" ]; then
  echo "fuzz: $total targets, findings above"
  exit 1
fi
echo "fuzz: $total targets for ${seconds} s each, nothing found"
