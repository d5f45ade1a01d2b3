#!/usr/bin/env bash
# Runs xtrahost and compares standard output, standard error and the exit status with
# the expected ones: check-script.sh XTRAHOST EXPECTED_STATUS OUT ERR [INPUT|-] ARGS...
set -u
bin=$1 status=$2 out=$3 err=$4 input=$5
shift 5
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if [ "$input" = "-" ]; then
  "$bin" "$@" >"$tmp/out" 2>"$tmp/err" </dev/null
else
  "$bin" "$@" >"$tmp/out" 2>"$tmp/err" <"$input"
fi
got=$?
fail=0
[ "$got" = "$status" ] || { echo "exit status $got, expected $status"; fail=1; }
diff -u "$out" "$tmp/out" || fail=1
diff -u "$err" "$tmp/err" || fail=1
exit $fail
