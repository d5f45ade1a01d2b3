#!/bin/sh
# Runs the message-window session over the Bezier Xtra alone and compares what
# it prints (standard output and standard error) with the expected files.
# Usage: xtrahost-session.sh XTRAHOST XTRA_SO SCRIPT EXPECTED_OUT EXPECTED_ERR
set -eu
xtrahost=$1 xtra=$2 script=$3 want_out=$4 want_err=$5
dir=$(mktemp -d /tmp/bezier-session-XXXXXX)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/xtras"
cp "$xtra" "$dir/xtras/"
status=0
"$xtrahost" --xtras "$dir/xtras" "$script" >"$dir/out" 2>"$dir/err" || status=$?
if [ "$status" -ne 0 ]; then
  echo "xtrahost exited with $status"; cat "$dir/err"; exit 1
fi
diff -u "$want_out" "$dir/out"
diff -u "$want_err" "$dir/err"
