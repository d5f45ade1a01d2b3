#!/bin/sh
# Makes the encrypted fixtures: BIFF8 workbooks that LibreOffice saved with a
# password: "password1" over a large string table and long rows, so that records
# cross many 1024-byte blocks, and a password beyond ASCII (hashed as UTF-16LE).
# LibreOffice encrypts only passwords of up to 15 characters. Run by hand; the
# results are committed so that the tests start no office suite for them.
set -e
here="$(cd "$(dirname "$0")" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
/usr/bin/python3 - "$tmp/blocks.csv" <<'PY'
import sys
with open(sys.argv[1], "w") as f:
    f.write("name,value,text\n")
    for i in range(1, 300):
        f.write("row%03d,%d,%s\n" % (i, i * 7, ("t%03d-" % i) * (1 + i % 9)))
PY
printf 'secret,42\n' > "$tmp/unicode.csv"
/usr/bin/python3 "$here/../LibreOfficePassword.py" save "$tmp/blocks.csv" "$here/lo-encrypted-blocks.xls" 'password1'
/usr/bin/python3 "$here/../LibreOfficePassword.py" save "$tmp/unicode.csv" "$here/lo-encrypted-unicode.xls" \
  'Grüße€2026'
