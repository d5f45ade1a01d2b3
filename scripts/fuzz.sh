#!/usr/bin/env bash
# Runs every libFuzzer target of a FUZZ=ON build for SECONDS each, starting from
# its seeds (the fixtures of the tests' data folder beside it), and prints per
# target the runs made and what was found. Exits 1 when a target found anything.
#   fuzz.sh [BUILD_DIR [SECONDS]]        (make fuzz FUZZ_SECONDS=60)
# Findings (the inputs that crashed, leaked or hung) and the logs are kept in
# BUILD_DIR/fuzz-findings/TARGET/ and BUILD_DIR/fuzz-logs/TARGET.log.
set -euo pipefail
build="$(cd "${1:-build-fuzz}" && pwd)"
cd "$(dirname "$0")/.."
seconds="${2:-10}"
list="$build/fuzz-targets.txt"
[ -f "$list" ] || { echo "fuzz: $list missing (configure with clang and -DFUZZ=ON)" >&2; exit 2; }
case "$seconds" in ''|*[!0-9]*) echo "fuzz: SECONDS must be a whole number" >&2; exit 2 ;; esac

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/fuzz-logs"
failed=0 total=0
printf '%-28s %10s %6s  %s\n' target runs seeds finding
while IFS=$'\t' read -r name program seeds; do
  [ -n "$name" ] || continue
  total=$((total + 1))
  log="$build/fuzz-logs/$name.log"
  found="$build/fuzz-findings/$name"
  rm -rf "$found"; mkdir -p "$found"
  if [ ! -x "$program" ]; then
    printf '%-28s %10s %6s  %s\n' "$name" - - "not built"
    failed=1; continue
  fi
  # New inputs go to a scratch corpus: the seed folder stays as it is.
  corpus="$work/$name"; mkdir -p "$corpus"
  nseeds=0; dirs=("$corpus")
  if [ -d "$seeds" ]; then
    nseeds=$(find "$seeds" -type f | wc -l)
    dirs+=("$seeds")
  fi
  rc=0
  "$program" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$found/" "${dirs[@]}" > "$log" 2>&1 || rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  [ -n "$runs" ] || runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -1)
  finding=none
  artifacts=$(find "$found" -type f | sort)
  if [ -n "$artifacts" ] || [ "$rc" -ne 0 ]; then
    failed=1
    summary=$(grep -m1 -E '^SUMMARY: |ERROR: libFuzzer|ERROR: LeakSanitizer|runtime error' "$log" || true)
    finding="${summary:-exit status $rc} (log: $log)"
    for a in $artifacts; do finding="$finding"$'\n'"    input: $a"; done
  fi
  printf '%-28s %10s %6s  %s\n' "$name" "${runs:-?}" "$nseeds" "$finding"
done < "$list"
[ "$total" -gt 0 ] || { echo "fuzz: no fuzz targets in $list" >&2; exit 2; }
if [ "$failed" -ne 0 ]; then
  echo "fuzz: $total targets, findings above"
  exit 1
fi
echo "fuzz: $total targets for ${seconds} s each, nothing found"
