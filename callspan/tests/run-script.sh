#!/usr/bin/env bash
# Runs a Lingo script through xtrahost and compares what it prints, on both
# streams, with the expected text: run-script.sh XTRAHOST XTRA_FOLDER SCRIPT OUT ERR
set -u
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$1" --xtras "$2" "$3" >"$tmp/out" 2>"$tmp/err"
status=$?
fail=0
[ "$status" = 0 ] || { echo "xtrahost exited with $status"; fail=1; }
diff -u "$4" "$tmp/out" || fail=1
diff -u "$5" "$tmp/err" || fail=1
exit $fail
