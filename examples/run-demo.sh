#!/usr/bin/env bash
# Runs the demo Lingo scripts through the command-line host.
set -euo pipefail
build="${1:-build}"
cd "$(dirname "$0")/.."
for script in examples/*.lingo; do
  [ -e "$script" ] || continue
  dir="$build/xtras"
  # A script whose first line names a folder ("-- xtras: test-xtras") runs against it.
  if head -1 "$script" | grep -q '^-- xtras: '; then
    dir="$build/$(head -1 "$script" | sed 's/^-- xtras: //')"
  fi
  # A line "-- xtrahost: OPTIONS" among the first two gives options of its own (--bytes).
  options=$(head -2 "$script" | sed -n 's/^-- xtrahost: //p')
  echo "== $script"
  # shellcheck disable=SC2086
  "$build/bin/xtrahost" --xtras "$dir" $options "$script"
done
