#!/usr/bin/env bash
# Runs a Lingo script through xtrahost and compares what it prints, on both
# streams, with the expected text: run-script.sh XTRAHOST XTRA_FOLDER SCRIPT OUT ERR
# (under the command in $RUN_UNDER when it is set, valgrind for instance).
# Heap and library addresses change from run to run: printed ones of five
# hex digits or more read as 0xADDRESS (host result codes excepted).
set -u
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
${RUN_UNDER:-} "$1" --xtras "$2" "$3" >"$tmp/out" 2>"$tmp/err"
status=$?
fail=0
[ "$status" = 0 ] || { echo "xtrahost exited with $status"; fail=1; }
for f in out err; do
  sed -E -i 's/host result 0x/host result 0X/g; s/0x[0-9a-f]{5,}/0xADDRESS/g; s/host result 0X/host result 0x/g' "$tmp/$f"
done
diff -u "$4" "$tmp/out" || fail=1
diff -u "$5" "$tmp/err" || fail=1
exit $fail
