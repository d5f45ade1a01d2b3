#!/usr/bin/env bash
# Where xtrahost looks for its Xtras, run from a folder that is not the project's:
# by default the xtras folder beside the program's own folder (also when started
# through a link), else $XTRA_DIR, else --xtras.
# Usage: check-default-folder.sh XTRAHOST TINYXTRA_SO
set -u
bin=$1 xtra=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/app/bin" "$tmp/app/xtras" "$tmp/elsewhere" "$tmp/empty" "$tmp/links"
cp "$bin" "$tmp/app/bin/xtrahost"
cp "$xtra" "$tmp/app/xtras/"
ln -s "$tmp/app/bin/xtrahost" "$tmp/links/xtrahost"
fail=0

# expect NAME WANT_STATUS WANT_OUT WANT_ERR_PART COMMAND...
expect() {
  local name=$1 want_status=$2 want_out=$3 want_err=$4
  shift 4
  local out err status=0
  out=$(cd "$tmp/elsewhere" && "$@" 2>"$tmp/err") || status=$?
  err=$(cat "$tmp/err")
  if [ "$status" != "$want_status" ] || [ "$out" != "$want_out" ] ||
     { [ -z "$want_err" ] && [ -n "$err" ]; } || { [ -n "$want_err" ] && [[ "$err" != *"$want_err"* ]]; }; then
    echo "FAIL $name: status $status (want $want_status)"
    echo "  out: $out"
    echo "  err: $err"
    fail=1
  else
    echo "ok   $name"
  fi
}

lines=(-e 'x = new(xtra "TinyXtra")' -e 'put x.info(1)')
# The default, by a path relative to the current folder, an absolute one and a link.
expect relative-path 0 '-- "Author"' '' env -u XTRA_DIR ../app/bin/xtrahost "${lines[@]}"
expect absolute-path 0 '-- "Author"' '' env -u XTRA_DIR "$tmp/app/bin/xtrahost" "${lines[@]}"
expect through-link 0 '-- "Author"' '' env -u XTRA_DIR "$tmp/links/xtrahost" "${lines[@]}"
expect by-name-on-path 0 '-- "Author"' '' env -u XTRA_DIR PATH="$tmp/app/bin:$PATH" xtrahost "${lines[@]}"
# $XTRA_DIR comes before the default, --xtras before both.
expect environment-first 1 '' 'unknown Xtra "TinyXtra"' env XTRA_DIR="$tmp/empty" "$tmp/app/bin/xtrahost" "${lines[@]}"
expect option-first 0 '-- "Author"' '' env XTRA_DIR="$tmp/empty" "$tmp/links/xtrahost" --xtras "$tmp/app/xtras" "${lines[@]}"
expect option-over-default 1 '' 'unknown Xtra "TinyXtra"' env -u XTRA_DIR "$tmp/app/bin/xtrahost" --xtras "$tmp/empty" "${lines[@]}"
# A missing default folder is named in full.
rm -rf "$tmp/app/xtras"
expect missing-default 1 '' "$tmp/app/xtras" env -u XTRA_DIR "$tmp/app/bin/xtrahost" "${lines[@]}"
exit $fail
